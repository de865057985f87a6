// A frame that never ends: a valid start, then filler without any start code, more of it than
// the hold limit, in blocks of several sizes, then the real stream again. The open frame is
// dropped with one warning, the parser never holds more than the limit after a call, and
// every real frame after the filler comes out intact. Through the stream front also with the
// type detected, and with a caller's buffer size above the limit (the long frame then stays).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "es/H26xStreams.h"
#include "support/CapturedLog.h"
#include "support/CaseName.h"
#include "support/RawStreamTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

constexpr uint32_t kLimit = CLogicData::kDefaultHoldLimit;
// More filler than the limit, and not a multiple of any block size.
constexpr size_t kFillerSize = kLimit + (1u << 20) + 7;
const size_t kBlockSizes[] = {4093, 1u << 20, (5u << 20) + 3, 0};

enum class Path { Parser, FrontForced, FrontDetected };

struct HoldCase {
    const char* intent;
    uint32_t streamType;
    const char* file;   // under tests/data; null: a built SVAC stream
    Path path;
    uint32_t bufferSize;  // the front's buffer size (Path::Front*)
};

const HoldCase kCases[] = {
    {"raw H.264", STREAM_TYPE_H264, "es/h264_cif_b.264", Path::Parser, 0},
    {"raw H.265", STREAM_TYPE_H265, "es/h265_360p_cw.265", Path::Parser, 0},
    {"raw MPEG-4", STREAM_TYPE_MPEG4, "es/mpeg4_fixed.m4v", Path::Parser, 0},
    {"raw MPEG-2", STREAM_TYPE_MPEG2, "es/mpeg2_25.m2v", Path::Parser, 0},
    {"raw SVAC", STREAM_TYPE_SVAC, nullptr, Path::Parser, 0},
    {"raw H.263", STREAM_TYPE_H263, "es/h263_cif.h263", Path::Parser, 0},
    {"H.264 through the front, type detected", STREAM_TYPE_H264, "es/h264_cif_b.264", Path::FrontDetected, 0},
    {"H.264 through the front with a buffer size above the filler", STREAM_TYPE_H264, "es/h264_cif_b.264",
     Path::FrontForced, kLimit + (4u << 20)},
};

// SPS, then I, P, P, I pictures of one slice each.
Bytes SvacStream() {
    Bytes out = ::Quolex::Testing::BuildSvacSps();
    for (uint32_t type : {2u, 1u, 1u, 2u, 1u}) {
        const Bytes slice = ::Quolex::Testing::BuildSvacSlice(type);
        out.insert(out.end(), slice.begin(), slice.end());
    }
    return out;
}

// What is compared of a frame: its bytes and its kind.
struct Seen {
    Bytes data;
    uint32_t subType;
    uint32_t valid;
    bool operator==(const Seen& o) const { return data == o.data && subType == o.subType && valid == o.valid; }
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{len " << s.data.size() << " sub " << s.subType << " valid " << s.valid << "}";
}

struct Outcome {
    std::vector<Seen> frames;
    size_t mostHeld = 0;  // bytes held for the next call, the most after any call
};

Outcome RunParser(uint32_t streamType, Bytes stream, size_t block) {
    CFileTypeDetector factory;
    std::unique_ptr<IStreamAnalzyer> parser(factory.CreateStreamParser(streamType));
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    RawFrameSink sink(data);
    Outcome out;
    if (block == 0) block = stream.size();
    for (size_t pos = 0; pos < stream.size(); pos += block) {
        const size_t n = std::min(block, stream.size() - pos);
        EXPECT_EQ(data.SetData(stream.data() + pos, static_cast<uint32_t>(n)), 0u);
        EXPECT_EQ(parser->ParseData(data, &sink), 0u);
        out.mostHeld = std::max<size_t>(out.mostHeld, data.NextKeptSize());
    }
    EXPECT_EQ(parser->FlushBuffer(data, &sink), 0u);
    for (const RawFrame& f : sink.frames) out.frames.push_back({f.data, f.subType, f.valid});
    return out;
}

Outcome RunFront(const HoldCase& c, Bytes stream, size_t block) {
    const SP_HANDLE h = c.path == Path::FrontDetected ? SP_CreateStreamParser(c.bufferSize)
                                                      : SP_CreateStreamParserEx(c.streamType, c.bufferSize);
    EXPECT_NE(h, 0u);
    Outcome out;
    SP_FRAME_INFO frame;
    auto take = [&] {
        while (SP_GetOneFrame(h, &frame) == SP_SUCCESS)
            out.frames.push_back({Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen),
                                  frame.nFrameSubType, frame.nValid});
    };
    if (block == 0) block = stream.size();
    for (size_t pos = 0; pos < stream.size(); pos += block) {
        const size_t n = std::min(block, stream.size() - pos);
        const uint32_t result = SP_ParseData(h, stream.data() + pos, static_cast<uint32_t>(n));
        EXPECT_TRUE(result == SP_SUCCESS || (pos < 4096 && c.path == Path::FrontDetected)) << result;
        take();
        // The remainder is joined into one piece when asked for: asked now and then only.
        if ((pos / block) % 64 == 0 || n >= (1u << 20)) {
            const unsigned char* rest = nullptr;
            uint32_t held = 0;
            EXPECT_EQ(SP_GetRemainData(h, &rest, &held), SP_SUCCESS);
            out.mostHeld = std::max<size_t>(out.mostHeld, held);
        }
    }
    SP_FlushBuffer(h);
    take();
    SP_Destroy(h);
    return out;
}

