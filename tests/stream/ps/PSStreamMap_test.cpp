// The program stream map with its descriptors, the audio parameters and the wall-clock time
// of frames, on streams built with the PS builder.
#include "stream/ps/PSStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stream/ps/HikPsStream.h"
#include "stream/ps/PSStreamMap.h"
#include "stream/ps/PsTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using ::Quolex::Testing::CapturedTsLog;
using namespace PsTesting;

// ---- Map descriptors ----

TEST(PsStreamTest, KXESDescriptorsGiveSizeTimeAudioParametersAndStreamType31) {
    // Collects the parser's log lines so that the disagreement warning checked at the end can be
    // counted.
    CapturedTsLog log;
    // Every frame, video and audio alike, is expected to carry this date and time back field by
    // field, from 2026 down to the 15 seconds.
    const uint32_t time = T::KXPackedTime(2026, 12, 13, 4, 30, 15);
    const std::vector<MapEntry> map = {
        {0x1B, 0xE0, T::KXVideoDescriptor(704, 576, time)},
        {0x90, 0xC0, T::KXAudioDescriptor(ENC_AUDIO_G711U, 8000, 16, 1)},
    };
    // Two pictures plus audio packets from the final flag; the run below is expected to hold four
    // frames, two of which are audio.
    const PsWriter w = H264Stream({H264Idr(), H264P()}, map, {}, true);
    CPSStream parser;
    // 1 << 20 is the block size, larger than this stream, so the parser sees the whole stream in
    // one call.
    const PsRun run = RunParser(parser, w.out, 1 << 20);
    // The KXES descriptors in the map entries switch the stream type away from plain PS.
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_KXPS});
    ASSERT_NE(parser.GetKXVideoInfo(), nullptr);
    EXPECT_EQ(parser.GetKXVideoInfo()->nWidth, 704);
    EXPECT_EQ(parser.GetKXVideoInfo()->nHeight, 576);
    ASSERT_EQ(run.frames.size(), 4u);
    for (const TsFrame& f : run.frames) {
        EXPECT_EQ(f.streamType, STREAM_TYPE_KXPS);
        EXPECT_EQ(f.year, 2026);
        EXPECT_EQ(f.month, 12);
        EXPECT_EQ(f.day, 13);
        EXPECT_EQ(f.hour, 4);
        EXPECT_EQ(f.minute, 30);
        EXPECT_EQ(f.second, 15);
    }
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].encodeType, ENC_AUDIO_G711U);
    EXPECT_EQ(audio[0].samplesPerSec, 8000);
    EXPECT_EQ(audio[0].bitsPerSample, 16);
    EXPECT_EQ(audio[0].channels, 1);
    EXPECT_EQ(log.Count(3, "EncodeType in KXES is not same with PS MAP.\n"), 2);
}

// Here the KX video descriptor sits in the program info rather than in an entry. It changes the
// stream type but stores no video info, so the getter stays null.
TEST(PsStreamTest, KXESMarkerInTheProgramDescriptorsOnlySetsTheStreamType) {
    CPSStream parser;
    const PsWriter w = H264Stream({H264Idr()}, kH264Map, T::KXVideoDescriptor(704, 576, 0));
    RunParser(parser, w.out, 1 << 20);
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_KXPS});
    EXPECT_EQ(parser.GetKXVideoInfo(), nullptr);
}

// One HIK descriptor case: its bytes, the level-2 log line it must produce, and whether the parser
// is expected to keep it.
struct DescriptorCase {
    const char* intent;
    PsBytes descriptor;
    const char* logLine;  // nullptr: none expected
    bool stored;
};

const T::HIKTime kHikTime = {2025, 7, 14, 21, 45, 33, 987};

