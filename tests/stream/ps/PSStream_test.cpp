#include "stream/ps/PSStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "StreamParser.h"
#include "es/H26xStreams.h"
#include "stream/ps/PsTestSupport.h"
#include "support/TsTestSupport.h"
#include "support/CaseName.h"
#include "support/PsBuilder.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace T = ::Quolex::Testing;
using ::Quolex::Testing::CapturedTsLog;
using ::Quolex::Testing::MapEntry;
using ::Quolex::Testing::ProbeStream;
using ::Quolex::Testing::PsBytes;
using ::Quolex::Testing::PsWriter;
using ::Quolex::Testing::TsFrame;
using ::Quolex::Testing::TsFrameSink;
using namespace PsTesting;

// ---- Real program streams through the exported functions ----

std::vector<TsFrame> Drain(SP_HANDLE handle) {
    std::vector<TsFrame> frames;
    SP_FRAME_INFO info;
    while (SP_GetOneFrame(handle, &info) == SP_SUCCESS) frames.push_back(T::CopyTsFrame(info));
    return frames;
}

// The whole stream in blocks of blockSize, then the end of input.
std::vector<TsFrame> ParseThroughApi(std::vector<uint8_t> stream, size_t blockSize, uint32_t type) {
    const SP_HANDLE handle = type != 0 ? SP_CreateStreamParserEx(type, 0) : SP_CreateStreamParser(0);
    EXPECT_NE(handle, 0u);
    std::vector<TsFrame> frames;
    for (size_t pos = 0; pos < stream.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, stream.size() - pos);
        const uint32_t result = SP_ParseData(handle, stream.data() + pos, static_cast<uint32_t>(n));
        EXPECT_TRUE(result == 0u || (type == 0 && result == 15u)) << "at " << pos << ": " << result;
        for (TsFrame& f : Drain(handle)) frames.push_back(std::move(f));
    }
    EXPECT_EQ(SP_FlushBuffer(handle), 0u);
    for (TsFrame& f : Drain(handle)) frames.push_back(std::move(f));
    SP_Destroy(handle);
    return frames;
}

const ProbeStream* Find(const std::vector<ProbeStream>& streams, bool video) {
    for (const ProbeStream& s : streams)
        if (s.video == video) return &s;
    return nullptr;
}

