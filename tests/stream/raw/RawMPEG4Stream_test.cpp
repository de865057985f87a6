// Raw MPEG-4 specifics: the frame rate of device user data, GOV time into the wall-clock
// fields, and the interleaved audio frames of both header sizes.
#include "stream/raw/RawMPEG4Stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RawStreamTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// Byte offset of the GOV start code in mpeg4_vfr.m4v: user data inserted here lands ahead of the
// GOV, and the GOV's time code bytes sit at offsets +4 to +6 from it.
constexpr size_t kVfrGovOffset = 0x1F;  // mpeg4_vfr.m4v: the GOV of the first I-VOP
// Offset in mpeg4_vfr.m4v where the first P-VOP starts, so the first video frame is expected to be
// exactly this many bytes long.
constexpr size_t kVfrFirstP = 7063;

// mpeg4_vfr.m4v (whose VOL states no fixed rate) with user data carrying rateByte inserted
// before the first GOV.
Bytes WithUserDataRate(uint8_t rateByte) {
    Bytes stream = ReadTestData("es/mpeg4_vfr.m4v");
    // A user data start code (00 00 01 B2), six ASCII bytes and then the rate byte under test, 11
    // bytes in all.
    const Bytes userData = {0, 0, 1, 0xB2, 'D', 'E', 'V', '0', '1', '0', rateByte};
    // The insert shifts the GOV and everything after it by 11 bytes, so kVfrGovOffset and
    // kVfrFirstP no longer hold for the result.
    stream.insert(stream.begin() + kVfrGovOffset, userData.begin(), userData.end());
    return stream;
}

// rateByte goes into the user data; rate is what every parsed frame is expected to report.
struct RateCase {
    const char* intent;
    uint8_t rateByte;
    int32_t rate;
};

// Bytes 1 to 100 pass through unchanged, 255 gives 1, and 0 and 101 give 25.
const RateCase kRateCases[] = {
    {"a rate 1..100 is used as it is", 12, 12},
    {"rate byte 100", 100, 100},
    {"rate byte 255 gives 1", 255, 1},
    {"rate byte 0 gives 25", 0, 25},
    {"rate byte 101 gives 25", 101, 25},
};

class RawMPEG4UserDataRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(RawMPEG4UserDataRate, AppliesToEveryFrameAfterIt) {
    const std::vector<RawFrame> frames = ParseRaw(STREAM_TYPE_MPEG4, WithUserDataRate(GetParam().rateByte));
    // More than two frames, so the loop checks frames well past the one right after the user data.
    ASSERT_GT(frames.size(), 2u);
    for (const RawFrame& f : frames) EXPECT_EQ(f.rate, GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Mpeg4, RawMPEG4UserDataRate, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return CaseName(info.param.intent); });

// The fixed VOL rate of 29 is still expected even with user data present.
TEST(RawMPEG4Stream, UserDataDoesNotOverrideAFixedVolRate) {
    Bytes stream = ReadTestData("es/mpeg4_fixed.m4v");  // fixed rate 29 and "XviD0069" user data
    const std::vector<RawFrame> frames = ParseRaw(STREAM_TYPE_MPEG4, stream);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].rate, 29);
}

TEST(RawMPEG4Stream, GovTimeCodeGoesIntoTheWallClockFields) {
    Bytes stream = ReadTestData("es/mpeg4_vfr.m4v");
    // time_code 13:45:30: hours 01101, minutes 101101, marker 1, seconds 011110.
    stream[kVfrGovOffset + 4] = 0x6D;
    // The time code bits are 01101 101101 1 011110, which pack as 0x6D and 0xB7, then 10 as the
    // top of the next byte.
    stream[kVfrGovOffset + 5] = 0xB7;
    // Sets only the top two bits of the third byte and keeps its low six bits, which follow the
    // time code.
    stream[kVfrGovOffset + 6] = 0x80 | (stream[kVfrGovOffset + 6] & 0x3F);
    const std::vector<RawFrame> frames = ParseRaw(STREAM_TYPE_MPEG4, stream);
    ASSERT_GT(frames.size(), 1u);
    EXPECT_EQ(frames[0].hour, 13);
    EXPECT_EQ(frames[0].minute, 45);
    EXPECT_EQ(frames[0].second, 30);
    EXPECT_EQ(frames[1].hour, 0);  // no GOV before the P-VOP
}