// Each full descriptor is paired with a copy whose trailing builder argument is one below the size
// the parser accepts. For example, 11 is used where the stream descriptor without HK uses 12.
// Passing 'X' replaces the first letter of the mark, hence 'XK' in the log.
const DescriptorCase kDescriptorCases[] = {
    {"stream descriptor", T::HIKStreamDescriptor(kHikTime, 5), nullptr, true},
    {"stream descriptor one byte short", T::HIKStreamDescriptor(kHikTime, 5, 11),
     "Descriptor len is too small, MAYBE not HIK Stream descriptor.\n", false},
    {"stream descriptor without HK", T::HIKStreamDescriptor(kHikTime, 5, 12, 'X'),
     "Wrong compony mark, need:'HK', actual:'XK'.\n", false},
    {"device descriptor", T::HIKDeviceDescriptor(0x5A), nullptr, true},
    {"device descriptor one byte short", T::HIKDeviceDescriptor(0x5A, 19),
     "Descriptor len is too small, MAYBE not HIK Device descriptor.\n", false},
    {"video descriptor", T::HIKVideoDescriptor(1280, 720, true, 3600), nullptr, true},
    {"video descriptor one byte short", T::HIKVideoDescriptor(1280, 720, true, 3600, 15),
     "Descriptor len is too small, MAYBE not HIK Video descriptor.\n", false},
    {"audio descriptor", T::HIKAudioDescriptor(0x2001, true, 16000, 16000), nullptr, true},
    {"audio descriptor one byte short", T::HIKAudioDescriptor(0x2001, true, 16000, 16000, 10),
     "Descriptor len is too small, MAYBE not HIK Audio descriptor.\n", false},
    {"video clip descriptor", T::HIKVideoClipDescriptor(), nullptr, true},
    {"video clip descriptor one byte short", T::HIKVideoClipDescriptor(9),
     "Descriptor len is too small, MAYBE not HIK Video Clip descriptor.\n", false},
};

// Prints the intent so that a failing parameter is named in gtest output.
std::ostream& operator<<(std::ostream& out, const DescriptorCase& c) { return out << c.intent; }

class PsHikDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(PsHikDescriptorTest, IsStoredOnlyFromItsMinimumSize) {
    const DescriptorCase& c = GetParam();
    CapturedTsLog log;
    CPSStream parser;
    // The descriptor, then an unknown one that the walk must step over to reach the clip
    // descriptor behind it.
    PsBytes info = c.descriptor;
    // In tag, length, body form: 0x05 with length 1 and body 0x00 is the unknown descriptor. 0x44
    // with length 8 starts the one behind it.
    for (const uint8_t b : {0x05, 0x01, 0x00, 0x44, 0x08}) info.push_back(b);
    // The eight body bytes that the length 8 above announces.
    info.insert(info.end(), 8, 0);
    PsWriter w;
    w.Pack().Map({{0x1B, 0xE0, info}});
    RunParser(parser, w.out, 1 << 20);
    // Expected in every case, rejected descriptors included.
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_HIKPS});
    if (c.logLine != nullptr) {
        EXPECT_EQ(log.Count(2, c.logLine), 1) << c.logLine;
    } else {
        // All five too-small messages end with this text.
        EXPECT_EQ(log.Count(2, "descriptor.\n"), 0);
    }
    // Only tags 0x40 to 0x43 have a getter to check. For any other tag the expression falls back
    // to c.stored, so only the log check applies.
    const uint8_t tag = c.descriptor[0];
    const bool stored = tag == 0x40   ? parser.GetHIKStreamInfo() != nullptr
                        : tag == 0x41 ? parser.GetHIKDeviceInfo() != nullptr
                        : tag == 0x42 ? parser.GetHIKVideoInfo() != nullptr
                        : tag == 0x43 ? parser.GetHIKAudioInfo() != nullptr
                                      : c.stored;
    EXPECT_EQ(stored, c.stored);
    if (tag == 0x40 && c.stored) {
        // The stream descriptor is the source of the current time, down to the 987 milliseconds.
        const SPTime t = parser.GetCurrentTime();
        EXPECT_EQ(t.nYear, 2025);
        EXPECT_EQ(t.nMonth, 7);
        EXPECT_EQ(t.nDay, 14);
        EXPECT_EQ(t.nHour, 21);
        EXPECT_EQ(t.nMinute, 45);
        EXPECT_EQ(t.nSecond, 33);
        EXPECT_EQ(t.nMillisecond, 987);
        // 5 is the second argument given to the stream descriptor builder.
        EXPECT_EQ(parser.GetHIKStreamInfo()->nInfo, 5);
    }
    if (tag == 0x41 && c.stored) {
        // Index 15 holds the byte 0x5A passed to the device descriptor builder.
        EXPECT_EQ(parser.GetHIKDeviceInfo()->abyInfo[15], 0x5A);
    }
    if (tag == 0x42 && c.stored) {
        EXPECT_EQ(parser.GetHIKVideoInfo()->nWidth, 1280);
        EXPECT_EQ(parser.GetHIKVideoInfo()->nFrameInterval, 3600u);
        // The builder's true comes back as 1.
        EXPECT_EQ(parser.GetHIKVideoInfo()->bProgressive, 1);
    }
    if (tag == 0x43 && c.stored) {
        EXPECT_EQ(parser.GetHIKAudioInfo()->nSampleRate, 16000u);
        EXPECT_EQ(parser.GetHIKAudioInfo()->nBitRate, 16000u);
        // The audio builder's true comes back as channel flag 1; 0x2001 is the coding passed in.
        EXPECT_EQ(parser.GetHIKAudioInfo()->nChannelFlag, 1);
        EXPECT_EQ(parser.GetHIKAudioInfo()->nCoding, 0x2001);
    }
}