// One frame per picture, whatever the PES boundaries (ffmpeg cuts its packets every 2 KiB, in
// the middle of pictures, and puts several small pictures in one): the frames are ffprobe's
// parsed pictures in order, with their bytes, key flags and sizes. A picture that begins a
// packet (its position is known) has that packet's PTS as its time stamp.
// ffprobe's H.265 parser leaves the zero_byte of a four-byte start code at the end of the
// picture before; ours keeps it with its unit (Annex B), as the encoder wrote the access units:
// with zeroByteShifted each picture but the first is one byte shorter and the one before one
// byte longer, and only the sizes are compared.
void ExpectVideoMatches(const std::vector<TsFrame>& ours, const ProbeStream& pictures, int32_t width,
                        int32_t height, bool zeroByteShifted) {
    ASSERT_EQ(ours.size(), pictures.packets.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const TsFrame& f = ours[i];
        const T::ProbePacket& p = pictures.packets[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        if (zeroByteShifted) {
            const size_t shift = (i > 0 ? 1 : 0);
            EXPECT_EQ(f.body.size() + (i + 1 < ours.size() ? 1 : 0), p.size + shift);
        } else {
            EXPECT_EQ(f.body.size(), p.size);
            EXPECT_EQ(T::Crc32(f.body.data(), f.body.size()), p.crc);
        }
        EXPECT_EQ(f.subType == SUB_TYPE_I, p.key);
        EXPECT_NE(f.subType, SUB_TYPE_UNKNOWN);
        EXPECT_EQ(f.width, width);
        EXPECT_EQ(f.height, height);
        if (p.pos >= 0 && p.pts >= 0) {
            EXPECT_EQ(f.timeStamp, static_cast<uint32_t>(p.pts / 90));
        }
        EXPECT_EQ(f.seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(f.valid, 0u);
    }
}

// Audio PES packets are frames of their own.
void ExpectAudioMatches(const std::vector<TsFrame>& ours, const ProbeStream& pes) {
    ASSERT_EQ(ours.size(), pes.packets.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const T::ProbePacket& p = pes.packets[i];
        SCOPED_TRACE("audio " + std::to_string(i));
        EXPECT_EQ(ours[i].timeStamp, p.pts < 0 ? 0u : static_cast<uint32_t>(p.pts / 90));
        EXPECT_EQ(ours[i].body.size(), p.size);
        EXPECT_EQ(T::Crc32(ours[i].body.data(), ours[i].body.size()), p.crc);
        EXPECT_EQ(ours[i].seq, static_cast<int32_t>(i + 1));
    }
}

struct FixtureCase {
    const char* name;
    const char* extension;
    uint32_t videoEncode;
    int32_t width;
    int32_t height;
    uint32_t audioEncode;  // 0: the audio travels in private stream 1 and gives no frames
    int32_t sampleRate;
    int32_t channels;
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c) { return out << c.name; }

// The first two carry a map inserted by the fixture script; the others are exactly as ffmpeg
// wrote them (MPEG-1 system packs for -f mpeg).
constexpr FixtureCase kFixtures[] = {
    {"mpeg2_mp2", ".mpg", ENC_VIDEO_MPEG2, 176, 144, ENC_AUDIO_MPEG, 48000, 1},
    {"h264_ac3", ".mpg", ENC_VIDEO_H264, 320, 240, 0, 0, 0},
    {"mpeg2_mp2_nomap", ".mpg", ENC_VIDEO_MPEG2, 176, 144, ENC_AUDIO_MPEG, 48000, 1},
    {"h264_mp2_nomap", ".mpg", ENC_VIDEO_H264, 176, 144, ENC_AUDIO_MPEG, 48000, 1},
    {"h265_mp2_nomap", ".mpg", ENC_VIDEO_H265, 176, 144, ENC_AUDIO_MPEG, 48000, 1},
    {"mpeg2_ac3_nomap", ".vob", ENC_VIDEO_MPEG2, 176, 144, 0, 0, 0},
};

constexpr size_t kBlockSizes[] = {65536, 17, 1, 4096, size_t{1} << 30};

class PsFixtureTest : public ::testing::TestWithParam<std::tuple<FixtureCase, size_t>> {};

TEST_P(PsFixtureTest, FramesMatchProbePacketList) {
    const FixtureCase& c = std::get<0>(GetParam());
    const size_t blockSize = std::get<1>(GetParam());
    const std::vector<uint8_t> stream = T::ReadTsFixture(std::string(c.name) + c.extension, "ps");
    ASSERT_FALSE(stream.empty());
    const std::vector<TsFrame> frames = ParseThroughApi(stream, blockSize, SP_STREAM_TYPE_PS);
    const std::vector<ProbeStream> pes = T::ReadProbeList(c.name, "ps", "packets");
    const std::vector<ProbeStream> pictures = T::ReadProbeList(c.name, "ps", "pictures");
    ASSERT_NE(Find(pes, true), nullptr);
    ASSERT_NE(Find(pictures, true), nullptr);

    const std::vector<TsFrame> video = OfType(frames, FRAME_TYPE_VIDEO);
    const std::vector<TsFrame> audio = OfType(frames, FRAME_TYPE_AUDIO);
    EXPECT_EQ(video.size() + audio.size(), frames.size());
    ExpectVideoMatches(video, *Find(pictures, true), c.width, c.height, c.videoEncode == ENC_VIDEO_H265);
    for (const TsFrame& f : video) {
        EXPECT_EQ(f.streamType, STREAM_TYPE_PS);
        EXPECT_EQ(f.encodeType, c.videoEncode);
        EXPECT_GE(f.frameRate, 1);
    }
    // The whole-frame span covers the packs since the previous frame (a picture completed in
    // the pack of the frame before has none of its own).
    EXPECT_TRUE(std::any_of(video.begin(), video.end(), [](const TsFrame& f) { return f.dataLen > 0; }));
    if (c.audioEncode == 0) {
        EXPECT_TRUE(audio.empty());
    } else {
        ASSERT_NE(Find(pes, false), nullptr);
        ExpectAudioMatches(audio, *Find(pes, false));
        for (const TsFrame& f : audio) {
            EXPECT_EQ(f.streamType, STREAM_TYPE_PS);
            EXPECT_EQ(f.encodeType, c.audioEncode);
            EXPECT_EQ(f.samplesPerSec, c.sampleRate);
            EXPECT_EQ(f.channels, c.channels);
        }
    }
    if (blockSize != kBlockSizes[0]) {
        const std::vector<TsFrame> reference = ParseThroughApi(stream, kBlockSizes[0], SP_STREAM_TYPE_PS);
        EXPECT_TRUE(frames == reference) << "blocks of " << blockSize << " give other frames than one large block";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PsFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(kFixtures), ::testing::ValuesIn(kBlockSizes)),
                         [](const auto& info) {
                             const size_t block = std::get<1>(info.param);
                             return Testing::CaseName(std::get<0>(info.param).name) + "_" +
                                    (block == kBlockSizes[4] ? std::string("Whole") : std::to_string(block));
                         });

TEST(PsFixtureTest, DetectedStreamGivesTheSameFrames) {
    const std::vector<uint8_t> stream = T::ReadTsFixture("mpeg2_mp2.mpg", "ps");
    const std::vector<TsFrame> detected = ParseThroughApi(stream, 65536, 0);
    EXPECT_FALSE(detected.empty());
    EXPECT_TRUE(detected == ParseThroughApi(stream, 65536, SP_STREAM_TYPE_PS));
}

// ---- Synthetic program streams through the parser ----

// H.264 with three B frames between references, picture-aligned PES packets and a map
// (GStreamer's muxer): every video frame reports the 25 fps of the stream's VUI timing, and
// the presentation time stamps are ffprobe's.
TEST(PsFrameRateTest, BFramesEveryVideoFrameReportsTheStreamRate) {
    const T::ProbeVideoFrames probe = T::ReadProbeVideoFrames("h264_bframes_25", "ps");
    ASSERT_FALSE(probe.pts.empty());
    const std::vector<uint8_t> stream = T::ReadTsFixture("h264_bframes_25.mpg", "ps");
    for (size_t blockSize : {size_t{65536}, size_t{17}}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        std::vector<uint32_t> ours, theirs;
        for (const TsFrame& f : ParseThroughApi(stream, blockSize, SP_STREAM_TYPE_PS)) {
            if (f.frameType != FRAME_TYPE_VIDEO) continue;
            EXPECT_EQ(f.frameRate, 25) << "frame " << f.seq;
            ours.push_back(f.timeStamp);
        }
        for (int64_t pts : probe.pts) theirs.push_back(static_cast<uint32_t>(pts / 90));
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
}

// MPEG-2 at 30000/1001 fps as ffmpeg's vob muxer writes it: small pictures share a packet,
// and a picture that begins after the packet's PTS went to an earlier one is placed one frame
// period (33 ms at the stated 30 fps) after the frame before, not at the same time.
TEST(PsFrameRateTest, NtscPictureWithoutItsOwnPtsFollowsTheFrameBefore) {
    const std::vector<ProbeStream> pictures = T::ReadProbeList("mpeg2_ntsc_nomap", "ps", "pictures");
    ASSERT_NE(Find(pictures, true), nullptr);
    const std::vector<T::ProbePacket>& probe = Find(pictures, true)->packets;
    const std::vector<uint8_t> stream = T::ReadTsFixture("mpeg2_ntsc_nomap.vob", "ps");
    const std::vector<TsFrame> video = OfType(ParseThroughApi(stream, 65536, SP_STREAM_TYPE_PS), FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), probe.size());
    bool sawPictureWithoutPts = false;
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(video[i].frameRate, 30);
        if (i == 0 || probe[i].pts >= 0) continue;
        sawPictureWithoutPts = true;
        EXPECT_EQ(video[i].timeStamp, video[i - 1].timeStamp + 1000 / 30);
    }
    EXPECT_TRUE(sawPictureWithoutPts);
}

TEST(PsStreamTest, H264PicturesAndAudioWithTheirTimeStampsAndCounters) {
    const PsWriter w = H264Stream({H264Idr(), H264P(), H264P()}, kH264Map, {}, true);
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> video = OfType(run.frames, FRAME_TYPE_VIDEO);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(video.size(), 3u);
    ASSERT_EQ(audio.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(video[i].seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(video[i].timeStamp, (kPts0 + 3600 * i) / 90);
        EXPECT_EQ(video[i].encodeType, ENC_VIDEO_H264);
        EXPECT_EQ(video[i].width, 352);
        EXPECT_EQ(video[i].height, 288);
        EXPECT_EQ(audio[i].seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(audio[i].timeStamp, (kPts0 + 3600 * i) / 90);
        EXPECT_EQ(audio[i].encodeType, ENC_AUDIO_G711A);
        EXPECT_EQ(audio[i].samplesPerSec, 8000);
        EXPECT_EQ(audio[i].body, kAudioPayload);
    }
    EXPECT_EQ(video[0].subType, SUB_TYPE_I);
    EXPECT_EQ(video[1].subType, SUB_TYPE_P);
    EXPECT_EQ(video[0].body, H264Idr());
}

TEST(PsStreamTest, SlicesOfOnePictureInSeveralPesAreOneFrame) {
    const PsBytes more = T::BuildH264Slice({5, 40, 7});
    PsWriter w;
    w.Pack().Map(kH264Map).Pes(0xE0, kPts0, H264Idr()).Pack().Pes(0xE0, kPts0, more).Pes(0xE0, kPts0, more);
    w.Pack().Pes(0xE0, kPts0 + 3600, H264P());
    const PsRun run = RunParser(w.out, 100);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].body, T::Concat({H264Idr(), more, more}));
    EXPECT_EQ(run.frames[0].subType, SUB_TYPE_I);
}

// Two field pictures in separate PES packets make one frame; a lone field before new
// parameter sets goes out alone, marked.
TEST(PsStreamTest, FieldPicturesArePaired) {
    T::H264Sps sps;
    sps.frameMbsOnly = 0;
    sps.heightInMapUnits = 9;
    const auto field = [](T::Field which) {
        T::H264Slice s{5, 0, 7};
        s.interlacedSps = true;
        s.field = which;
        return T::BuildH264Slice(s);
    };
    const PsBytes headers = T::Concat({T::BuildH264Sps(sps), T::BuildH264Pps()});
    PsWriter w;
    w.Pack().Map(kH264Map);
    w.Pack().Pes(0xE0, kPts0, T::Concat({headers, field(T::Field::Top)}));
    w.Pack().Pes(0xE0, kPts0 + 1800, field(T::Field::Bottom));
    w.Pack().Pes(0xE0, kPts0 + 3600, T::Concat({headers, field(T::Field::Top)}));
    w.Pack().Pes(0xE0, kPts0 + 7200, T::Concat({headers, field(T::Field::Frame)}));
    const PsRun run = RunParser(w.out);
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.frames[0].picStructure, PIC_FRAME);
    EXPECT_EQ(run.frames[0].height, 288);
    EXPECT_EQ(run.frames[0].valid, 0u);
    EXPECT_EQ(run.frames[1].valid, kValidSingleField);
    EXPECT_EQ(run.frames[1].picStructure, PIC_TOP_FIELD);
    EXPECT_EQ(run.frames[2].valid, 0u);
}

