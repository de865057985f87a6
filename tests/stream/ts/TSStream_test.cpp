#include "stream/ts/TSStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "es/H26xStreams.h"
#include "support/TsBuilder.h"
#include "support/TsTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace T = ::Quolex::Testing;
using ::Quolex::Testing::BuildPes;
using ::Quolex::Testing::CapturedTsLog;
using ::Quolex::Testing::ProbeStream;
using ::Quolex::Testing::TsBytes;
using ::Quolex::Testing::TsFrame;
using ::Quolex::Testing::TsFrameSink;
using ::Quolex::Testing::TsWriter;

// ---- Real streams through the exported functions ----

std::vector<TsFrame> DrainApi(SP_HANDLE handle) {
    std::vector<TsFrame> frames;
    SP_FRAME_INFO info;
    while (SP_GetOneFrame(handle, &info) == SP_SUCCESS) frames.push_back(T::CopyTsFrame(info));
    return frames;
}

// The whole stream in blocks of blockSize, then the end of input.
std::vector<TsFrame> ParseThroughApi(std::vector<uint8_t> stream, size_t blockSize) {
    const SP_HANDLE handle = SP_CreateStreamParserEx(SP_STREAM_TYPE_TS, 0);
    EXPECT_NE(handle, 0u);
    std::vector<TsFrame> frames;
    for (size_t pos = 0; pos < stream.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, stream.size() - pos);
        EXPECT_EQ(SP_ParseData(handle, stream.data() + pos, static_cast<uint32_t>(n)), 0u) << "at " << pos;
        for (TsFrame& f : DrainApi(handle)) frames.push_back(std::move(f));
    }
    EXPECT_EQ(SP_FlushBuffer(handle), 0u);
    for (TsFrame& f : DrainApi(handle)) frames.push_back(std::move(f));
    SP_Destroy(handle);
    return frames;
}

std::vector<TsFrame> FramesOf(const std::vector<TsFrame>& frames, const ProbeStream& stream) {
    std::vector<TsFrame> out;
    const uint32_t type = stream.video ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO;
    for (const TsFrame& f : frames)
        if (f.frameType == type && f.program == stream.program && (!stream.video || f.curChannel == stream.channel))
            out.push_back(f);
    return out;
}

// Probe packets that a PES of their own gave (not split off another one by ffprobe's
// parser), from index `first` on.
size_t PesCount(const ProbeStream& stream, size_t first) {
    size_t n = 0;
    for (size_t i = first; i < stream.packets.size(); ++i) n += stream.packets[i].pos >= 0 ? 1 : 0;
    return n;
}

// ours[i] against the probe's packets[first + i]. Bodies are compared as one byte stream cut
// at the probe's packet sizes: ffprobe's codec parsers cut some streams other than their PES
// (its H.265 packets end with the zero_byte of the next access unit's 4-byte start code, and
// an AAC PES holding two ADTS frames gives two packets), while our frames are whole PES
// payloads.
void ExpectMatches(const std::vector<TsFrame>& ours, const ProbeStream& stream, size_t first) {
    ASSERT_EQ(ours.size(), PesCount(stream, first)) << "stream " << stream.index;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < ours.size(); ++i) {
        const T::ProbePacket& p = stream.packets[first + i];
        const TsFrame& f = ours[i];
        SCOPED_TRACE("stream " + std::to_string(stream.index) + " packet " + std::to_string(first + i));
        EXPECT_EQ(f.streamType, STREAM_TYPE_TS);
        EXPECT_EQ(f.timeStamp, static_cast<uint32_t>(p.pts) / 90);
        if (stream.video) {
            EXPECT_EQ(f.subType == SUB_TYPE_I, p.key);
            EXPECT_EQ(f.valid, 0u);
        }
        bytes.insert(bytes.end(), f.body.begin(), f.body.end());
    }
    size_t at = 0;
    for (size_t i = first; i < stream.packets.size(); ++i) {
        const T::ProbePacket& p = stream.packets[i];
        ASSERT_LE(at + p.size, bytes.size()) << "stream " << stream.index << " packet " << i;
        EXPECT_EQ(T::Crc32(bytes.data() + at, p.size), p.crc) << "stream " << stream.index << " packet " << i;
        at += p.size;
    }
    EXPECT_GE(bytes.size() - at, 0u);
    EXPECT_LE(bytes.size() - at, 1u) << "stream " << stream.index << ": bytes beyond the probe's packets";
}

struct FixtureCase {
    const char* name;
    uint32_t videoEncode;
    uint32_t audioEncode;
    int32_t width;
    int32_t height;
    int32_t sampleRate;
    int32_t channels;
    const char* extension = ".ts";
};

// Every stream starts with an I frame, so the probe's whole list is expected.
std::ostream& operator<<(std::ostream& out, const FixtureCase& c) { return out << c.name; }

constexpr FixtureCase kFixtures[] = {
    {"h264_aac", ENC_VIDEO_H264, ENC_AUDIO_AAC, 320, 240, 48000, 2},
    {"h265_aac", ENC_VIDEO_H265, ENC_AUDIO_AAC, 192, 128, 32000, 1},
    // MPEG audio: rate and channels from the frame header (stream_type 0x03, then 0x04).
    {"mpeg2_mp2", ENC_VIDEO_MPEG2, ENC_AUDIO_MPEG, 176, 144, 48000, 1},
    {"mpeg2_mp2_24k", ENC_VIDEO_MPEG2, ENC_AUDIO_MPEG, 176, 144, 24000, 2},
    {"two_programs", ENC_VIDEO_H264, ENC_AUDIO_AAC, 176, 144, 48000, 2},
    // 192-byte units (time stamp first) and 204-byte units (16 bytes after each packet).
    // AC-3 (stream_type 0x81) is audio of no coding the parser reads: record defaults.
    {"h264_ac3", ENC_VIDEO_H264, 0, 176, 144, 16000, 1, ".m2ts"},
    {"h264_aac_204", ENC_VIDEO_H264, ENC_AUDIO_AAC, 320, 240, 48000, 2},
};

