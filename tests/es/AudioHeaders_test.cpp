// MPEG audio and ADTS frame headers: the one reader of each, used by the TS, PS and RTP parsers.
#include <gtest/gtest.h>

#include <vector>

#include "es/AdtsHeader.h"
#include "es/MPEGAudioHeader.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

// One table row: the header bytes, whether they parse, and the expected fields. Invalid rows
// expect every field of a freshly made header to read 0.
struct MpegCase {
    const char* intent;
    std::vector<uint8_t> header;
    bool valid;
    int32_t sampleRate, bitRate, channels;
    uint32_t samplesPerFrame, frameLength;
};

const MpegCase kMpegCases[] = {
    {"MPEG-1 layer II 192k 48 kHz stereo", {0xFF, 0xFD, 0xA4, 0x00}, true, 48000, 192000, 2, 1152, 576},
    {"MPEG-1 layer III 128k 44.1 kHz padded mono", {0xFF, 0xFB, 0x92, 0xC0}, true, 44100, 128000, 1, 1152, 418},
    {"MPEG-1 layer I 448k 32 kHz", {0xFF, 0xFF, 0xE8, 0x00}, true, 32000, 448000, 2, 384, 672},
    {"MPEG-2 layer III 64k 24 kHz", {0xFF, 0xF3, 0x84, 0x00}, true, 24000, 64000, 2, 576, 192},
    {"MPEG 2.5 layer III 8k 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, true, 8000, 8000, 2, 576, 72},
    {"free format has no length", {0xFF, 0xFD, 0x04, 0x00}, true, 48000, 0, 2, 1152, 0},
    {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0, 0, 0},
    {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0, 0, 0},
    {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0, 0, 0},
    {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0, 0, 0},
    {"sync word cut short", {0xFF, 0xDB, 0x90, 0x00}, false, 0, 0, 0, 0, 0},
    {"three bytes only", {0xFF, 0xFB, 0x90}, false, 0, 0, 0, 0, 0},
};

class MpegAudioHeaderTest : public testing::TestWithParam<MpegCase> {};

TEST_P(MpegAudioHeaderTest, ReadsTheFields) {
    const MpegCase& c = GetParam();
    MpegAudioHeader h;
    // ASSERT ends the case when validity differs, so field mismatches are reported only for a
    // header whose validity came out as expected.
    ASSERT_EQ(ParseMpegAudioHeader(c.header.data(), c.header.size(), h), c.valid);
    EXPECT_EQ(h.nSampleRate, c.sampleRate);
    EXPECT_EQ(h.nBitRate, c.bitRate);
    EXPECT_EQ(h.nChannels, c.channels);
    EXPECT_EQ(h.nSamplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(h.nFrameLength, c.frameLength);
}

INSTANTIATE_TEST_SUITE_P(Table, MpegAudioHeaderTest, testing::ValuesIn(kMpegCases), Testing::IntentName());

TEST(MpegAudioHeader, FindSkipsBytesThatAreNoHeader) {
    // Offset 1 holds the reserved-version pattern from the table, so the search must pass over it
    // and find the padded-mono header at offset 3.
    const std::vector<uint8_t> data = {0x00, 0xFF, 0xEB, 0xFF, 0xFB, 0x92, 0xC0};
    MpegAudioHeader h;
    ASSERT_TRUE(FindMpegAudioHeader(data.data(), static_cast<uint32_t>(data.size()), h));
    EXPECT_EQ(h.nSampleRate, 44100);
    // With 6 bytes, the header at offset 3 would need bytes 3 to 6, one byte more than there is.
    EXPECT_FALSE(FindMpegAudioHeader(data.data(), 6, h)) << "a header must fit wholly";
}

struct AdtsCase {
    const char* intent;
    // The header fields to write, then the sample rate the index must yield. A reserved index
    // still parses but reports rate 0.
    uint32_t profile, index, channels, frameLength;
    uint32_t sampleRate;
};

const AdtsCase kAdtsCases[] = {
    {"LC 44.1 kHz stereo", 1, 4, 2, 371, 44100},
    {"main 96 kHz mono", 0, 0, 1, 7, 96000},
    {"index 12 is 7350 Hz", 1, 12, 2, 100, 7350},
    {"index 13 is reserved", 1, 13, 2, 100, 0},
    {"seven channels, longest frame", 3, 11, 7, kAdtsMaxFrameLength, 8000},
};

class AdtsHeaderTest : public testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsHeaderTest, WrittenHeaderReadsBack) {
    const AdtsCase& c = GetParam();
    uint8_t header[kAdtsHeaderSize];
    // Write and parse are paired, so this checks that the two agree; the exact bytes are checked
    // in KnownHeaderBytes.
    WriteAdtsHeader(header, c.profile, c.index, c.channels, c.frameLength);
    AdtsHeader h;
    ASSERT_TRUE(ParseAdtsHeader(header, sizeof(header), h));
    EXPECT_EQ(h.nProfile, c.profile);
    EXPECT_EQ(h.nSampleRateIndex, c.index);
    EXPECT_EQ(h.nSampleRate, c.sampleRate);
    EXPECT_EQ(h.nChannelConfig, c.channels);
    EXPECT_EQ(h.nFrameLength, c.frameLength);
    // A buffer one byte shorter than kAdtsHeaderSize is refused.
    EXPECT_FALSE(ParseAdtsHeader(header, kAdtsHeaderSize - 1, h));
}

INSTANTIATE_TEST_SUITE_P(Table, AdtsHeaderTest, testing::ValuesIn(kAdtsCases), Testing::IntentName());

TEST(AdtsHeader, KnownHeaderBytes) {
    // AAC LC, 48 kHz, stereo, 13-byte frame, buffer fullness 0x7FF.
    uint8_t header[kAdtsHeaderSize];
    WriteAdtsHeader(header, kAacLcProfile, AdtsSampleRateIndex(48000, 11), 2, 13);
    EXPECT_EQ(std::vector<uint8_t>(header, header + kAdtsHeaderSize),
              (std::vector<uint8_t>{0xFF, 0xF1, 0x4C, 0x80, 0x01, 0xBF, 0xFC}));
    // 12345 Hz is not a listed rate and yields 11, the value passed as the second argument.
    EXPECT_EQ(AdtsSampleRateIndex(12345, 11), 11u);
}

TEST(AdtsHeader, CountStepsByFrameLength) {
    std::vector<uint8_t> data;
    for (uint32_t length : {10u, 7u, 20u}) {
        uint8_t header[kAdtsHeaderSize];
        WriteAdtsHeader(header, 1, 4, 2, length);
        data.insert(data.end(), header, header + kAdtsHeaderSize);
        // Each frame is zero-padded to its full length, so frames start at offsets 0, 10 and 17
        // and the data is 37 bytes.
        data.resize(data.size() + length - kAdtsHeaderSize);
    }
    EXPECT_EQ(CountAdtsFrames(data.data(), data.size()), 3u);
    EXPECT_EQ(CountAdtsFrames(data.data(), data.size() - 1), 3u) << "a frame cut by the end counts";
    data[10] = 0x00;  // the second frame's sync word
    // With the second frame's sync word broken, counting stops after the first frame instead of
    // searching on.
    EXPECT_EQ(CountAdtsFrames(data.data(), data.size()), 1u);
    EXPECT_EQ(CountAdtsFrames(nullptr, 0), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