TEST(PsStreamTest, MapChangingH264ToH265ParsesTheNextPictureAsH265) {
    const std::vector<T::AccessUnit> h264 = T::ReadAccessUnits("h264_cif_b.264");
    const std::vector<T::AccessUnit> h265 = T::ReadAccessUnits("h265_360p_cw.265");
    ASSERT_GE(h264.size(), 2u);
    ASSERT_GE(h265.size(), 2u);
    CapturedTsLog log;
    PsWriter w;
    w.Pack().Map(kH264Map);
    w.PackedPes(0xE0, kPts0, h264[0].data).PackedPes(0xE0, kPts0 + 3600, h264[1].data);
    w.Pack().Map({{0x24, 0xE0, {}}});
    w.PackedPes(0xE0, kPts0 + 7200, h265[0].data).PackedPes(0xE0, kPts0 + 10800, h265[1].data);
    const PsRun run = RunParser(w.out);
    EXPECT_EQ(log.Count(4, "PS MAP: stream type changed, old value:27, new value:36.\n"), 1);
    ASSERT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(run.frames[0].encodeType, ENC_VIDEO_H264);
    EXPECT_EQ(run.frames[0].width, 352);
    EXPECT_EQ(run.frames[2].encodeType, ENC_VIDEO_H265);
    EXPECT_EQ(run.frames[2].subType, SUB_TYPE_I);
    EXPECT_EQ(run.frames[2].width, 640);
    EXPECT_EQ(run.frames[2].height, 360);
    EXPECT_EQ(run.frames[2].body, h265[0].data);
}