// CaseName turns the intent into the test's name.
INSTANTIATE_TEST_SUITE_P(Descriptors, PsHikDescriptorTest, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

// The interval and the rate it should produce. Every pair equals 90000 divided by the interval:
// 90000/3600 = 25, 90000/1800 = 50 and 90000/3000 = 30.
struct IntervalCase {
    uint32_t interval;
    int32_t rate;
};

TEST(PsStreamTest, HikFrameIntervalGivesTheFrameRate) {
    // Each case builds its own stream, and all three frames must report the same rate.
    for (const IntervalCase c : {IntervalCase{3600, 25}, IntervalCase{1800, 50}, IntervalCase{3000, 30}}) {
        const PsWriter w = H264Stream({H264Idr(), H264P(), H264P()},
                                      {{0x1B, 0xE0, T::HIKVideoDescriptor(352, 288, false, c.interval)}});
        const PsRun run = RunParser(w.out);
        ASSERT_EQ(run.frames.size(), 3u);
        for (const TsFrame& f : run.frames) EXPECT_EQ(f.frameRate, c.rate) << c.interval;
    }
}

TEST(PsStreamTest, WithoutDescriptorTheRateIsMeasuredFromTimeStamps) {
    std::vector<PsBytes> pictures = {H264Idr()};
    // One IDR followed by 80 more pictures, with an IDR wherever i % 12 == 11, giving 81 frames in
    // all.
    for (int i = 0; i < 80; ++i) pictures.push_back(i % 12 == 11 ? H264Idr() : H264P());
    // 50 pictures a second: 1800 ticks apart.
    PsWriter w;
    w.Pack().Map(kH264Map);
    uint64_t pts = kPts0;
    for (const PsBytes& p : pictures) {
        w.Pack().Pes(0xE0, pts, p);
        pts += 1800;
    }
    const PsRun run = RunParser(w.out);
    ASSERT_EQ(run.frames.size(), pictures.size());
    // The first frame carries the default of 25, before any spacing has been seen.
    EXPECT_EQ(run.frames.front().frameRate, 25) << "nothing measured yet";
    // The rate is estimated from the spacing, so a tolerance of 1 is allowed around 50.
    EXPECT_NEAR(run.frames.back().frameRate, 50, 1);
}

// Bit rate in the HIK audio descriptor and the encode type it should select.
struct G726Case {
    uint32_t bitRate;
    uint32_t encodeType;
};

TEST(PsStreamTest, G726EncodeTypeFollowsTheHikBitRate) {
    // 8000 is not one of the four mapped rates, and it is expected to give encode type 0.
    for (const G726Case c : {G726Case{40000, 27}, G726Case{32000, 28}, G726Case{24000, 29}, G726Case{16000, 30},
                             G726Case{8000, 0}}) {
        const std::vector<MapEntry> map = {{0x1B, 0xE0, {}},
                                           {0x96, 0xC0, T::HIKAudioDescriptor(0, false, 8000, c.bitRate)}};
        const PsWriter w = H264Stream({H264Idr()}, map, {}, true);
        const PsRun run = RunParser(w.out);
        const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].encodeType, c.encodeType) << c.bitRate;
        EXPECT_EQ(audio[0].bitsPerSec, c.bitRate);
        EXPECT_EQ(audio[0].samplesPerSec, 8000);
        // One channel and 16 bits per sample are expected whatever the bit rate.
        EXPECT_EQ(audio[0].channels, 1);
        EXPECT_EQ(audio[0].bitsPerSample, 16);
    }
}