constexpr size_t kBlockSizes[] = {65536, 188, 17, 1};

class TsFixtureTest : public ::testing::TestWithParam<std::tuple<FixtureCase, size_t>> {};

TEST_P(TsFixtureTest, FramesMatchProbePacketList) {
    const FixtureCase& c = std::get<0>(GetParam());
    const size_t blockSize = std::get<1>(GetParam());
    const std::vector<TsFrame> frames = ParseThroughApi(T::ReadTsFixture(std::string(c.name) + c.extension), blockSize);
    const std::vector<ProbeStream> streams = T::ReadProbeList(c.name);
    size_t total = 0;
    for (const ProbeStream& stream : streams) {
        const std::vector<TsFrame> ours = FramesOf(frames, stream);
        ExpectMatches(ours, stream, 0);
        total += ours.size();
        for (const TsFrame& f : ours) {
            EXPECT_EQ(f.programCount, streams.size() / 2);
            EXPECT_EQ(f.totalChannels, 1u);
            if (stream.video) {
                EXPECT_EQ(f.encodeType, c.videoEncode);
                EXPECT_EQ(f.width, c.width);
                EXPECT_EQ(f.height, c.height);
                EXPECT_GE(f.frameRate, 1);
            } else {
                EXPECT_EQ(f.encodeType, c.audioEncode);
                EXPECT_EQ(f.samplesPerSec, c.sampleRate);
                EXPECT_EQ(f.channels, c.channels);
            }
        }
    }
    EXPECT_EQ(total, frames.size());
    if (blockSize != kBlockSizes[0]) {
        const std::vector<TsFrame> reference =
            ParseThroughApi(T::ReadTsFixture(std::string(c.name) + c.extension), kBlockSizes[0]);
        EXPECT_TRUE(frames == reference) << "blocks of " << blockSize << " give other frames than one large block";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TsFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(kFixtures), ::testing::ValuesIn(kBlockSizes)),
                         [](const auto& info) {
                             return Testing::CaseName(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// H.264 with three B frames between references: decoding order is not presentation order,
// so time stamps taken in arrival order step unevenly. Every video frame reports the rate the
// stream's VUI timing states (30000/1001 rounded to 30), the presentation time stamps are
// ffprobe's, and spdump's duration (video frames over the rate) comes out right.
struct RateCase {
    const char* intent;
    const char* file;
    int32_t rate;
};

constexpr RateCase kRateCases[] = {
    {"25 fps", "h264_bframes_25", 25},
    {"30000/1001 fps", "h264_bframes_30000", 30},
};

class TsFrameRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(TsFrameRateTest, EveryVideoFrameReportsTheStreamRate) {
    const RateCase& c = GetParam();
    const T::ProbeVideoFrames probe = T::ReadProbeVideoFrames(c.file, "ts");
    ASSERT_FALSE(probe.pts.empty());
    for (size_t blockSize : {size_t{65536}, size_t{17}}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        std::vector<uint32_t> ours, theirs;
        for (const TsFrame& f : ParseThroughApi(T::ReadTsFixture(std::string(c.file) + ".ts"), blockSize)) {
            if (f.frameType != FRAME_TYPE_VIDEO) continue;
            EXPECT_EQ(f.frameRate, c.rate) << "frame " << f.seq;
            ours.push_back(f.timeStamp);
        }
        for (int64_t pts : probe.pts) theirs.push_back(static_cast<uint32_t>(pts / 90));
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
}

INSTANTIATE_TEST_SUITE_P(BFrames, TsFrameRateTest, ::testing::ValuesIn(kRateCases), Testing::IntentName());

// The fixtures of the frame-by-frame comparison are 25 fps with B frames too.
TEST(TsFixtureRateTest, FixturesWithTwoBFramesReportTwentyFive) {
    for (const FixtureCase& c : kFixtures) {
        for (const TsFrame& f : ParseThroughApi(T::ReadTsFixture(std::string(c.name) + c.extension), 65536))
            if (f.frameType == FRAME_TYPE_VIDEO) {
                EXPECT_EQ(f.frameRate, 25) << c.name << " frame " << f.seq;
            }
    }
}

// ---- Units of 192 and 204 bytes ----

// The 188-byte packets of a stream of `unit`-byte units whose sync byte comes `lead` bytes in.
std::vector<uint8_t> PacketsOfUnits(const std::vector<uint8_t>& stream, size_t unit, size_t lead) {
    std::vector<uint8_t> out;
    for (size_t pos = 0; unit <= stream.size() - pos; pos += unit)
        out.insert(out.end(), stream.begin() + static_cast<long>(pos + lead),
                   stream.begin() + static_cast<long>(pos + lead + 188));
    return out;
}

struct UnitCase {
    const char* file;
    size_t unit;
    size_t lead;
};

std::ostream& operator<<(std::ostream& out, const UnitCase& c) { return out << c.file; }

constexpr UnitCase kUnitCases[] = {
    {"h264_ac3.m2ts", 192, 4},
    {"h264_aac_204.ts", 204, 0},
};

// 0 stands for the whole stream in one block.
constexpr size_t kUnitBlockSizes[] = {0, 4096, 17, 1};

class TsUnitTest : public ::testing::TestWithParam<std::tuple<UnitCase, size_t>> {};

// The frames of a stream of larger units are those of its 188-byte packets alone, whatever
// the blocks: same count, key frames, time stamps and bodies; the whole-frame span covers as
// many units as the 188-byte reading covers packets.
TEST_P(TsUnitTest, FramesAreThoseOfThePlainPackets) {
    const UnitCase& c = std::get<0>(GetParam());
    const std::vector<uint8_t> stream = T::ReadTsFixture(c.file);
    ASSERT_EQ(stream.size() % c.unit, 0u);
    const size_t block = std::get<1>(GetParam()) == 0 ? stream.size() : std::get<1>(GetParam());
    const std::vector<uint8_t> plain = PacketsOfUnits(stream, c.unit, c.lead);
    const std::vector<TsFrame> reference = ParseThroughApi(plain, plain.size());
    const std::vector<TsFrame> ours = ParseThroughApi(stream, block);
    ASSERT_GT(reference.size(), 50u);
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TsFrame scaled = reference[i];
        // A frame flushed after another one has no packets left to cover: its whole frame is
        // its body.
        if (scaled.dataLen != scaled.body.size()) {
            ASSERT_EQ(scaled.dataLen % 188, 0u);
            scaled.dataLen = static_cast<uint32_t>(scaled.dataLen / 188 * c.unit);
            scaled.dataCrc = ours[i].dataCrc;
        }
        EXPECT_TRUE(ours[i] == scaled) << "type " << ours[i].frameType << " pts " << ours[i].timeStamp;
        EXPECT_EQ(ours[i].subType, reference[i].subType);
        EXPECT_EQ(ours[i].samplesPerSec, reference[i].samplesPerSec);
        EXPECT_EQ(ours[i].channels, reference[i].channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TsUnitTest,
                         ::testing::Combine(::testing::ValuesIn(kUnitCases), ::testing::ValuesIn(kUnitBlockSizes)),
                         [](const auto& info) {
                             const size_t block = std::get<1>(info.param);
                             return Testing::CaseName(std::get<0>(info.param).file) + "_" +
                                    (block == 0 ? std::string("whole") : std::to_string(block));
                         });

// SP_ParseData's result while the stream type is not known yet.
constexpr uint32_t kTypeStillUnknown = 15;

// The same streams through a parser that finds the type from the data: detected as a
// transport stream, and the same frames as with the type given.
std::vector<TsFrame> ParseDetected(const std::vector<uint8_t>& stream, size_t blockSize, uint32_t& type) {
    const SP_HANDLE handle = SP_CreateStreamParser(0);
    EXPECT_NE(handle, 0u);
    std::vector<uint8_t> copy = stream;
    std::vector<TsFrame> frames;
    for (size_t pos = 0; pos < copy.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, copy.size() - pos);
        const uint32_t result = SP_ParseData(handle, copy.data() + pos, static_cast<uint32_t>(n));
        EXPECT_TRUE(result == 0u || result == kTypeStillUnknown) << "at " << pos << ": " << result;
        for (TsFrame& f : DrainApi(handle)) frames.push_back(std::move(f));
    }
    EXPECT_EQ(SP_FlushBuffer(handle), 0u);
    for (TsFrame& f : DrainApi(handle)) frames.push_back(std::move(f));
    type = 0;
    EXPECT_EQ(SP_GetStreamType(handle, &type), 0u);
    SP_Destroy(handle);
    return frames;
}

TEST_P(TsUnitTest, DetectedAsTransportStream) {
    const UnitCase& c = std::get<0>(GetParam());
    const std::vector<uint8_t> stream = T::ReadTsFixture(c.file);
    const size_t block = std::get<1>(GetParam()) == 0 ? stream.size() : std::get<1>(GetParam());
    uint32_t type = 0;
    const std::vector<TsFrame> frames = ParseDetected(stream, block, type);
    EXPECT_EQ(type, static_cast<uint32_t>(SP_STREAM_TYPE_TS));
    EXPECT_TRUE(frames == ParseThroughApi(stream, stream.size()));
}

// A stream cut 60 bytes into a packet, without PAT, PMT and the first I frame: parsing
// synchronises on the first two sync bytes 188 apart, waits for the next PAT and PMT, drops
// video until the next I frame, and then gives exactly the tail of each stream.
TEST(TsCutStreamTest, GivesTheTailOfEveryStream) {
    const std::vector<ProbeStream> streams = T::ReadProbeList("h264_aac");
    for (size_t blockSize : {size_t{65536}, size_t{17}}) {
        const std::vector<TsFrame> frames = ParseThroughApi(T::ReadTsFixture("h264_aac_cut.ts"), blockSize);
        for (const ProbeStream& stream : streams) {
            const std::vector<TsFrame> ours = FramesOf(frames, stream);
            ASSERT_FALSE(ours.empty());
            ASSERT_LT(ours.size(), stream.packets.size());
            ExpectMatches(ours, stream, stream.packets.size() - ours.size());  // no split packets here
            if (stream.video) {
                EXPECT_EQ(ours.front().subType, SUB_TYPE_I);
                EXPECT_EQ(ours.size(), 25u) << "the second GOP of 25 pictures";
            }
        }
    }
}

// ---- Synthetic streams through the parser ----

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;

using TsRun = T::ContainerRun;

TsRun RunParser(const std::vector<uint8_t>& stream, size_t blockSize, bool flush = true) {
    CTSStream parser;
    return T::RunContainerParser(parser, stream, blockSize, flush);
}

TsBytes H264Idr() {
    TsBytes au = T::H264Aud();
    for (const TsBytes& part : {T::BuildH264Sps({}), T::BuildH264Pps(), T::BuildH264Slice({})})
        au.insert(au.end(), part.begin(), part.end());
    return au;
}

TsBytes H264P() {
    TsBytes au = T::H264Aud();
    const TsBytes slice = T::BuildH264Slice({1, 0, 5});
    au.insert(au.end(), slice.begin(), slice.end());
    return au;
}

// PAT, PMT (H.264 on 0x100, AAC on 0x101), then the given video access units 40 ms apart.
TsWriter H264Program(const std::vector<TsBytes>& pictures, const TsBytes& programInfo = {}) {
    TsWriter w;
    w.Pat({{1, kPmtPid}});
    w.Pmt(kPmtPid, 1, {{0x1B, kVideoPid}, {0x0F, kAudioPid}}, programInfo);
    uint64_t pts = 90000;
    for (const TsBytes& picture : pictures) {
        w.Pes(kVideoPid, BuildPes(0xE0, pts, picture));
        pts += 3600;
    }
    return w;
}

TEST(TsStreamTest, PmtCreatesOneVideoAndOneAudioChannelAndLogsBoth) {
    CapturedTsLog log;
    TsWriter w = H264Program({H264Idr(), H264P()});
    // ADTS header: AAC LC, sampling_frequency_index 3, channel_configuration 2.
    const TsBytes adts = {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x00};
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, adts, true));
    w.Pes(kAudioPid, BuildPes(0xC0, 91920, adts, true));
    const TsRun run = RunParser(w.out, w.out.size());
    EXPECT_EQ(log.Count(6, "New CTsChnStream, Program 1, PID 256, Stream 0, FrameType 1\n"), 1);
    EXPECT_EQ(log.Count(6, "New CTsChnStream, Program 1, PID 257, Stream 0, FrameType 2\n"), 1);
    ASSERT_EQ(run.frames.size(), 4u);
    int audio = 0;
    for (const TsFrame& f : run.frames) {
        if (f.frameType != FRAME_TYPE_AUDIO) continue;
        ++audio;
        EXPECT_EQ(f.samplesPerSec, 48000);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.encodeType, ENC_AUDIO_AAC);
        EXPECT_EQ(f.body, adts);
    }
    EXPECT_EQ(audio, 2);
}

TEST(TsStreamTest, VideoBeforeTheFirstIFrameIsDropped) {
    TsWriter w = H264Program({H264P(), H264P(), H264Idr(), H264P()});
    const TsRun run = RunParser(w.out, w.out.size());
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].subType, SUB_TYPE_I);
    EXPECT_EQ(run.frames[0].seq, 0);
    EXPECT_EQ(run.frames[0].timeStamp, (90000u + 2 * 3600) / 90);
    EXPECT_EQ(run.frames[1].subType, SUB_TYPE_P);
    EXPECT_EQ(run.frames[1].seq, 1);
}