TEST(PsStreamTest, DropFramesBeforeIHoldsBackAudioAndVideoUntilTheFirstIFrame) {
    const PsWriter w = H264Stream({H264P(), H264P(), H264Idr(), H264P()}, kH264Map, {}, true);
    for (const bool drop : {false, true}) {
        CPSStream parser;
        EXPECT_TRUE(parser.SetParam("drop_frames_before_i", drop ? 1 : 0));
        const PsRun run = RunParser(parser, w.out, 1 << 20);
        const std::vector<TsFrame> video = OfType(run.frames, FRAME_TYPE_VIDEO);
        const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
        if (!drop) {
            EXPECT_EQ(video.size(), 4u);
            EXPECT_EQ(audio.size(), 4u);
            continue;
        }
        // The I frame is complete when the fourth picture's PES arrives, after the third
        // audio packet: only the fourth audio packet follows it.
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(video[0].subType, SUB_TYPE_I);
        EXPECT_EQ(video[0].seq, 1);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].timeStamp, (kPts0 + 3 * 3600) / 90);
        EXPECT_EQ(audio[0].seq, 1);
    }
}

TEST(PsStreamTest, SetParamNames) {
    CPSStream parser;
    EXPECT_TRUE(parser.SetParam("drop_frames_before_i", 1));
    EXPECT_TRUE(parser.SetParam("auto_detect_video_encode_type", 1));
    EXPECT_FALSE(parser.SetParam("drop_frames_before_ps_map", 1));
    EXPECT_FALSE(parser.SetParam("rtp_payload_type", 1));
    EXPECT_FALSE(parser.SetParam(nullptr, 1));
}