// Audio parameters without descriptors: the defaults, G.711 at 8000 Hz, AAC from its ADTS
// header, MPEG audio from its frame header.
struct AudioCase {
    // Audio cases: the map's stream type for 0xC0, the payload, and the sample rate, channel count
    // and bit rate expected from it.
    const char* intent;
    uint8_t streamType;
    PsBytes payload;
    int32_t sampleRate;
    int32_t channels;
    uint32_t bitRate;
};

// Non-MPEG cases expect a bit rate of 0. The short AAC payload has 4 bytes, fewer than an ADTS
// header, so it keeps the same 16000 Hz mono defaults as G.722.1. The MPEG-1 case starts with a
// stray 0x00 before the sync bytes, which the header search has to pass over.
const AudioCase kAudioCases[] = {
    {"G.722.1 takes the defaults", 0x92, {1, 2, 3, 4}, 16000, 1, 0},
    {"G.711 mu-law is 8000 Hz", 0x91, {1, 2, 3, 4}, 8000, 1, 0},
    {"AAC from ADTS, index 3 stereo", 0x0F, {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x1F, 0xFC}, 48000, 2, 0},
    {"AAC index 12 is 7350 Hz", 0x0F, {0xFF, 0xF1, 0x70, 0x40, 0x02, 0x1F, 0xFC}, 7350, 1, 0},
    {"AAC shorter than a header keeps the defaults", 0x0F, {0xFF, 0xF1, 0x4C, 0x80}, 16000, 1, 0},
    {"MPEG-1 layer II 48000 Hz mono 64 kbit/s after stray bytes", 0x04, {0x00, 0xFF, 0xFD, 0x44, 0xC4, 0x00}, 48000,
     1, 64000},
    {"MPEG-2 layer III 24000 Hz joint stereo", 0x03, {0xFF, 0xF3, 0x84, 0x40}, 24000, 2, 64000},
};

std::ostream& operator<<(std::ostream& out, const AudioCase& c) { return out << c.intent; }

class PsAudioTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(PsAudioTest, ParametersWithoutDescriptors) {
    const AudioCase& c = GetParam();
    PsWriter w;
    // A map with one audio entry and no descriptors, followed by a single audio PES packet.
    w.Pack().Map({{c.streamType, 0xC0, {}}}).Pes(0xC0, kPts0, c.payload);
    const PsRun run = RunParser(w.out);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0].samplesPerSec, c.sampleRate);
    EXPECT_EQ(run.frames[0].channels, c.channels);
    EXPECT_EQ(run.frames[0].bitsPerSec, c.bitRate);
    EXPECT_EQ(run.frames[0].bitsPerSample, 16);
    // The body is delivered unchanged, stray leading byte included.
    EXPECT_EQ(run.frames[0].body, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Audio, PsAudioTest, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

// ---- Wall-clock time between I frames ----

struct ClockCase {
    // A start time, a step in milliseconds, and the time expected on the second audio frame.
    const char* intent;
    T::HIKTime start;
    uint32_t stepMs;  // from the I frame to the audio packet
    T::HIKTime expected;
};

// In the second case 900 + 800 gives 1700 in the millisecond field with the second untouched. In
// the new-year case 2000 ms past 23:59:59 lands on 00:00:01.
const ClockCase kClockCases[] = {
    {"below a second only the millisecond moves", {2024, 5, 6, 7, 8, 9, 100}, 600, {2024, 5, 6, 7, 8, 9, 700}},
    {"the millisecond is not carried", {2024, 5, 6, 7, 8, 9, 900}, 800, {2024, 5, 6, 7, 8, 9, 1700}},
    {"seconds carry into minutes and hours", {2024, 5, 6, 7, 59, 59, 0}, 1500, {2024, 5, 6, 8, 0, 0, 500}},
    {"leap day", {2024, 2, 28, 23, 59, 59, 0}, 1000, {2024, 2, 29, 0, 0, 0, 0}},
    {"no leap day in 2023", {2023, 2, 28, 23, 59, 59, 0}, 1000, {2023, 3, 1, 0, 0, 0, 0}},
    {"a 30-day month ends", {2025, 4, 30, 23, 59, 59, 0}, 1000, {2025, 5, 1, 0, 0, 0, 0}},
    {"new year", {2025, 12, 31, 23, 59, 59, 0}, 2000, {2026, 1, 1, 0, 0, 1, 0}},
};

std::ostream& operator<<(std::ostream& out, const ClockCase& c) { return out << c.intent; }

class PsClockTest : public ::testing::TestWithParam<ClockCase> {};

// With a HIK video descriptor the wall-clock time of frames after an I frame advances by
// their time stamps.
TEST_P(PsClockTest, AudioAfterAnIFrameAdvancesTheTime) {
    const ClockCase& c = GetParam();
    PsWriter w;
    // The stream descriptor supplies the start time as program info.
    PsBytes info = T::HIKStreamDescriptor(c.start);
    const PsBytes video = T::HIKVideoDescriptor(352, 288, true, 3600);
    // The HIK video descriptor on 0xE0 is what enables the wall-clock advance (see the comment
    // above the test).
    w.Pack().Map({{0x1B, 0xE0, video}, {0x90, 0xC0, {}}}, info);
    w.Pack().Pes(0xE0, kPts0, H264Idr()).Pes(0xE0, kPts0 + 3600, H264P());
    w.Pes(0xC0, kPts0, kAudioPayload).Pes(0xC0, kPts0 + 90 * uint64_t{c.stepMs}, kAudioPayload);
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 2u);
    // The second audio frame is the one that should be advanced by exactly stepMs from the start.
    const TsFrame& f = audio[1];
    EXPECT_EQ(f.year, c.expected.year);
    EXPECT_EQ(f.month, c.expected.month);
    EXPECT_EQ(f.day, c.expected.day);
    EXPECT_EQ(f.hour, c.expected.hour);
    EXPECT_EQ(f.minute, c.expected.minute);
    EXPECT_EQ(f.second, c.expected.second);
    EXPECT_EQ(f.millisecond, c.expected.millisecond);
}

INSTANTIATE_TEST_SUITE_P(Clock, PsClockTest, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST(PsStreamTest, HugeTimeStampJumpsAdvanceTheDateQuickly) {
    PsWriter w;
    w.Pack().Map({{0x1B, 0xE0, T::HIKVideoDescriptor(352, 288, true, 3600)}, {0x90, 0xC0, {}}},
                 T::HIKStreamDescriptor({2024, 1, 1, 0, 0, 0, 0}));
    w.Pack().Pes(0xE0, kPts0, H264Idr()).Pes(0xE0, kPts0 + 3600, H264P());
    // Time stamps running backwards make the accumulator take almost 2^32 ms per packet.
    uint64_t pts = (uint64_t{1} << 33) - 1;
    // 3000 jumps of about 49.7 days each: past a whole 400-year cycle.
    for (int i = 0; i < 6000; ++i) {
        w.Pes(0xC0, pts, kAudioPayload);
        // Packets alternate between 2^33 - 1 and 0, so each of the 3000 steps from the top down to
        // 0 runs backwards.
        pts = i % 2 == 0 ? 0 : (uint64_t{1} << 33) - 1;
    }
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 6000u);
    // 3000 × 49.7 days is about 149,100 days, roughly 408 years, so the year must pass 2424.
    EXPECT_GT(audio.back().year, 2024 + 400);
    // However far the date runs, the month must stay between 1 and 12.
    EXPECT_GE(audio.back().month, 1);
    EXPECT_LE(audio.back().month, 12);
}