TEST(TsStreamTest, SlicesOfOnePictureInSeveralPesAreOneFrame) {
    // An I picture in three PES: the second and third hold slices with first_mb_in_slice > 0.
    TsBytes first = H264Idr();
    const TsBytes more = T::BuildH264Slice({5, 40, 7});
    TsWriter w = H264Program({});
    w.Pes(kVideoPid, BuildPes(0xE0, 90000, first));
    w.Pes(kVideoPid, BuildPes(0xE0, 90000, more));
    w.Pes(kVideoPid, BuildPes(0xE0, 90000, more));
    w.Pes(kVideoPid, BuildPes(0xE0, 93600, H264P()));
    const TsRun run = RunParser(w.out, 188);
    ASSERT_EQ(run.frames.size(), 2u);
    TsBytes expected = first;
    expected.insert(expected.end(), more.begin(), more.end());
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(run.frames[0].body, expected);
}

TEST(TsStreamTest, FieldPicturesArePairedAndALoneFieldIsMarked) {
    T::H264Sps sps;
    sps.frameMbsOnly = 0;
    sps.heightInMapUnits = 9;
    const auto slice = [](uint32_t nal, uint32_t type, T::Field field) {
        T::H264Slice s{nal, 0, type};
        s.interlacedSps = true;
        s.field = field;
        return T::BuildH264Slice(s);
    };
    const auto withHeaders = [&](const TsBytes& picture) {
        TsBytes au = T::BuildH264Sps(sps);
        const TsBytes pps = T::BuildH264Pps();
        au.insert(au.end(), pps.begin(), pps.end());
        au.insert(au.end(), picture.begin(), picture.end());
        return au;
    };
    TsWriter w = H264Program({});
    uint64_t pts = 90000;
    const auto pes = [&](const TsBytes& es) {
        w.Pes(kVideoPid, BuildPes(0xE0, pts, es));
        pts += 1800;
    };
    pes(withHeaders(slice(5, 7, T::Field::Top)));   // I top field
    pes(slice(5, 7, T::Field::Bottom));              // its bottom field
    pes(withHeaders(slice(5, 7, T::Field::Top)));   // an I top field, alone
    pes(withHeaders(slice(5, 7, T::Field::Frame)));  // an I frame picture (MBAFF)
    const TsRun run = RunParser(w.out, w.out.size());
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.frames[0].subType, SUB_TYPE_I);
    EXPECT_EQ(run.frames[0].valid, 0u);
    EXPECT_EQ(run.frames[0].height, 288);
    EXPECT_EQ(run.frames[1].valid, kValidSingleField);
    EXPECT_EQ(run.frames[1].picStructure, PIC_TOP_FIELD);
    EXPECT_EQ(run.frames[2].subType, SUB_TYPE_I);
    EXPECT_EQ(run.frames[2].valid, 0u);
}