TEST(PsStreamTest, AutoDetectKeepsTheMapFromSettingTheVideoCoding) {
    const PsWriter w = H264Stream({H264Idr(), H264P()}, kH264Map);
    CPSStream parser;
    parser.SetParam("auto_detect_video_encode_type", 1);
    const PsRun run = RunParser(parser, w.out, 1 << 20);
    // Nothing cuts the payloads into pictures: the end of input gives them as one frame.
    const std::vector<TsFrame> video = OfType(run.frames, FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].encodeType, 0u);
    EXPECT_EQ(video[0].body, T::Concat({H264Idr(), H264P()}));
    EXPECT_EQ(parser.GetVideoEncodeType(), 0u);
}

// ---- Packs, units and damage ----

// A pack cut by a block boundary is delivered once, and the part scanned before is not
// scanned again: the damaged PES inside it is reported exactly once for every block size.
TEST(PsStreamTest, SplitPackIsDeliveredOnceAndNotRescanned) {
    PsWriter w;
    w.Pack().Map(kH264Map).Pes(0xE0, kPts0, H264Idr());
    PsBytes damaged = T::BuildPes(0xC0, kPts0, kAudioPayload, true);
    damaged[5] = static_cast<uint8_t>(damaged[5] - 2);  // the length ends two bytes early
    w.Pack().Append(damaged).Pes(0xC0, kPts0 + 3600, kAudioPayload).Pes(0xE0, kPts0 + 3600, H264P());
    std::vector<TsFrame> reference;
    for (const size_t block : {size_t{1} << 20, size_t{1}, size_t{7}, size_t{64}}) {
        CapturedTsLog log;
        const PsRun run = RunParser(w.out, block);
        EXPECT_EQ(log.Count(2, "After PES(or System header) is not a Valid ID, MAYBE some wrong in data.\n"), 1)
            << "blocks of " << block;
        if (reference.empty())
            reference = run.frames;
        else
            EXPECT_TRUE(run.frames == reference) << "blocks of " << block;
        for (const uint32_t r : run.results) EXPECT_EQ(r, 0u);
    }
    // Resynchronised six bytes into the damaged packet, the walk still finds the audio
    // packet after it and both pictures.
    EXPECT_EQ(OfType(reference, FRAME_TYPE_VIDEO).size(), 2u);
    EXPECT_GE(OfType(reference, FRAME_TYPE_AUDIO).size(), 1u);
}

TEST(PsStreamTest, PackHeaderFollowedByGarbageIsLogged) {
    CapturedTsLog log;
    PsWriter w;
    w.Pack().Append({0x11, 0x22, 0x33, 0x44}).Map(kH264Map).Pes(0xE0, kPts0, H264Idr()).Pack(3);
    w.Pes(0xE0, kPts0 + 3600, H264P());
    const PsRun run = RunParser(w.out);
    EXPECT_EQ(log.Count(2, "After PS Header is not a Valid ID, MAYBE some wrong in data.\n"), 1);
    EXPECT_EQ(run.frames.size(), 2u) << "stuffing bytes are skipped";
}