// Program stream map errors: logged, 4 bytes consumed, the map filled as far as it got.
struct MapErrorCase {
    // One map error case: how the 24-byte map is damaged, the level-2 line expected, and what 0xE0
    // maps to afterwards.
    const char* intent;
    std::function<void(PsBytes&)> damage;
    const char* logLine;
    // -1 means no mapping was stored.
    int mappedE0;  // stream_type the map holds for 0xE0 afterwards
};

// Bytes 4 and 5 hold the length of everything after them, 18 in this 24-byte map, so adding 1 asks
// for 25 bytes. Byte 9 is the low byte of program_stream_info_length. Byte 19 is the low byte of
// the second entry's info length. In the last two cases the first entry is read before the error,
// so 0xE0 stays mapped.
const MapErrorCase kMapErrors[] = {
    {"shorter than 16 bytes", [](PsBytes& m) { m.resize(15); },
     "PS MAP must more than 16 bytes, actual:15.\n", -1},
    {"map length beyond the data", [](PsBytes& m) { m[5] = static_cast<uint8_t>(m[5] + 1); },
     "Program_stream_map_length(19) is LESS than the input buffer len(24).\n", -1},
    {"program info too large", [](PsBytes& m) { m[9] = 20; },
     "Program_stream_info_length(20) is too large, PS MAP len(24).\n", -1},
    {"entry cut short", [](PsBytes& m) { m.erase(m.begin() + 20, m.begin() + 22); m[5] -= 2; },
     "Wrong in Elementary Stream Map.\n", 0x1B},
    {"stream info past the entries", [](PsBytes& m) { m[19] = 9; },
     "Wrong stream info len in PS MAP.\n", 0x1B},
};

std::ostream& operator<<(std::ostream& out, const MapErrorCase& c) { return out << c.intent; }

class PsMapErrorTest : public ::testing::TestWithParam<MapErrorCase> {};

TEST_P(PsMapErrorTest, IsLoggedAndConsumesFourBytes) {
    const MapErrorCase& c = GetParam();
    PsWriter m;
    m.Map({{0x1B, 0xE0, {}}, {0x90, 0xC0, {}}});
    // Built with Map alone and no pack header, so the bytes start with the map's own start code.
    PsBytes map = m.out;  // 24 bytes
    c.damage(map);
    CapturedTsLog log;
    CPSStream parser;
    // Whatever the error, the call returns 4, so the caller steps past the start code and length.
    EXPECT_EQ(parser.ParsePSMapTable(map.data(), static_cast<uint32_t>(map.size())), 4u);
    EXPECT_EQ(log.Count(2, c.logLine), 1) << c.logLine;
    // The entries already read are kept, rather than the map being cleared on error.
    EXPECT_EQ(parser.GetMappedStreamType(0xE0), c.mappedE0);
}