TEST(TsStreamTest, PmtTimeDescriptorGivesTheWallClockTime) {
    const TsBytes time = {0xFF, 6, 26, 12, 13, 2, 30, 45};
    TsWriter w = H264Program({H264Idr(), H264P()}, time);
    const TsRun run = RunParser(w.out, w.out.size());
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].year, 2026);
    EXPECT_EQ(run.frames[0].second, 45);
}

TEST(TsStreamTest, PmtChangingAStreamTypeUpdatesTheChannel) {
    CapturedTsLog log;
    TsWriter w = H264Program({H264Idr(), H264P()});
    w.Pmt(kPmtPid, 1, {{0x24, kVideoPid}, {0x1B, kAudioPid}});
    // The P frame still collected when the PMT changes the type is dropped with the buffer.
    EXPECT_EQ(RunParser(w.out, w.out.size()).frames.size(), 1u);
    EXPECT_EQ(log.Count(3, "Video EncodeType 4 changed to 12\n"), 1);
    EXPECT_EQ(log.Count(3, "Video FrameType 2 changed to 1\n"), 1);
}

// Damage between packets and how the packet loop recovers.
struct SyncCase {
    const char* intent;
    int damage;  // 0 sync byte of packet 5 destroyed; 1 and a wrong counter on packet 4;
                 // 2 packet 5 cut to 100 bytes; 3 bytes before the first packet
    const char* logLine;
    int lostFrom;  // audio frames (numbered from 1) lost: lostFrom..4
};