TEST(PsStreamTest, DamagedVideoPesMarksTheNextFrame) {
    PsWriter w;
    w.Pack().Map(kH264Map).Pes(0xE0, kPts0, H264Idr());
    // A PES whose header data runs past its packet.
    PsBytes bad = T::BuildPes(0xE0, kPts0 + 3600, H264P(), true);
    bad[8] = 0xF0;
    w.Pack().Append(bad).Pack().Pes(0xE0, kPts0 + 7200, H264P());
    const PsRun run = RunParser(w.out);
    ASSERT_GE(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].valid, kValidDamagedPes);
    EXPECT_EQ(run.frames.back().valid, 0u);
}

// Hostile shapes that would otherwise hold data without bound: one pack that never ends,
// and packs whose frame never completes (video without a map is never cut into pictures).
struct HeldDataCase {
    const char* intent;
    bool packHeaderEachTime;
    uint8_t streamId;
    size_t minFramesBeforeEnd;
};

TEST(PsStreamTest, DataHeldForAnUnfinishedPackOrFrameIsBounded) {
    for (const HeldDataCase c : {HeldDataCase{"one endless pack", false, 0xC0, 80},
                                 HeldDataCase{"frames that never complete", true, 0xE0, 0}}) {
        PsWriter w;
        w.Pack();
        const PsBytes payload(60000, 0x11);
        for (int i = 0; i < 200; ++i) {
            if (c.packHeaderEachTime) w.Pack();
            w.Pes(c.streamId, kPts0 + 3600 * static_cast<uint64_t>(i), payload);
        }
        CLogicData data;
        ASSERT_EQ(data.Reserve(), 0u);
        CPSStream parser;
        TsFrameSink sink;
        const size_t block = 1 << 20;
        uint32_t mostKept = 0;
        for (size_t pos = 0; pos < w.out.size(); pos += block) {
            const size_t n = std::min(block, w.out.size() - pos);
            ASSERT_EQ(data.SetData(w.out.data() + pos, static_cast<uint32_t>(n)), 0u);
            EXPECT_EQ(parser.ParseData(data, &sink), 0u);
            mostKept = std::max(mostKept, data.NextKeptSize());
        }
        EXPECT_LE(mostKept, uint32_t{0x500000} + (1u << 20)) << c.intent;
        EXPECT_GE(sink.frames.size(), c.minFramesBeforeEnd) << c.intent;
    }
}

// A stream whose last unit is cut by the end of input: the cut unit's length is only read,
// never followed past the data, and every frame before it comes out as without it, for
// every block size.
struct TruncatedTailCase {
    const char* intent;
    std::function<PsBytes()> tail;
};

PsBytes PackBytes(uint8_t stuffing = 0) {
    PsWriter w;
    w.Pack(stuffing);
    return w.out;
}

PsBytes CutTo(PsBytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const TruncatedTailCase kTruncatedTails[] = {
    {"pack header cut before its stuffing length", [] { return CutTo(PackBytes(), 10); }},
    {"pack header cut just before the stuffing length byte", [] { return CutTo(PackBytes(), 13); }},
    {"pack stuffing running past the end", [] { return CutTo(PackBytes(7), 16); }},
    {"system header length past the end",
     [] {
         PsWriter w;
         w.Pack().SystemHeader();
         return CutTo(w.out, w.out.size() - 5);
     }},
    {"system header cut inside its length field",
     [] { return T::Concat({PackBytes(), {0x00, 0x00, 0x01, 0xBB, 0x00}}); }},
    {"map length past the end",
     [] {
         PsWriter w;
         w.Pack().Map(kH264Map);
         return CutTo(w.out, w.out.size() - 3);
     }},
    {"video PES length past the end",
     [] {
         PsWriter w;
         w.Pack().Pes(0xE0, kPts0 + 3 * 3600, H264P());
         return CutTo(w.out, w.out.size() - 7);
     }},
    {"audio PES cut inside its header",
     [] { return T::Concat({PackBytes(), {0x00, 0x00, 0x01, 0xC0, 0x00, 0x20, 0x80}}); }},
};

std::ostream& operator<<(std::ostream& out, const TruncatedTailCase& c) { return out << c.intent; }

// What the tail must not change: kinds, order, counters, time stamps and bodies.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int32_t, PsBytes>> Essentials(const std::vector<TsFrame>& frames) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int32_t, PsBytes>> out;
    for (const TsFrame& f : frames) out.emplace_back(f.frameType, f.subType, f.timeStamp, f.seq, f.body);
    return out;
}