INSTANTIATE_TEST_SUITE_P(Map, PsMapErrorTest, ::testing::ValuesIn(kMapErrors),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

// Nested lengths inside the map: each is read within its parent, so a length that runs past
// its parent is cut there and never reads the neighbour's bytes as its own. Each map is
// followed by a whole HIK video descriptor that a read past the map would find.
struct NestedLengthCase {
    // One nested-length case: the map unit builder, the bytes Parse should leave unconsumed, and
    // which mappings and descriptors must survive.
    const char* intent;
    std::function<PsBytes()> build;  // the map unit
    int cutFromMapEnd;               // bytes the map length field was shortened by
    int mappedE0;
    int mappedC0;
    bool hikVideo;
    bool hikAudio;
    bool kxVideo;
    bool kxAudio;
};

// Truncates a copy, so a descriptor keeps its own length byte but loses its tail.
PsBytes Cut(PsBytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// A bare map unit without a pack header, as Parse expects.
PsBytes MapUnit(const std::vector<MapEntry>& entries, const PsBytes& programInfo = {}) {
    PsWriter w;
    w.Map(entries, programInfo);
    return w.out;
}

const PsBytes kHikVideo = T::HIKVideoDescriptor(1280, 720, true, 3600);
const PsBytes kHikAudio = T::HIKAudioDescriptor(0x2001, true, 16000, 16000);

// In each case the truncated descriptor must be dropped, while the intact descriptor in the other
// entry is still stored. In the last case the length field is 4 smaller, so the whole 0xC0 entry
// lies outside the map.
const NestedLengthCase kNestedLengthCases[] = {
    {"program descriptor longer than the program info",
     [] { return MapUnit({{0x1B, 0xE0, {}}, {0x90, 0xC0, kHikAudio}}, Cut(kHikVideo, 10)); }, 0, 0x1B, 0x90, false,
     true, false, false},
    {"KXES descriptor cut by its entry's info length",
     [] {
         return MapUnit({{0x1B, 0xE0, Cut(T::KXVideoDescriptor(704, 576, 0), 12)},
                         {0x90, 0xC0, T::KXAudioDescriptor(ENC_AUDIO_G711A, 8000, 16, 1)}});
     },
     0, 0x1B, 0x90, false, false, false, true},
    {"HIK descriptor longer than its entry's info",
     [] { return MapUnit({{0x1B, 0xE0, Cut(kHikVideo, 10)}, {0x90, 0xC0, kHikAudio}}); }, 0, 0x1B, 0x90, false,
     true, false, false},
    {"last descriptor longer than its info stops before the CRC",
     [] { return MapUnit({{0x1B, 0xE0, {}}, {0x90, 0xC0, Cut(kHikAudio, 8)}}); }, 0, 0x1B, 0x90, false, false,
     false, false},
    {"map length that cuts the last entry off",
     [] {
         PsBytes m = MapUnit({{0x1B, 0xE0, {}}, {0x90, 0xC0, {}}});
         m[5] = static_cast<uint8_t>(m[5] - 4);
         return m;
     },
     4, 0x1B, -1, false, false, false, false},
};

std::ostream& operator<<(std::ostream& out, const NestedLengthCase& c) { return out << c.intent; }

class PsMapNestedLengthTest : public ::testing::TestWithParam<NestedLengthCase> {};

TEST_P(PsMapNestedLengthTest, StaysInsideItsParent) {
    const NestedLengthCase& c = GetParam();
    const PsBytes map = c.build();
    // The whole HIK video descriptor appended after the map is what a read running past the map's
    // end would pick up.
    PsBytes unit = T::Concat({map, kHikVideo});
    CPSStreamMap parsed;
    // Parse returns the bytes it consumed: the map size minus any shortening, never including the
    // appended descriptor.
    EXPECT_EQ(parsed.Parse(unit.data(), static_cast<uint32_t>(unit.size())), map.size() - c.cutFromMapEnd);
    EXPECT_EQ(parsed.MappedStreamType(0xE0), c.mappedE0);
    EXPECT_EQ(parsed.MappedStreamType(0xC0), c.mappedC0);
    EXPECT_EQ(parsed.GetHIKVideoInfo() != nullptr, c.hikVideo);
    EXPECT_EQ(parsed.GetHIKAudioInfo() != nullptr, c.hikAudio);
    EXPECT_EQ(parsed.GetKXVideoInfo() != nullptr, c.kxVideo);
    EXPECT_EQ(parsed.GetKXAudioInfo() != nullptr, c.kxAudio);
}

INSTANTIATE_TEST_SUITE_P(Map, PsMapNestedLengthTest, ::testing::ValuesIn(kNestedLengthCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

// A map length too small to hold even program_stream_info_length rejects the map; the field
// is not read from the bytes behind it.
TEST(PsStreamTest, MapTooShortForItsInfoLengthIsRejected) {
    CapturedTsLog log;
    // Length 2 covers only the two flag bytes, so the info length field would fall in the appended
    // descriptor.
    PsBytes unit = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x02, 0x80, 0x01};
    unit.insert(unit.end(), kHikVideo.begin(), kHikVideo.end());
    CPSStreamMap parsed;
    EXPECT_EQ(parsed.Parse(unit.data(), static_cast<uint32_t>(unit.size())), CPSStreamMap::kMapErrorResult);
    // The logged info length is 0, showing the field was not read from the appended bytes.
    EXPECT_EQ(log.Count(2, "Program_stream_info_length(0) is too large, PS MAP len(8).\n"), 1);
    EXPECT_EQ(parsed.GetHIKVideoInfo(), nullptr);
}

// ---- HIK media header ----

PsBytes MediaHeader(uint8_t channels, uint8_t bits, uint32_t sampleRate, uint32_t bitRate) {
    // Channels go at byte 14 and bits at byte 15, then sample rate and bit rate as 4-byte
    // little-endian values, padded to 40 bytes.
    PsBytes h = {'I', 'M', 'K', 'H', 1, 0, 0, 0, 2, 0, 0x01, 0x10, 0x00, 0x20, channels, bits};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(sampleRate >> (8 * i)));
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(bitRate >> (8 * i)));
    h.resize(40, 0);
    return h;
}

TEST(PsStreamTest, HikMediaHeaderGivesTheAudioParameters) {
    PsWriter w;
    // The media header comes before the first pack.
    w.Append(MediaHeader(2, 8, 11025, 88200));
    w.Pack().Map({{0x1B, 0xE0, {}}, {0x9C, 0xC0, {}}}).Pes(0xC0, kPts0, kAudioPayload);
    // Once in a single block, and once in 3-byte blocks so that the header is split across calls.
    for (const size_t block : {size_t{1} << 20, size_t{3}}) {
        CHikPsStream parser;
        EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_HIKPS});
        const PsRun run = RunParser(parser, w.out, block);
        ASSERT_EQ(run.frames.size(), 1u) << block;
        EXPECT_EQ(run.frames[0].channels, 2);
        EXPECT_EQ(run.frames[0].bitsPerSample, 8);
        EXPECT_EQ(run.frames[0].samplesPerSec, 11025);
        EXPECT_EQ(run.frames[0].bitsPerSec, 88200u);
        EXPECT_EQ(run.frames[0].encodeType, ENC_AUDIO_PCM8);
        // Only when the whole stream arrives in one call is the first result expected to be 0.
        if (block > w.out.size()) {
            EXPECT_EQ(run.results.front(), 0u);
        }
    }
}