// Packet i carries audio frame i - 1 (packets 0 and 1 are PAT and PMT). A packet whose sync
// byte is gone is always lost; the question is what happens to the packet before it.
constexpr SyncCase kSyncCases[] = {
    {"lost sync byte, counter continues: packet before it accepted", 0, nullptr, 4},
    {"lost sync byte and counter jump: packet before it skipped", 1, "Ts Packet Not continue\n", 3},
    {"short packet: resync on the next pair", 2, "Ts Packet is not full 100 \n", 4},
    {"garbage before the first packet", 3, nullptr, 5},
};

class TsSyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(TsSyncTest, RecoversAtTheNextPacket) {
    const SyncCase& c = GetParam();
    CapturedTsLog log;
    // Audio PES of one packet each: packet i (from 2 on) is audio frame i - 2.
    TsWriter w = H264Program({});
    for (int i = 0; i < 8; ++i)
        w.Pes(kAudioPid, BuildPes(0xC0, 90000 + 1920 * static_cast<uint64_t>(i), TsBytes(20, static_cast<uint8_t>(i + 1)), true));
    TsBytes stream = w.out;
    const size_t p4 = 4 * 188, p5 = 5 * 188;
    if (c.damage == 0) stream[p5] = 0x00;
    if (c.damage == 1) {
        stream[p5] = 0x00;
        stream[p4 + 3] = static_cast<uint8_t>((stream[p4 + 3] & 0xF0) | ((stream[p4 + 3] + 5) & 0x0F));
    }
    if (c.damage == 2) stream.erase(stream.begin() + static_cast<long>(p5 + 100), stream.begin() + static_cast<long>(p5 + 188));
    if (c.damage == 3) stream.insert(stream.begin(), {0x47, 0x12, 0x47, 0x00, 0x33});
    for (size_t block : {stream.size(), size_t{17}}) {
        const TsRun run = RunParser(stream, block);
        std::vector<uint8_t> firstBytes;
        for (const TsFrame& f : run.frames) firstBytes.push_back(f.body.empty() ? 0 : f.body[0]);
        std::vector<uint8_t> expected;
        for (uint8_t i = 1; i <= 8; ++i)
            if (i < c.lostFrom || i > 4) expected.push_back(i);
        EXPECT_EQ(firstBytes, expected) << "blocks of " << block;
    }
    if (c.logLine != nullptr) {
        EXPECT_GE(log.Count(3, c.logLine), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, TsSyncTest, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST(TsStreamTest, LastPacketWaitsForTheNextSyncByteOrTheFlush) {
    TsWriter w = H264Program({});
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, TsBytes(20, 1), true));
    w.Pes(kAudioPid, BuildPes(0xC0, 91920, TsBytes(20, 2), true));
    const TsRun held = RunParser(w.out, w.out.size(), false);
    EXPECT_TRUE(held.frames.empty()) << "the second PES is in the last packet, which is not accepted yet";
    const TsRun flushed = RunParser(w.out, w.out.size(), true);
    ASSERT_EQ(flushed.frames.size(), 2u);
    EXPECT_EQ(flushed.frames[1].body, TsBytes(20, 2));
}

TEST(TsStreamTest, WholeFrameCoversItsTransportPackets) {
    TsWriter w = H264Program({});
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, TsBytes(300, 1), true));  // two packets
    w.Pes(kAudioPid, BuildPes(0xC0, 91920, TsBytes(20, 2), true));
    w.Pes(kAudioPid, BuildPes(0xC0, 93840, TsBytes(20, 3), true));
    for (size_t block : {w.out.size(), size_t{1}, size_t{188}}) {
        const TsRun run = RunParser(w.out, block);
        ASSERT_EQ(run.frames.size(), 3u);
        // PAT, PMT and both packets of the first PES; then one packet each.
        EXPECT_EQ(run.frames[0].dataLen, 4u * 188);
        EXPECT_EQ(run.frames[0].dataCrc, T::Crc32(w.out.data(), 4 * 188));
        EXPECT_EQ(run.frames[1].dataLen, 188u);
        EXPECT_EQ(run.frames[1].dataCrc, T::Crc32(w.out.data() + 4 * 188, 188));
    }
}

TEST(TsStreamTest, PendingSpanAboveFiveMiBIsDropped) {
    CapturedTsLog log;
    // One video PES that never ends: 6 MiB of continuation packets.
    TsWriter w = H264Program({H264Idr()});
    const TsBytes filler(184, 0x11);
    for (size_t i = 0; i < (6u << 20) / 184; ++i) w.Packet(kVideoPid, false, filler, 0, 184);
    const TsRun run = RunParser(w.out, 1 << 20, false);
    EXPECT_EQ(log.Count(2, "LogicData Length is more than 5M.\n"), 1);
    for (uint32_t r : run.results) EXPECT_EQ(r, 0u);
}

// ---- Unit layouts chosen from the data ----

// Each 188-byte packet of plain put into a unit of `unit` bytes, after `lead` bytes; the
// bytes around the packet are all `fill`.
TsBytes IntoUnits(const TsBytes& plain, size_t unit, size_t lead, uint8_t fill) {
    TsBytes out;
    for (size_t pos = 0; pos + 188 <= plain.size(); pos += 188) {
        out.insert(out.end(), lead, fill);
        out.insert(out.end(), plain.begin() + static_cast<long>(pos), plain.begin() + static_cast<long>(pos + 188));
        out.insert(out.end(), unit - 188 - lead, fill);
    }
    return out;
}