class PsTruncatedTailTest : public ::testing::TestWithParam<TruncatedTailCase> {};

TEST_P(PsTruncatedTailTest, FramesBeforeTheCutUnitAreUnchanged) {
    const PsWriter base = H264Stream({H264Idr(), H264P(), H264P()}, kH264Map, {}, true);
    const auto expected = Essentials(RunParser(base.out).frames);
    ASSERT_EQ(expected.size(), 6u);
    const PsBytes stream = T::Concat({base.out, GetParam().tail()});
    for (const size_t block : {size_t{1} << 20, size_t{17}, size_t{1}}) {
        const PsRun run = RunParser(stream, block);
        EXPECT_TRUE(Essentials(run.frames) == expected) << "blocks of " << block;
        for (const uint32_t r : run.results) EXPECT_EQ(r, 0u) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, PsTruncatedTailTest, ::testing::ValuesIn(kTruncatedTails),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST(PsStreamTest, PrivateStreamOneGivesNoFrames) {
    PsWriter w;
    w.Pack().Map(kH264Map).Pes(0xBD, kPts0, {0x80, 1, 0, 1, 0x0B, 0x77}).Pes(0xBE, 0, {0xFF, 0xFF}, false, false);
    const PsRun run = RunParser(w.out);
    EXPECT_TRUE(run.frames.empty());
}

TEST(PsStreamTest, FlushDeliversTheLastPacksAudioAndTheLastPicture) {
    const PsWriter w = H264Stream({H264Idr(), H264P()}, kH264Map, {}, true);
    CPSStream parser;
    const PsRun held = RunParser(parser, w.out, 1 << 20, false);
    // Without the end of input the last pack waits, and with it the P picture that would
    // complete the I frame.
    EXPECT_EQ(OfType(held.frames, FRAME_TYPE_VIDEO).size(), 0u);
    EXPECT_EQ(OfType(held.frames, FRAME_TYPE_AUDIO).size(), 1u);
    const PsRun all = RunParser(w.out);
    EXPECT_EQ(OfType(all.frames, FRAME_TYPE_VIDEO).size(), 2u);
    EXPECT_EQ(OfType(all.frames, FRAME_TYPE_AUDIO).size(), 2u);
}

// Records kept without copying their bytes, as a caller that has not taken its frames yet.
class RecordSink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        records.push_back(*frame);
        return 0;
    }
    std::vector<FrameInfo> records;
};

TEST(PsStreamTest, EndOfInputKeepsTheBodiesOfTheLastCallsFrames) {
    const PsWriter w = H264Stream({H264Idr(), H264P(), H264P()}, kH264Map);
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    CPSStream parser;
    RecordSink sink;
    PsBytes copy = w.out;
    ASSERT_EQ(data.SetData(copy.data(), static_cast<uint32_t>(copy.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    ASSERT_EQ(sink.records.size(), 1u);
    ASSERT_EQ(parser.FlushBuffer(data, &sink), 0u);
    ASSERT_EQ(sink.records.size(), 3u);
    const FrameInfo& first = sink.records[0];
    const PsBytes expected = H264Idr();
    ASSERT_EQ(first.nFrameBodyLen, expected.size());
    EXPECT_EQ(PsBytes(first.pFrameBody, first.pFrameBody + first.nFrameBodyLen), expected);
}

// In one call the I frame's whole-frame span runs from the first pack to the end of the pack
// whose walk completed it; the last picture, completed by the end of input, covers the last
// pack.
TEST(PsStreamTest, WholeFrameCoversThePacksSinceThePreviousFrame) {
    PsWriter w;
    w.Pack().Map(kH264Map).Pack().Pes(0xE0, kPts0, H264Idr());
    w.Pack().Pes(0xE0, kPts0 + 3600, H264P());
    const size_t third = w.out.size();
    w.Pack();
    const PsRun run = RunParser(w.out, 1 << 20);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].dataLen, third);
    EXPECT_EQ(run.frames[0].dataCrc, T::Crc32(w.out.data(), third));
    EXPECT_EQ(run.frames[1].dataLen, 14u);
    for (const TsFrame& f : RunParser(w.out, 5).frames) EXPECT_GT(f.dataLen, 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
