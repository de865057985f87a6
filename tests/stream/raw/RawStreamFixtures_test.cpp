// The raw elementary-stream parsers over real encoder output: one frame per coded picture at
// ffprobe's packet offsets with its picture type, the same frames in any block size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RawStreamTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

struct FixtureCase {
    const char* intent;
    uint32_t streamType;
    // The golden file's offsets are matched against this stream's bytes.
    const char* file;  // under tests/data, with <stem>.frames beside it
    uint32_t encodeType;
    // These are expected on every frame of the stream.
    int32_t width, height, rate;
};

const FixtureCase kFixtureCases[] = {
    {"H.264 CIF with B frames", STREAM_TYPE_H264, "es/h264_cif_b.264", ENC_VIDEO_H264, 352, 288, 25},
    {"H.264 1080p NTSC rate", STREAM_TYPE_H264, "es/h264_1080_ntsc.264", ENC_VIDEO_H264, 1920, 1080, 29},
    {"H.264 interlaced MBAFF frames", STREAM_TYPE_H264, "es/h264_tff_mbaff.264", ENC_VIDEO_H264, 352, 288, 25},
    {"H.264 High with SPS scaling lists", STREAM_TYPE_H264, "es/h264_high_sps_cqm.264", ENC_VIDEO_H264, 320, 240, 15},
    {"H.265 two slices per picture", STREAM_TYPE_H265, "es/h265_360p_cw.265", ENC_VIDEO_H265, 640, 360, 25},
    {"H.265 1080p", STREAM_TYPE_H265, "es/h265_1080.265", ENC_VIDEO_H265, 1920, 1080, 25},
    {"MPEG-4 fixed VOP rate", STREAM_TYPE_MPEG4, "es/mpeg4_fixed.m4v", ENC_VIDEO_MPEG4, 176, 144, 29},
    {"MPEG-4 variable rate with B-VOPs", STREAM_TYPE_MPEG4, "es/mpeg4_vfr.m4v", ENC_VIDEO_MPEG4, 320, 240, 25},
    {"MPEG-2 NTSC rate", STREAM_TYPE_MPEG2, "es/mpeg2_ntsc.m2v", ENC_VIDEO_MPEG2, 176, 144, 30000},
    {"MPEG-2 25 fps", STREAM_TYPE_MPEG2, "es/mpeg2_25.m2v", ENC_VIDEO_MPEG2, 352, 288, 25},
    {"H.263 CIF", STREAM_TYPE_H263, "es/h263_cif.h263", 35, 352, 288, 25},
};

class RawFixture : public ::testing::TestWithParam<FixtureCase> {};

// Replaces the part after the last dot, so "es/h264_cif_b.264" becomes "es/h264_cif_b.frames". A
// name with no dot keeps its whole text and gains the suffix.
std::string GoldenOf(const std::string& file) { return file.substr(0, file.rfind('.')) + ".frames"; }

TEST_P(RawFixture, OneFramePerCodedPicture) {
    const FixtureCase& c = GetParam();
    const Bytes stream = ReadTestData(c.file);
    const std::vector<GoldenPicture> golden = ReadGolden(GoldenOf(c.file), stream);
    ASSERT_FALSE(golden.empty());
    const std::vector<RawFrame> frames = ParseRaw(c.streamType, stream);
    // The frame count must match the golden picture count exactly, so the indexed loop below stays
    // within both vectors.
    ASSERT_EQ(frames.size(), golden.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const RawFrame& f = frames[i];
        // A frame runs to the next picture's offset, and the last one to the end of the stream, so
        // the frames together cover every byte.
        const uint64_t end = i + 1 < golden.size() ? golden[i + 1].offset : stream.size();
        EXPECT_EQ(f.offset, golden[i].offset);
        EXPECT_EQ(f.data.size(), end - golden[i].offset);
        EXPECT_EQ(f.subType, golden[i].subType);
        EXPECT_EQ(f.seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(f.frameType, FRAME_TYPE_VIDEO);
        EXPECT_EQ(f.streamType, c.streamType);
        EXPECT_EQ(f.encodeType, c.encodeType);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.valid, 0u);
        // Video frames have no separate header: the body is the whole frame.
        EXPECT_EQ(f.bodyOffset, 0u);
        EXPECT_EQ(f.bodyLength, f.data.size());
    }
}

TEST_P(RawFixture, AnyBlockSizeGivesTheFramesOfOneBlock) {
    const FixtureCase& c = GetParam();
    const Bytes stream = ReadTestData(c.file);
    const std::vector<RawFrame> whole = ParseRaw(c.streamType, stream);
    ASSERT_FALSE(whole.empty());
    // A block size of 1 splits every start code across calls, and 17 falls at odd places. Every
    // field must match the single-block parse.
    for (size_t block : {size_t{1}, size_t{17}, size_t{65536}}) EXPECT_EQ(ParseRaw(c.streamType, stream, block), whole) << block;
}

TEST_P(RawFixture, WithoutFlushTheLastFrameWaits) {
    const FixtureCase& c = GetParam();
    const Bytes stream = ReadTestData(c.file);
    const std::vector<RawFrame> flushed = ParseRaw(c.streamType, stream);
    // Without a flush the last frame never sees its end, so it stays held, and the frames that do
    // come out must equal the first ones of the flushed parse.
    const std::vector<RawFrame> open = ParseRaw(c.streamType, stream, 0, false);
    ASSERT_EQ(open.size() + 1, flushed.size());
    EXPECT_TRUE(std::equal(open.begin(), open.end(), flushed.begin()));
}

INSTANTIATE_TEST_SUITE_P(Es, RawFixture, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return CaseName(info.param.intent); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