struct LayoutCase {
    const char* intent;
    size_t unit;
    size_t lead;
    uint8_t fill;
    bool shortStream;  // PAT, PMT and one audio packet only: fewer units than a run
};

const LayoutCase kLayoutCases[] = {
    {"192-byte units", 192, 4, 0x00, false},
    {"192-byte units whose time stamps are all sync bytes", 192, 4, 0x47, false},
    {"204-byte units", 204, 0, 0x00, false},
    {"204-byte units whose parity bytes are all sync bytes", 204, 0, 0x47, false},
    {"three 192-byte units: chosen at the end of input", 192, 4, 0x00, true},
    {"three 204-byte units: chosen at the end of input", 204, 0, 0x11, true},
};

class TsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TsLayoutTest, FramesAreThoseOfThePlainPackets) {
    const LayoutCase& c = GetParam();
    TsWriter w;
    if (c.shortStream) {
        w.Pat({{1, kPmtPid}});
        w.Pmt(kPmtPid, 1, {{0x0F, kAudioPid}});
        w.Pes(kAudioPid, BuildPes(0xC0, 90000, TsBytes(20, 1), true));
    } else {
        w = H264Program({H264Idr(), H264P(), H264P(), H264Idr(), H264P()});
        for (int i = 0; i < 4; ++i)
            w.Pes(kAudioPid, BuildPes(0xC0, 90000 + 1920 * static_cast<uint64_t>(i), TsBytes(20, static_cast<uint8_t>(i + 1)), true));
    }
    const TsRun plain = RunParser(w.out, w.out.size());
    ASSERT_FALSE(plain.frames.empty());
    const TsBytes units = IntoUnits(w.out, c.unit, c.lead, c.fill);
    for (size_t block : {units.size(), size_t{17}, size_t{1}}) {
        const TsRun run = RunParser(units, block);
        ASSERT_EQ(run.frames.size(), plain.frames.size()) << "blocks of " << block;
        for (size_t i = 0; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i].body, plain.frames[i].body) << "blocks of " << block << ", frame " << i;
            EXPECT_EQ(run.frames[i].timeStamp, plain.frames[i].timeStamp) << "blocks of " << block << ", frame " << i;
            EXPECT_EQ(run.frames[i].subType, plain.frames[i].subType) << "blocks of " << block << ", frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, TsLayoutTest, ::testing::ValuesIn(kLayoutCases), Testing::IntentName());

// ---- PSI sections with lengths that disagree ----

// PIDs of the channels created, from the "New CTsChnStream" log lines.
std::vector<int> CreatedPids(const CapturedTsLog& log) {
    std::vector<int> pids;
    for (const auto& r : log.records) {
        const size_t at = r.message.find("New CTsChnStream");
        int program = 0, pid = 0;
        if (at != std::string::npos &&
            std::sscanf(r.message.c_str() + at, "New CTsChnStream, Program %d, PID %d", &program, &pid) == 2)
            pids.push_back(pid);
    }
    return pids;
}

struct EsEntry {
    uint8_t streamType;
    uint16_t pid;
    uint16_t declaredInfoLength;
    size_t infoBytes;  // descriptor bytes actually written
};

struct PmtCase {
    const char* intent;
    int sectionLength;      // -1: the true length
    int programInfoLength;  // -1: the true length
    size_t programInfoBytes;
    std::vector<EsEntry> streams;
    std::vector<int> created;
};

// A PMT section for program 1 written field by field, lengths as the case declares them.
TsBytes PmtSection(const PmtCase& c) {
    TsBytes body;
    for (const EsEntry& e : c.streams) {
        body.insert(body.end(), {e.streamType, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid),
                                 static_cast<uint8_t>(0xF0 | (e.declaredInfoLength >> 8)),
                                 static_cast<uint8_t>(e.declaredInfoLength)});
        body.insert(body.end(), e.infoBytes, 0x0A);
    }
    const size_t trueLength = 9 + c.programInfoBytes + body.size() + 4;
    const size_t length = c.sectionLength >= 0 ? static_cast<size_t>(c.sectionLength) : trueLength;
    const size_t info = c.programInfoLength >= 0 ? static_cast<size_t>(c.programInfoLength) : c.programInfoBytes;
    TsBytes s = {0x02, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length), 0, 1, 0xC1, 0, 0,
                 0xE1, 0x00, static_cast<uint8_t>(0xF0 | (info >> 8)), static_cast<uint8_t>(info)};
    s.insert(s.end(), c.programInfoBytes, 0x0B);
    s.insert(s.end(), body.begin(), body.end());
    s.insert(s.end(), 4, 0);
    return s;
}

std::vector<EsEntry> AudioEntries(size_t n) {
    std::vector<EsEntry> entries;
    for (size_t i = 0; i < n; ++i) entries.push_back({0x0F, static_cast<uint16_t>(0x200 + i), 0, 0});
    return entries;
}

std::vector<int> AudioPids(size_t n) {
    std::vector<int> pids;
    for (size_t i = 0; i < n; ++i) pids.push_back(static_cast<int>(0x200 + i));
    return pids;
}

const EsEntry kVideo = {0x1B, kVideoPid, 0, 0};
const EsEntry kAudio = {0x0F, kAudioPid, 0, 0};