class RawHoldLimit : public ::testing::TestWithParam<HoldCase> {};

TEST_P(RawHoldLimit, AFrameWithoutEndIsDroppedAndTheStreamGoesOn) {
    const HoldCase& c = GetParam();
    const Bytes sample = c.file != nullptr ? ReadTestData(c.file) : SvacStream();
    const std::vector<RawFrame> real = ParseRaw(c.streamType, sample);
    ASSERT_GE(real.size(), 4u);
    // The start: whole frames, then one frame whose end the filler never brings. Detection
    // needs a few frames to judge bare H.264.
    const size_t openFrame = c.path == Path::FrontDetected ? real.size() - 2 : 1;
    const size_t cut = static_cast<size_t>(real[openFrame + 1].offset);
    Bytes stream(sample.begin(), sample.begin() + static_cast<long>(cut));
    const size_t fillerAt = stream.size();
    for (size_t k = 0; k < kFillerSize; ++k) stream.push_back(static_cast<uint8_t>(2 + (k * 131) % 254));
    stream.insert(stream.end(), sample.begin(), sample.end());

    std::vector<Seen> expected;
    for (size_t i = 0; i < openFrame; ++i) expected.push_back({real[i].data, real[i].subType, real[i].valid});
    const bool kept = c.bufferSize > kFillerSize;
    if (kept) {  // the long frame is delivered whole
        const RawFrame& open = real[openFrame];
        Bytes whole(stream.begin() + static_cast<long>(open.offset), stream.begin() + static_cast<long>(fillerAt + kFillerSize));
        expected.push_back({whole, open.subType, 0});
    }
    for (const RawFrame& f : real) expected.push_back({f.data, f.subType, f.valid});

    for (size_t block : kBlockSizes) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        ::Quolex::Testing::CapturedLog log;
        const Outcome out = c.path == Path::Parser ? RunParser(c.streamType, stream, block) : RunFront(c, stream, block);
        ASSERT_EQ(out.frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out.frames[i], expected[i]) << "frame " << i;
        size_t warnings = 0;
        for (const auto& r : log.records) warnings += r.message.find("over the hold limit") != std::string::npos;
        EXPECT_EQ(warnings, kept ? 0u : 1u);
        EXPECT_LE(out.mostHeld, std::max<size_t>(kLimit, c.bufferSize));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, RawHoldLimit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// A run of zeros longer than a unit can hold (the unwritten part of a recording) between two
// frames of a NAL stream: the frame before it ends where the zeros begin, the next frame comes
// as without the run, in any block size.
struct ZeroRunCase {
    const char* intent;
    uint32_t streamType;
    const char* file;  // null: the built SVAC stream
};

const ZeroRunCase kZeroRunCases[] = {
    {"raw H.264", STREAM_TYPE_H264, "es/h264_cif_b.264"},
    {"raw H.265", STREAM_TYPE_H265, "es/h265_360p_cw.265"},
    {"raw SVAC", STREAM_TYPE_SVAC, nullptr},
};

class RawZeroRun : public ::testing::TestWithParam<ZeroRunCase> {};

TEST_P(RawZeroRun, ZerosBetweenFramesAreNoPartOfEither) {
    const ZeroRunCase& c = GetParam();
    const Bytes sample = c.file != nullptr ? ReadTestData(c.file) : SvacStream();
    const std::vector<RawFrame> real = ParseRaw(c.streamType, sample);
    ASSERT_GE(real.size(), 4u);
    const size_t at = static_cast<size_t>(real[2].offset);
    const size_t zeros = 100000;
    Bytes stream(sample.begin(), sample.begin() + static_cast<long>(at));
    stream.insert(stream.end(), zeros, 0x00);
    stream.insert(stream.end(), sample.begin() + static_cast<long>(at), sample.end());
    for (size_t block : {size_t{0}, size_t{4093}, size_t{65536}, size_t{1} << 20}) {
        SCOPED_TRACE(block);
        const std::vector<RawFrame> frames = ParseRaw(c.streamType, stream, block);
        ASSERT_EQ(frames.size(), real.size());
        for (size_t i = 0; i < real.size(); ++i) {
            EXPECT_EQ(frames[i].data, real[i].data) << i;
            EXPECT_EQ(frames[i].offset, real[i].offset + (i >= 2 ? zeros : 0)) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, RawZeroRun, ::testing::ValuesIn(kZeroRunCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