TEST(PsStreamTest, HikAudioDescriptorWinsOverTheMediaHeader) {
    CapturedTsLog log;
    PsWriter w;
    w.Append(MediaHeader(2, 8, 11025, 88200));
    w.Pack().Map({{0x1B, 0xE0, {}}, {0x96, 0xC0, T::HIKAudioDescriptor(0, false, 8000, 24000)}});
    w.Pes(0xC0, kPts0, kAudioPayload);
    CHikPsStream parser;
    const PsRun run = RunParser(parser, w.out, 1 << 20);
    ASSERT_EQ(run.frames.size(), 1u);
    // 29 is the encode type the G.726 test expects for 24000 bit/s. Sample rate follows the
    // descriptor, while channels and bits per sample still come from the media header.
    EXPECT_EQ(run.frames[0].encodeType, 29u);
    EXPECT_EQ(run.frames[0].samplesPerSec, 8000);
    EXPECT_EQ(run.frames[0].channels, 2);
    EXPECT_EQ(run.frames[0].bitsPerSample, 8);
    EXPECT_EQ(log.Count(3, "Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n"),
              1);
}

TEST(PsStreamTest, HikWrapperWaitsForAHeaderOrPack) {
    CHikPsStream parser;
    // 100 bytes of 0x11 contain neither a media header nor a pack start code.
    const PsRun run = RunParser(parser, PsBytes(100, 0x11), 1 << 20);
    ASSERT_EQ(run.results.size(), 2u);
    // Two results are recorded for the single block, the first being 6, and no frame is delivered.
    EXPECT_EQ(run.results[0], 6u);
    EXPECT_TRUE(run.frames.empty());
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