// The packet holds 183 section bytes after the pointer_field: 12 fixed, then 171 for the
// program descriptors and the stream loop (34 entries of 5 bytes and one byte more).
const PmtCase kPmtCases[] = {
    {"true lengths: both streams", -1, -1, 0, {kVideo, kAudio}, {kVideoPid, kAudioPid}},
    {"stream descriptors are stepped over", -1, -1, 8, {{0x1B, kVideoPid, 6, 6}, kAudio}, {kVideoPid, kAudioPid}},
    {"program info past the section: no streams", -1, 40, 0, {kVideo, kAudio}, {}},
    {"program info past the packet: no streams", -1, 0x3FF, 0, {kVideo, kAudio}, {}},
    {"stream descriptors past the loop: the entry counts, the loop ends", -1, -1, 0,
     {{0x1B, kVideoPid, 200, 0}, kAudio}, {kVideoPid}},
    {"section length cuts the second entry", 9 + 5 + 3 + 4, -1, 0, {kVideo, kAudio}, {kVideoPid}},
    {"section length shorter than the fixed part: no streams", 5, -1, 0, {kVideo, kAudio}, {}},
    {"section continued in the next packet: entries up to the packet end", -1, -1, 0, AudioEntries(40),
     AudioPids(34)},
};

class TsPmtLengthTest : public ::testing::TestWithParam<PmtCase> {};

TEST_P(TsPmtLengthTest, CreatesTheChannelsTheSectionHolds) {
    const PmtCase& c = GetParam();
    CapturedTsLog log;
    TsWriter w;
    w.Pat({{1, kPmtPid}});
    w.Section(kPmtPid, PmtSection(c));
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, TsBytes(20, 1), true));
    RunParser(w.out, w.out.size());
    EXPECT_EQ(CreatedPids(log), c.created);
}

INSTANTIATE_TEST_SUITE_P(Sections, TsPmtLengthTest, ::testing::ValuesIn(kPmtCases), Testing::IntentName());

// A PAT of n programs, program i on PMT PID 0x1000 + i, with the section length given.
TsBytes PatSection(size_t programs, int sectionLength = -1) {
    const size_t length = sectionLength >= 0 ? static_cast<size_t>(sectionLength) : 5 + 4 * programs + 4;
    TsBytes s = {0x00, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length), 0, 1, 0xC1, 0, 0};
    for (size_t i = 1; i <= programs; ++i) {
        const uint16_t pid = static_cast<uint16_t>(kPmtPid + i);
        s.insert(s.end(), {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i),
                           static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)});
    }
    s.insert(s.end(), 4, 0);
    return s;
}

struct PatCase {
    const char* intent;
    size_t programs;
    int sectionLength;
    size_t pmtOf;  // the program whose PMT follows
    bool created;
    uint8_t pointerField;  // stuffing bytes before the section
};

// 183 section bytes in the packet: 8 before the entries, so 43 whole entries fit.
const PatCase kPatCases[] = {
    {"program in the packet", 3, -1, 3, true, 0},
    {"last whole entry in the packet", 44, 188, 43, true, 0},
    {"entry cut by the packet end is not read", 44, 188, 44, false, 0},
    {"section length above one packet: the PAT is ignored", 44, 189, 1, false, 0},
    {"section length leaves out the last entry", 3, 5 + 8 + 4, 3, false, 0},
    {"pointer field steps over stuffing", 3, -1, 3, true, 20},
    {"pointer field leaves no room for the section head", 3, -1, 3, false, 181},
    {"pointer field past the packet", 3, -1, 3, false, 200},
};

class TsPatLengthTest : public ::testing::TestWithParam<PatCase> {};

TEST_P(TsPatLengthTest, NamesThePmtPidsTheSectionHolds) {
    const PatCase& c = GetParam();
    CapturedTsLog log;
    TsWriter w;
    TsBytes payload(1 + c.pointerField, 0xFF);
    payload[0] = c.pointerField;
    const TsBytes section = PatSection(c.programs, c.sectionLength);
    payload.insert(payload.end(), section.begin(), section.end());
    payload.resize(184, 0xFF);
    w.Packet(0, true, payload, 0, payload.size());
    w.Pmt(static_cast<uint16_t>(kPmtPid + c.pmtOf), static_cast<uint16_t>(c.pmtOf), {{0x0F, kAudioPid}});
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, TsBytes(20, 1), true));
    RunParser(w.out, w.out.size());
    EXPECT_EQ(CreatedPids(log), c.created ? std::vector<int>{kAudioPid} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Sections, TsPatLengthTest, ::testing::ValuesIn(kPatCases), Testing::IntentName());

// ---- PES headers cut by their packet ----

// One packet of the audio PID: unit start as given, the payload after adaptation stuffing.
void AudioPacket(TsWriter& w, bool unitStart, const TsBytes& payload) {
    w.Packet(kAudioPid, unitStart, payload, 0, payload.size());
}

struct PesStartCase {
    const char* intent;
    TsBytes startPayload;           // payload of a unit-start packet between two whole PES
    std::vector<TsBytes> expected;  // bodies of the audio frames
};

TsBytes LongHeaderPes() {
    TsBytes pes = BuildPes(0xC0, 91920, TsBytes(20, 2), false);
    pes[8] = 250;  // header data running past the packet
    return pes;
}

