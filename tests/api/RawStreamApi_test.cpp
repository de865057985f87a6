// The raw elementary-stream parsers through the exported functions: forced types in any block
// size, and auto-detected H.264 and H.265 against the forced types.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "support/CaseName.h"
#include "support/RawStreamTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::Bytes;
using Testing::ReadTestData;

// What the caller sees of one frame.
struct ApiFrame {
    // Copied out so that frames of different runs can be compared after their handles are gone.
    Bytes data;
    uint32_t frameType, subType, encodeType, streamType, seq, width, height, rate, valid;
    bool operator==(const ApiFrame& o) const {
        return data == o.data && frameType == o.frameType && subType == o.subType && encodeType == o.encodeType &&
               streamType == o.streamType && seq == o.seq && width == o.width && height == o.height &&
               rate == o.rate && valid == o.valid;
    }
};

// Takes frames until SP_GetOneFrame returns nonzero, copying the whole data of each frame.
void Drain(SP_HANDLE h, std::vector<ApiFrame>& out) {
    SP_FRAME_INFO info;
    while (SP_GetOneFrame(h, &info) == 0) {
        out.push_back({Bytes(info.pFrameData, info.pFrameData + info.nFrameDataLen), info.nFrameType,
                       info.nFrameSubType, info.nEncodeType, info.nStreamType, info.nFrameSeq, info.nWidth,
                       info.nHeight, info.nFrameRate, info.nValid});
    }
}

// streamType 0: detected from the data.
std::vector<ApiFrame> ParseThroughApi(uint32_t streamType, const Bytes& stream, size_t block) {
    // Type 0 creates a detecting handle; any other type is forced.
    const SP_HANDLE h = streamType == 0 ? SP_CreateStreamParser(0) : SP_CreateStreamParserEx(streamType, 0);
    EXPECT_NE(h, SP_HANDLE{0});
    std::vector<ApiFrame> frames;
    Bytes copy = stream;
    // The last block may be shorter than block.
    for (size_t pos = 0; pos < copy.size(); pos += block) {
        const size_t n = std::min(block, copy.size() - pos);
        const uint32_t result = SP_ParseData(h, copy.data() + pos, static_cast<uint32_t>(n));
        // 15 while the type is still unknown
        EXPECT_TRUE(result == 0 || (streamType == 0 && result == 15)) << result << " at " << pos;
        Drain(h, frames);
    }
    // Flushing makes the parser give up what it still holds, and the frames it yields are drained
    // next.
    EXPECT_EQ(SP_FlushBuffer(h), 0u);
    Drain(h, frames);
    EXPECT_EQ(SP_Destroy(h), 0u);
    return frames;
}

struct ApiCase {
    uint32_t streamType;
    const char* file;
};

class RawStreamApi : public ::testing::TestWithParam<ApiCase> {};

TEST_P(RawStreamApi, BlocksOf1And17BytesAnd64KiBGiveTheFramesOfOneBlock) {
    const Bytes stream = ReadTestData(GetParam().file);
    // The whole stream fed as one block is the reference.
    const std::vector<ApiFrame> whole = ParseThroughApi(GetParam().streamType, stream, stream.size());
    ASSERT_FALSE(whole.empty());
    // Each frame reports the forced type.
    for (const ApiFrame& f : whole) EXPECT_EQ(f.streamType, GetParam().streamType);
    for (size_t block : {size_t{1}, size_t{17}, size_t{65536}})
        EXPECT_TRUE(ParseThroughApi(GetParam().streamType, stream, block) == whole) << block;
}

INSTANTIATE_TEST_SUITE_P(Raw, RawStreamApi,
                         ::testing::Values(ApiCase{STREAM_TYPE_H264, "es/h264_cif_b.264"},
                                           ApiCase{STREAM_TYPE_H265, "es/h265_360p_cw.265"},
                                           ApiCase{STREAM_TYPE_MPEG4, "es/mpeg4_vfr.m4v"},
                                           ApiCase{STREAM_TYPE_MPEG2, "es/mpeg2_25.m2v"},
                                           ApiCase{STREAM_TYPE_H263, "es/h263_cif.h263"}),
                         [](const ::testing::TestParamInfo<ApiCase>& info) {
                             // Cases are named by their stream type number.
                             return "Type" + std::to_string(info.param.streamType);
                         });

struct DetectCase {
    uint32_t streamType;
    const char* file;
    std::vector<size_t> blocks;  // 0: the whole stream as one block
    int repeat;                  // the fixture this many times in a row
};

class RawStreamDetected : public ::testing::TestWithParam<DetectCase> {};

// Detection may consume the head of the stream; from the frame where the detected parser
// starts on, its frames are the forced type's (numbered from 1 again).
TEST_P(RawStreamDetected, GivesTheFramesOfTheForcedTypeOnceDecided) {
    const Bytes once = ReadTestData(GetParam().file);
    Bytes stream;
    for (int i = 0; i < GetParam().repeat; ++i) stream.insert(stream.end(), once.begin(), once.end());
    // The forced parse, fed in one block, is the reference.
    const std::vector<ApiFrame> forced = ParseThroughApi(GetParam().streamType, stream, stream.size());
    for (size_t block : GetParam().blocks) {
        SCOPED_TRACE(block);
        const std::vector<ApiFrame> detected = ParseThroughApi(0, stream, block == 0 ? stream.size() : block);
        ASSERT_FALSE(detected.empty());
        ASSERT_LE(detected.size(), forced.size());
        // Frames the detector consumed are missing from its head. For example, 240 forced and 237
        // detected frames give 3 skipped, and detected[0] is compared with forced[3].
        const size_t skipped = forced.size() - detected.size();
        for (size_t i = 0; i < detected.size(); ++i) {
            ApiFrame expected = forced[skipped + i];
            // The detected handle numbers its frames from 1, so the expected copy is renumbered.
            expected.seq = static_cast<uint32_t>(i + 1);
            EXPECT_TRUE(detected[i] == expected) << i;
        }
    }
}

// Only the two small fixtures are also fed in 1-byte blocks; the 1080 fixtures are repeated 8
// times.
INSTANTIATE_TEST_SUITE_P(Raw, RawStreamDetected,
                         ::testing::Values(DetectCase{STREAM_TYPE_H264, "es/h264_1080_ntsc.264", {17, 4096, 0}, 8},
                                           DetectCase{STREAM_TYPE_H264, "es/h264_cif_b.264", {1, 17, 4096, 0}, 1},
                                           DetectCase{STREAM_TYPE_H265, "es/h265_1080.265", {17, 4096, 0}, 8},
                                           DetectCase{STREAM_TYPE_H265, "es/h265_360p_cw.265", {1, 17, 4096, 0}, 1}),
                         [](const ::testing::TestParamInfo<DetectCase>& info) {
                             return Testing::CaseName(info.param.file) + "Type" +
                                    std::to_string(info.param.streamType);
                         });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