// An audio frame: start code, encode type, rate index, payload length (LE), header filler.
Bytes Audio(size_t headerSize, uint8_t encodeType, uint8_t rateIndex, const Bytes& payload) {
    // Header layout: start code 00 00 01 F0, encode type, rate index, then payload length low byte
    // first. A 5-byte payload gives 05 00.
    Bytes out = {0, 0, 1, 0xF0, encodeType, rateIndex, static_cast<uint8_t>(payload.size()),
                 static_cast<uint8_t>(payload.size() >> 8)};
    // At size 8 this adds no filler; at 16 it adds eight 0xEE bytes. A headerSize below 8 would
    // cut the header.
    out.resize(headerSize, 0xEE);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct AudioCase {
    const char* intent;
    uint8_t encodeType, rateIndex;
    int32_t samplesPerSec, bitsPerSample;
};

// Expected sample rates by index: 0→8000, 1→4000, 3→11025, 8→44100, 9→48000, 13→64000, and 14
// gives the same as 0. Types 7 and 48 give 8 bits, the others 16.
const AudioCase kAudioCases[] = {
    {"G.711 A-law at index 9", 14, 9, 48000, 16},
    {"index 1 selects the second entry", 22, 1, 4000, 16},
    {"index 0 uses the first entry", 22, 0, 8000, 16},
    {"index 13", 22, 13, 64000, 16},
    {"index 14 and above use the first entry", 22, 14, 8000, 16},
    {"8-bit PCM", 7, 3, 11025, 8},
    {"encode type 48 is 8 bits", 48, 8, 44100, 8},
};

class RawMPEG4Audio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(RawMPEG4Audio, BothHeaderSizes) {
    const AudioCase& c = GetParam();
    for (uint32_t headerSize : {8u, 16u}) {
        SCOPED_TRACE(headerSize);
        const Bytes payload = {1, 2, 3, 4, 5};
        const Bytes one = Audio(headerSize, c.encodeType, c.rateIndex, payload);
        Bytes stream = one;
        stream.insert(stream.end(), one.begin(), one.end());
        // Without this trailing start code the second frame has no end, and the parse would stop
        // at one frame.
        stream.insert(stream.end(), {0, 0, 1, 0xF0});  // the start code after the second frame
        CRawMPEG4Stream plain;
        CRawMPEG4StreamEx ex;
        // The 8-byte header goes to the plain parser and the 16-byte one to the Ex variant.
        IStreamAnalzyer& parser = headerSize == 8 ? static_cast<IStreamAnalzyer&>(plain) : ex;
        CLogicData data;
        // The data must be reserved before SetData gives it bytes.
        ASSERT_EQ(data.Reserve(), 0u);
        RawFrameSink sink(data);
        ASSERT_EQ(data.SetData(stream.data(), static_cast<uint32_t>(stream.size())), 0u);
        ASSERT_EQ(parser.ParseData(data, &sink), 0u);
        ASSERT_EQ(sink.frames.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const RawFrame& f = sink.frames[i];
            // The frames are back to back, so they start at 0 and at one.size().
            EXPECT_EQ(f.offset, i * one.size());
            EXPECT_EQ(f.data, one);
            EXPECT_EQ(f.bodyOffset, headerSize);
            EXPECT_EQ(f.bodyLength, payload.size());
            EXPECT_EQ(f.frameType, FRAME_TYPE_AUDIO);
            EXPECT_EQ(f.streamType, STREAM_TYPE_AUDIO);
            EXPECT_EQ(f.encodeType, c.encodeType);
            EXPECT_EQ(f.samplesPerSec, c.samplesPerSec);
            EXPECT_EQ(f.bitsPerSample, c.bitsPerSample);
            EXPECT_EQ(f.seq, static_cast<int32_t>(i + 1));
            EXPECT_EQ(f.valid, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mpeg4, RawMPEG4Audio, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return CaseName(info.param.intent); });

TEST(RawMPEG4Stream, AudioWithoutAStartCodeAfterItIsDamagedExceptInTheVariant) {
    const Bytes frame = Audio(8, 14, 9, {1, 2, 3});
    Bytes stream = frame;
    stream.insert(stream.end(), {0x11, 0x22, 0x33, 0x44, 0x55});  // not a start code
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.insert(stream.end(), {0, 0, 1, 0xF0});
    // Parsed without a flush, so only frames whose end was seen come out.
    const std::vector<RawFrame> frames = ParseRaw(STREAM_TYPE_MPEG4, stream, 0, false);
    ASSERT_EQ(frames.size(), 2u);
    // A valid value of 2 marks the frame as damaged because no start code follows its payload.
    EXPECT_EQ(frames[0].valid, 2u);
    // Measured up to the next start code, the damaged frame covers the stray bytes.
    EXPECT_EQ(frames[0].data.size(), frame.size() + 5);
    EXPECT_EQ(frames[1].valid, 0u);
    // The second frame still starts at its own start code, after the five stray bytes.
    EXPECT_EQ(frames[1].offset, frame.size() + 5);

    const Bytes frameEx = Audio(16, 14, 9, {1, 2, 3});
    Bytes streamEx = frameEx;
    streamEx.insert(streamEx.end(), {0x11, 0x22, 0x33, 0x44, 0x55});
    streamEx.insert(streamEx.end(), frameEx.begin(), frameEx.end());
    streamEx.insert(streamEx.end(), {0, 0, 1, 0xF0});
    CRawMPEG4StreamEx ex;
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    RawFrameSink sink(data);
    ASSERT_EQ(data.SetData(streamEx.data(), static_cast<uint32_t>(streamEx.size())), 0u);
    ASSERT_EQ(ex.ParseData(data, &sink), 0u);
    ASSERT_EQ(sink.frames.size(), 2u);
    // The Ex variant takes the frame as undamaged and cuts it at its declared length, leaving the
    // stray bytes out.
    EXPECT_EQ(sink.frames[0].valid, 0u);
    EXPECT_EQ(sink.frames[0].data, frameEx);
}

TEST(RawMPEG4Stream, AudioBetweenVideoFramesEndsTheVideoFrame) {
    Bytes stream = ReadTestData("es/mpeg4_vfr.m4v");
    const Bytes audio = Audio(8, 14, 9, {9, 9, 9, 9});
    // The audio frame goes in right where the P-VOP starts.
    stream.insert(stream.begin() + kVfrFirstP, audio.begin(), audio.end());
    const std::vector<RawFrame> frames = ParseRaw(STREAM_TYPE_MPEG4, stream);
    ASSERT_GT(frames.size(), 3u);
    EXPECT_EQ(frames[0].frameType, FRAME_TYPE_VIDEO);
    // The first video frame ends where the audio begins, not at the next VOP.
    EXPECT_EQ(frames[0].data.size(), kVfrFirstP);
    EXPECT_EQ(frames[1].frameType, FRAME_TYPE_AUDIO);
    // Audio and video are expected to be counted apart: the audio frame is 1 and the P-VOP after
    // it is 2.
    EXPECT_EQ(frames[1].seq, 1);
    EXPECT_EQ(frames[2].frameType, FRAME_TYPE_VIDEO);
    EXPECT_EQ(frames[2].seq, 2);
    EXPECT_EQ(frames[2].subType, SUB_TYPE_P);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