TsBytes Joined(const TsBytes& a, const TsBytes& b) {
    TsBytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

const TsBytes kFirstBody(20, 1);
const TsBytes kContinuation(30, 7);
const TsBytes kLastBody(20, 3);

// Each case: PES 1 (kFirstBody), the case's unit-start packet, a continuation packet
// (kContinuation), PES 3 (kLastBody).
const PesStartCase kPesStartCases[] = {
    {"header data past the packet: an empty start, the continuation collected", LongHeaderPes(),
     {kFirstBody, kContinuation, kLastBody}},
    {"fewer than twelve bytes: taken as continuation", TsBytes{0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x21, 0},
     {Joined(Joined(kFirstBody, TsBytes{0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x21, 0}), kContinuation), kLastBody}},
    {"no start code: taken as continuation", TsBytes(40, 0x55),
     {Joined(Joined(kFirstBody, TsBytes(40, 0x55)), kContinuation), kLastBody}},
    {"PTS cut by the packet: an empty start, the continuation collected",
     TsBytes{0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0},
     {kFirstBody, kContinuation, kLastBody}},
};

class TsPesStartTest : public ::testing::TestWithParam<PesStartCase> {};

TEST_P(TsPesStartTest, GivesTheFramesThePacketsHold) {
    const PesStartCase& c = GetParam();
    TsWriter w = H264Program({});
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, kFirstBody, true));
    AudioPacket(w, true, c.startPayload);
    AudioPacket(w, false, kContinuation);
    w.Pes(kAudioPid, BuildPes(0xC0, 93840, kLastBody, true));
    for (size_t block : {w.out.size(), size_t{17}}) {
        const TsRun run = RunParser(w.out, block);
        std::vector<TsBytes> bodies;
        for (const TsFrame& f : run.frames) bodies.push_back(f.body);
        EXPECT_EQ(bodies, c.expected) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, TsPesStartTest, ::testing::ValuesIn(kPesStartCases), Testing::IntentName());

// ---- AAC record fields from the ADTS header ----

struct AacRateCase {
    const char* intent;
    uint8_t index;  // sampling_frequency_index
    int32_t rate;
};

const AacRateCase kAacRateCases[] = {
    {"index 3 is 48 kHz", 3, 48000},
    {"index 11 is 8 kHz", 11, 8000},
    {"index 12 is 7350 Hz", 12, 7350},
    {"reserved index 13 keeps the 16 kHz default", 13, 16000},
};

class TsAacRateTest : public ::testing::TestWithParam<AacRateCase> {};

TEST_P(TsAacRateTest, SampleRateFromTheAdtsTable) {
    const AacRateCase& c = GetParam();
    // AAC LC, the case's index, channel_configuration 1.
    const TsBytes adts = {0xFF, 0xF1, static_cast<uint8_t>(0x40 | (c.index << 2)), 0x40, 0x02, 0x1F, 0xFC, 0x21, 0x00};
    TsWriter w = H264Program({});
    w.Pes(kAudioPid, BuildPes(0xC0, 90000, adts, true));
    const TsRun run = RunParser(w.out, w.out.size());
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0].samplesPerSec, c.rate);
    EXPECT_EQ(run.frames[0].channels, 1);
}

INSTANTIATE_TEST_SUITE_P(Indexes, TsAacRateTest, ::testing::ValuesIn(kAacRateCases), Testing::IntentName());

// ---- Channel ----

TEST(TsChannelTest, RateFromPtsRoundsToFramesPerSecond) {
    for (const auto& c : {std::pair<uint64_t, uint32_t>{3600, 25}, {3003, 30}, {1800, 50}}) {
        CTsChnStream channel(1, kVideoPid, 0);
        TsFrameSink sink;
        ASSERT_EQ(channel.Init(FRAME_TYPE_AUDIO, ENC_AUDIO_AAC, &sink), 0u);
        TsWriter w;
        w.Pes(kVideoPid, BuildPes(0xC0, 90000, TsBytes(10, 1), true));
        w.Pes(kVideoPid, BuildPes(0xC0, 90000 + c.first, TsBytes(10, 1), true));
        for (size_t pos = 0; pos < w.out.size(); pos += 188)
            EXPECT_EQ(channel.InputPacket(kVideoPid, w.out.data() + pos, 188, SPTime{}), 0u);
        EXPECT_EQ(channel.GetRateFromPTS(), c.second) << "PTS step " << c.first;
    }
}

TEST(TsChannelTest, RejectsForeignPacketsAndOtherLengths) {
    CTsChnStream channel(1, kVideoPid, 0);
    TsFrameSink sink;
    ASSERT_EQ(channel.Init(FRAME_TYPE_VIDEO, ENC_VIDEO_H264, &sink), 0u);
    TsWriter w;
    w.Pes(kAudioPid, BuildPes(0xE0, 90000, H264Idr()));
    EXPECT_EQ(channel.InputPacket(kAudioPid, w.out.data(), 188, SPTime{}), 0u + ERR_NULL_PARAM);
    EXPECT_EQ(channel.InputPacket(kVideoPid, w.out.data(), 187, SPTime{}), 0u + ERR_NULL_PARAM);
    EXPECT_EQ(channel.InputPacket(kVideoPid, nullptr, 188, SPTime{}), 0u + ERR_NULL_PARAM);
}

TEST(TsStreamTest, EncodeTypeTable) {
    struct Row {
        uint32_t streamType;
        bool accepted;
        uint32_t frameType;
        uint32_t encodeType;
    };
    const Row rows[] = {
        {0x02, true, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG2}, {0x03, true, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},
        {0x04, true, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},  {0x0F, true, FRAME_TYPE_AUDIO, ENC_AUDIO_AAC},
        {0x10, true, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG4}, {0x1B, true, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},
        {0x20, true, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},  {0x21, true, FRAME_TYPE_VIDEO, 6},
        {0x24, true, FRAME_TYPE_VIDEO, ENC_VIDEO_H265},  {0x90, true, FRAME_TYPE_AUDIO, ENC_AUDIO_G711A},
        {0x91, true, FRAME_TYPE_AUDIO, ENC_AUDIO_G711U}, {0x92, true, FRAME_TYPE_AUDIO, ENC_AUDIO_G722_1},
        {0x81, true, FRAME_TYPE_AUDIO, 0},               {0x06, false, 0, 0},
        {0xFF, false, 0, 0},
    };
    for (const Row& row : rows) {
        uint32_t frameType = 0, encodeType = 0;
        EXPECT_EQ(CTSStream::GetEncodeType(row.streamType, frameType, encodeType), row.accepted) << row.streamType;
        if (!row.accepted) continue;
        EXPECT_EQ(frameType, row.frameType) << row.streamType;
        EXPECT_EQ(encodeType, row.encodeType) << row.streamType;
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
