/*
 * Tests the program-stream parser in two ways. Recorded fixture files go through the exported C
 * functions in blocks of several sizes, and their frames are matched against probe lists of PES
 * packets and pictures; small blocks must give exactly the frames of one large block. Synthetic
 * streams built with PsWriter drive CPSStream and CHikPsStream directly through RunParser, which
 * fills one CLogicData block by block, hands each block to ParseData with a TsFrameSink, and then
 * flushes. The cases cover time stamps and counters, map changes, HIK and KXES descriptors, audio
 * parameters, wall-clock advance, damaged data and the HIK media header.
 */
#include "stream/PSStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "es/H26xStreams.h"
#include "stream/HikPsStream.h"
#include "stream/TsTestSupport.h"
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

// ---- Real program streams through the exported functions ----

std::vector<TsFrame> Drain(SP_HANDLE handle) {
    // Takes frames until SP_GetOneFrame returns anything other than SP_SUCCESS, copying each one
    // into an owned TsFrame.
    std::vector<TsFrame> frames;
    SP_FRAME_INFO info;
    while (SP_GetOneFrame(handle, &info) == SP_SUCCESS) frames.push_back(T::CopyTsFrame(info));
    return frames;
}

// The whole stream in blocks of blockSize, then the end of input.
std::vector<TsFrame> ParseThroughApi(std::vector<uint8_t> stream, size_t blockSize, uint32_t type) {
    // A nonzero type fixes the stream type; 0 lets the parser detect it.
    const SP_HANDLE handle = type != 0 ? SP_CreateStreamParserEx(type, 0) : SP_CreateStreamParser(0);
    EXPECT_NE(handle, 0u);
    std::vector<TsFrame> frames;
    // The last block may be shorter: with 17-byte blocks a 100-byte stream gives five blocks of 17
    // and one of 15.
    for (size_t pos = 0; pos < stream.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, stream.size() - pos);
        const uint32_t result = SP_ParseData(handle, stream.data() + pos, static_cast<uint32_t>(n));
        // Every block must return 0; only when the type is detected is 15 also accepted.
        EXPECT_TRUE(result == 0u || (type == 0 && result == 15u)) << "at " << pos << ": " << result;
        // Frames are drained after each block, so each one is taken in the call that completed it.
        for (TsFrame& f : Drain(handle)) frames.push_back(std::move(f));
    }
    // The end of input releases what the parser still holds, and that is drained as well.
    EXPECT_EQ(SP_FlushBuffer(handle), 0u);
    for (TsFrame& f : Drain(handle)) frames.push_back(std::move(f));
    SP_Destroy(handle);
    return frames;
}

std::vector<TsFrame> OfType(const std::vector<TsFrame>& frames, uint32_t frameType) {
    std::vector<TsFrame> out;
    for (const TsFrame& f : frames)
        if (f.frameType == frameType) out.push_back(f);
    return out;
}

// Returns the first probe stream of the requested kind, or nullptr when there is none.
const ProbeStream* Find(const std::vector<ProbeStream>& streams, bool video) {
    for (const ProbeStream& s : streams)
        if (s.video == video) return &s;
    return nullptr;
}

// True when an MPEG-2 slice start code (00 00 01 01..AF) lies in body[0, end).
bool SliceBefore(const std::vector<uint8_t>& body, size_t end) {
    // The bound i + 3 < body.size() keeps the four-byte read in range, and only start codes that
    // begin before end count.
    for (size_t i = 0; i + 3 < body.size() && i < end; ++i)
        if (body[i] == 0 && body[i + 1] == 0 && body[i + 2] == 1 && body[i + 3] >= 0x01 && body[i + 3] <= 0xAF)
            return true;
    return false;
}

// Video frames are whole PES payloads (the muxer does not align pictures with PES packets,
// and a frame ends only where a payload begins a new picture): the frames' bodies together
// are the PES payloads together, every frame ends at a PES boundary, its time stamp is the
// PTS of the last PES that had one up to its end, and it is an I frame when the first
// picture that begins inside it is a key picture (for MPEG-2 only when no slice of the
// picture before comes first: such a frame has no picture type). Frames with a type carry
// the picture size.
void ExpectVideoMatches(const std::vector<TsFrame>& ours, const ProbeStream& pes, const ProbeStream& pictures,
                        bool sliceFirstGivesNoType) {
    // Joins all frame bodies so they can be checked, in order, against the PES payloads.
    std::vector<uint8_t> bytes;
    for (const TsFrame& f : ours) bytes.insert(bytes.end(), f.body.begin(), f.body.end());
    // pesEnd[i] is the offset in that joined buffer where PES i ends.
    std::vector<size_t> pesEnd;
    size_t at = 0;
    for (size_t i = 0; i < pes.packets.size(); ++i) {
        const T::ProbePacket& p = pes.packets[i];
        // Stops when the frames hold fewer bytes than the PES list describes.
        ASSERT_LE(at + p.size, bytes.size()) << "PES " << i;
        EXPECT_EQ(T::Crc32(bytes.data() + at, p.size), p.crc) << "PES " << i;
        at += p.size;
        pesEnd.push_back(at);
    }
    // No bytes may be left over after the last PES.
    EXPECT_EQ(at, bytes.size());
    // Picture start offsets, in the same joined coordinates, each paired with its key flag.
    std::vector<std::pair<size_t, bool>> pictureStart;  // offset, key
    size_t pictureAt = 0;
    for (const T::ProbePacket& p : pictures.packets) {
        pictureStart.emplace_back(pictureAt, p.key);
        pictureAt += p.size;
    }
    size_t offset = 0, pesIndex = 0;
    // lastPts starts at -1, and -1 / 90 is 0 in integer division, so a frame before any PTS
    // expects time stamp 0.
    int64_t lastPts = -1;
    for (size_t i = 0; i < ours.size(); ++i) {
        const TsFrame& f = ours[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        const size_t end = offset + f.body.size();
        // Steps over every PES that ends inside this frame and keeps the last PTS that was
        // present.
        while (pesIndex < pesEnd.size() && pesEnd[pesIndex] <= end) {
            if (pes.packets[pesIndex].pts >= 0) lastPts = pes.packets[pesIndex].pts;
            ++pesIndex;
        }
        // The frame must end exactly where some PES ends.
        ASSERT_TRUE(pesIndex > 0 && pesEnd[pesIndex - 1] == end) << "frame ends inside a PES";
        // PTS counts a 90 kHz clock, so dividing by 90 gives milliseconds: PTS 90000 gives 1000.
        EXPECT_EQ(f.timeStamp, static_cast<uint32_t>(lastPts / 90));
        bool key = false;
        bool typed = true;
        // Only the first picture that starts inside the frame decides whether the frame is key and
        // whether it is typed.
        for (const auto& start : pictureStart) {
            if (start.first >= offset && start.first < end) {
                key = start.second;
                // start.first - offset is where the picture begins inside this frame's body.
                typed = !(sliceFirstGivesNoType && SliceBefore(f.body, start.first - offset));
                break;
            }
        }
        // A frame with no picture start inside it is never expected to be I.
        EXPECT_EQ(f.subType == SUB_TYPE_I, key && typed);
        if (sliceFirstGivesNoType && !typed) {
            EXPECT_EQ(f.subType, SUB_TYPE_UNKNOWN);
        }
        // Counters start at 1 and rise by one for each video frame.
        EXPECT_EQ(f.seq, static_cast<int32_t>(i + 1));
        // 0 means the frame carries no mark such as kValidSingleField or kValidDamagedPes.
        EXPECT_EQ(f.valid, 0u);
        offset = end;
    }
}

// Audio PES packets are frames of their own.
void ExpectAudioMatches(const std::vector<TsFrame>& ours, const ProbeStream& pes) {
    // Exactly one frame for each audio PES.
    ASSERT_EQ(ours.size(), pes.packets.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const T::ProbePacket& p = pes.packets[i];
        SCOPED_TRACE("audio " + std::to_string(i));
        // A packet without a PTS (pts < 0) expects time stamp 0.
        EXPECT_EQ(ours[i].timeStamp, p.pts < 0 ? 0u : static_cast<uint32_t>(p.pts / 90));
        EXPECT_EQ(ours[i].body.size(), p.size);
        EXPECT_EQ(T::Crc32(ours[i].body.data(), ours[i].body.size()), p.crc);
        EXPECT_EQ(ours[i].seq, static_cast<int32_t>(i + 1));
    }
}

// Expected properties of one fixture, whose name is also the base name of its stream and probe
// files.
struct FixtureCase {
    const char* name;
    uint32_t videoEncode;
    int32_t width;
    int32_t height;
    uint32_t audioEncode;  // 0: the audio travels in private stream 1 and gives no frames
    int32_t sampleRate;
    int32_t channels;
    bool sliceFirstGivesNoType;  // MPEG-2: a frame that begins with slices has no picture type
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c) { return out << c.name; }

// In h264_ac3 the audio travels in private stream 1, so only its video is checked.
constexpr FixtureCase kFixtures[] = {
    {"mpeg2_mp2", ENC_VIDEO_MPEG2, 176, 144, ENC_AUDIO_MPEG, 48000, 1, true},
    {"h264_ac3", ENC_VIDEO_H264, 320, 240, 0, 0, 0, false},
};

// One large block, an odd size that cuts packets at shifting points, and single bytes.
constexpr size_t kBlockSizes[] = {65536, 17, 1};

// Every fixture is paired with every block size: 2 × 3 = 6 cases.
class PsFixtureTest : public ::testing::TestWithParam<std::tuple<FixtureCase, size_t>> {};

TEST_P(PsFixtureTest, FramesMatchProbePacketList) {
    const FixtureCase& c = std::get<0>(GetParam());
    const size_t blockSize = std::get<1>(GetParam());
    const std::vector<uint8_t> stream = T::ReadTsFixture(std::string(c.name) + ".mpg", "ps");
    ASSERT_FALSE(stream.empty());
    const std::vector<TsFrame> frames = ParseThroughApi(stream, blockSize, SP_STREAM_TYPE_PS);
    // The probe lists give, for each elementary stream, its packets or pictures with size, CRC,
    // PTS and key flag.
    const std::vector<ProbeStream> pes = T::ReadProbeList(c.name, "ps", "packets");
    const std::vector<ProbeStream> pictures = T::ReadProbeList(c.name, "ps", "pictures");
    ASSERT_NE(Find(pes, true), nullptr);
    ASSERT_NE(Find(pictures, true), nullptr);

    const std::vector<TsFrame> video = OfType(frames, FRAME_TYPE_VIDEO);
    const std::vector<TsFrame> audio = OfType(frames, FRAME_TYPE_AUDIO);
    // Every frame must be either video or audio.
    EXPECT_EQ(video.size() + audio.size(), frames.size());
    ExpectVideoMatches(video, *Find(pes, true), *Find(pictures, true), c.sliceFirstGivesNoType);
    for (const TsFrame& f : video) {
        EXPECT_EQ(f.streamType, STREAM_TYPE_PS);
        // Frames without a picture type are not checked for coding, size or rate.
        if (f.subType == SUB_TYPE_UNKNOWN) continue;
        EXPECT_EQ(f.encodeType, c.videoEncode);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_GE(f.frameRate, 1);
        EXPECT_GT(f.dataLen, 0u);
    }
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
    // Each smaller block size is compared with a run in one 65536-byte block of the same stream.
    if (blockSize != kBlockSizes[0]) {
        const std::vector<TsFrame> reference = ParseThroughApi(stream, kBlockSizes[0], SP_STREAM_TYPE_PS);
        EXPECT_TRUE(frames == reference) << "blocks of " << blockSize << " give other frames than one large block";
    }
}

// Test names join the fixture's case name, an underscore and the block size.
INSTANTIATE_TEST_SUITE_P(Fixtures, PsFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(kFixtures), ::testing::ValuesIn(kBlockSizes)),
                         [](const auto& info) {
                             return Testing::CaseName(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Detection with type 0 must give the same frames as naming the PS type.
TEST(PsFixtureTest, DetectedStreamGivesTheSameFrames) {
    const std::vector<uint8_t> stream = T::ReadTsFixture("mpeg2_mp2.mpg", "ps");
    const std::vector<TsFrame> detected = ParseThroughApi(stream, 65536, 0);
    EXPECT_FALSE(detected.empty());
    EXPECT_TRUE(detected == ParseThroughApi(stream, 65536, SP_STREAM_TYPE_PS));
}

// ---- Synthetic program streams through the parser ----

struct PsRun {
    std::vector<TsFrame> frames;
    // One result for each ParseData call, then one for the flush when it is done.
    std::vector<uint32_t> results;
};

// Takes the parser from the caller, so a test can set parameters first or read the parser's state
// afterwards.
PsRun RunParser(IStreamAnalzyer& parser, const PsBytes& stream, size_t blockSize, bool flush = true) {
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    TsFrameSink sink;
    PsRun run;
    // Feeds a copy and leaves the caller's bytes untouched.
    PsBytes copy = stream;
    for (size_t pos = 0; pos < copy.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, copy.size() - pos);
        EXPECT_EQ(data.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        run.results.push_back(parser.ParseData(data, &sink));
    }
    // With flush false, whatever the parser still holds stays undelivered; the flush test below
    // relies on this.
    if (flush) run.results.push_back(parser.FlushBuffer(data, &sink));
    run.frames = sink.frames;
    return run;
}

// The default of 1 << 20 = 1048576 bytes puts each synthetic stream into a single call.
PsRun RunParser(const PsBytes& stream, size_t blockSize = 1 << 20) {
    CPSStream parser;
    return RunParser(parser, stream, blockSize);
}

// Access unit delimiter, SPS, PPS and an IDR slice; with the default SPS the frames report
// 352×288.
PsBytes H264Idr(const T::H264Sps& sps = {}) {
    return T::Concat({T::H264Aud(), T::BuildH264Sps(sps), T::BuildH264Pps(), T::BuildH264Slice({})});
}

// A delimiter and one slice, which the tests read back as a P picture.
PsBytes H264P() { return T::Concat({T::H264Aud(), T::BuildH264Slice({1, 0, 5})}); }

// One second of 90 kHz ticks.
constexpr uint64_t kPts0 = 90000;
const PsBytes kAudioPayload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A pack with the map, then pictures 40 ms apart, one pack each, each followed by an audio
// packet with the same PTS.
PsWriter H264Stream(const std::vector<PsBytes>& pictures, const std::vector<MapEntry>& map,
                    const PsBytes& programInfo = {}, bool withAudio = false) {
    PsWriter w;
    w.Pack().SystemHeader().Map(map, programInfo);
    uint64_t pts = kPts0;
    for (const PsBytes& picture : pictures) {
        w.Pack().Pes(0xE0, pts, picture);
        if (withAudio) w.Pes(0xC0, pts, kAudioPayload);
        // 3600 ticks = 40 ms at 90 kHz.
        pts += 3600;
    }
    return w;
}

// 0x1B is H.264 on 0xE0; 0x90 on 0xC0 gives G.711 A-law at 8000 Hz, as the next test asserts.
const std::vector<MapEntry> kH264Map = {{0x1B, 0xE0, {}}, {0x90, 0xC0, {}}};

TEST(PsStreamTest, H264PicturesAndAudioWithTheirTimeStampsAndCounters) {
    const PsWriter w = H264Stream({H264Idr(), H264P(), H264P()}, kH264Map, {}, true);
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> video = OfType(run.frames, FRAME_TYPE_VIDEO);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(video.size(), 3u);
    ASSERT_EQ(audio.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(video[i].seq, static_cast<int32_t>(i + 1));
        // Frame i expects (90000 + 3600·i) / 90 ms: 1000, 1040 and 1080.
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
    // The IDR and two more slices share PTS kPts0 across two packs; only the P picture at +3600
    // starts a new frame.
    w.Pack().Map(kH264Map).Pes(0xE0, kPts0, H264Idr()).Pack().Pes(0xE0, kPts0, more).Pes(0xE0, kPts0, more);
    w.Pack().Pes(0xE0, kPts0 + 3600, H264P());
    // 100-byte blocks split the packets across calls.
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
    // frameMbsOnly 0 makes the SPS interlaced, and 9 map units give a frame height of 2 × 9 × 16 =
    // 288.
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
    // This top field gets no bottom field, because new parameter sets arrive first, so it goes out
    // alone.
    w.Pack().Pes(0xE0, kPts0 + 3600, T::Concat({headers, field(T::Field::Top)}));
    w.Pack().Pes(0xE0, kPts0 + 7200, T::Concat({headers, field(T::Field::Frame)}));
    const PsRun run = RunParser(w.out);
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.frames[0].picStructure, PIC_FRAME);
    EXPECT_EQ(run.frames[0].height, 288);
    EXPECT_EQ(run.frames[0].valid, 0u);
    EXPECT_EQ(run.frames[1].valid, CESFrameAssembler::kValidSingleField);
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
    // The new map switches 0xE0 from 0x1B to 0x24, which the log line shows in decimal as 27 and
    // 36.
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
    // The first H.265 picture is delivered unchanged.
    EXPECT_EQ(run.frames[2].body, h265[0].data);
}

TEST(PsStreamTest, DropFramesBeforeIHoldsBackAudioAndVideoUntilTheFirstIFrame) {
    const PsWriter w = H264Stream({H264P(), H264P(), H264Idr(), H264P()}, kH264Map, {}, true);
    for (const bool drop : {false, true}) {
        CPSStream parser;
        // A known name returns true whether the value is 0 or 1.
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
        // Counters restart at 1 with the first frame delivered.
        EXPECT_EQ(video[0].seq, 1);
        ASSERT_EQ(audio.size(), 1u);
        // The remaining audio packet has PTS 90000 + 3 × 3600 = 100800, which is time stamp 1120.
        EXPECT_EQ(audio[0].timeStamp, (kPts0 + 3 * 3600) / 90);
        EXPECT_EQ(audio[0].seq, 1);
    }
}

// Only the two names CPSStream handles are accepted; other names and nullptr return false.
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
    // The map's 0x1B did not set the coding, which stays 0.
    EXPECT_EQ(video[0].encodeType, 0u);
    EXPECT_EQ(video[0].body, T::Concat({H264Idr(), H264P()}));
    EXPECT_EQ(parser.GetVideoEncodeType(), 0u);
}

// ---- Map descriptors ----

TEST(PsStreamTest, KXESDescriptorsGiveSizeTimeAudioParametersAndStreamType31) {
    CapturedTsLog log;
    // The date and time go into the descriptor's packed time field.
    const uint32_t time = T::KXPackedTime(2026, 12, 13, 4, 30, 15);
    const std::vector<MapEntry> map = {
        {0x1B, 0xE0, T::KXVideoDescriptor(704, 576, time)},
        {0x90, 0xC0, T::KXAudioDescriptor(ENC_AUDIO_G711U, 8000, 16, 1)},
    };
    const PsWriter w = H264Stream({H264Idr(), H264P()}, map, {}, true);
    CPSStream parser;
    const PsRun run = RunParser(parser, w.out, 1 << 20);
    // KXES descriptors switch the stream type to KXPS.
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_KXPS});
    ASSERT_NE(parser.GetKXVideoInfo(), nullptr);
    EXPECT_EQ(parser.GetKXVideoInfo()->nWidth, 704);
    EXPECT_EQ(parser.GetKXVideoInfo()->nHeight, 576);
    ASSERT_EQ(run.frames.size(), 4u);
    // Every frame, audio as well as video, carries the descriptor's date and time.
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
    // Two audio packets give two warnings at level 3; the frames use the descriptor's G.711
    // mu-law, not the map's 0x90.
    EXPECT_EQ(log.Count(3, "EncodeType in KXES is not same with PS MAP.\n"), 2);
}

TEST(PsStreamTest, KXESMarkerInTheProgramDescriptorsOnlySetsTheStreamType) {
    CPSStream parser;
    // The descriptor is placed in the map's program info instead of in an entry.
    const PsWriter w = H264Stream({H264Idr()}, kH264Map, T::KXVideoDescriptor(704, 576, 0));
    RunParser(parser, w.out, 1 << 20);
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_KXPS});
    // Program-level KXES data stores no video info.
    EXPECT_EQ(parser.GetKXVideoInfo(), nullptr);
}

struct DescriptorCase {
    const char* intent;
    PsBytes descriptor;
    const char* logLine;  // nullptr: none expected
    // Whether the parser keeps this descriptor's data.
    bool stored;
};

// Date, time and milliseconds for the stream descriptor.
const T::HIKTime kHikTime = {2025, 7, 14, 21, 45, 33, 987};

// Each descriptor appears once at full size and once one byte short; the short form and the wrong
// mark must be logged once and not stored.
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

std::ostream& operator<<(std::ostream& out, const DescriptorCase& c) { return out << c.intent; }

class PsHikDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(PsHikDescriptorTest, IsStoredOnlyFromItsMinimumSize) {
    const DescriptorCase& c = GetParam();
    CapturedTsLog log;
    CPSStream parser;
    // The descriptor, then an unknown one that the walk must step over to reach the clip
    // descriptor behind it.
    PsBytes info = c.descriptor;
    // Tag 0x05 with length 1 and one byte, then tag 0x44 with length 8, followed by eight zero
    // bytes.
    for (const uint8_t b : {0x05, 0x01, 0x00, 0x44, 0x08}) info.push_back(b);
    info.insert(info.end(), 8, 0);
    PsWriter w;
    w.Pack().Map({{0x1B, 0xE0, info}});
    RunParser(parser, w.out, 1 << 20);
    // Every case, rejected descriptors included, marks the stream as HIKPS.
    EXPECT_EQ(parser.GetStreamType(), uint32_t{STREAM_TYPE_HIKPS});
    if (c.logLine != nullptr) {
        EXPECT_EQ(log.Count(2, c.logLine), 1) << c.logLine;
    } else {
        EXPECT_EQ(log.Count(2, "descriptor.\n"), 0);
    }
    // Tags 0x40 to 0x43 are read back through their getters; for any other tag the case's own flag
    // stands.
    const uint8_t tag = c.descriptor[0];
    const bool stored = tag == 0x40   ? parser.GetHIKStreamInfo() != nullptr
                        : tag == 0x41 ? parser.GetHIKDeviceInfo() != nullptr
                        : tag == 0x42 ? parser.GetHIKVideoInfo() != nullptr
                        : tag == 0x43 ? parser.GetHIKAudioInfo() != nullptr
                                      : c.stored;
    EXPECT_EQ(stored, c.stored);
    if (tag == 0x40 && c.stored) {
        const SPTime t = parser.GetCurrentTime();
        EXPECT_EQ(t.nYear, 2025);
        EXPECT_EQ(t.nMonth, 7);
        EXPECT_EQ(t.nDay, 14);
        EXPECT_EQ(t.nHour, 21);
        EXPECT_EQ(t.nMinute, 45);
        EXPECT_EQ(t.nSecond, 33);
        EXPECT_EQ(t.nMillisecond, 987);
        EXPECT_EQ(parser.GetHIKStreamInfo()->nInfo, 5);
    }
    if (tag == 0x41 && c.stored) {
        // Byte 15 of the device info holds the value given to the builder.
        EXPECT_EQ(parser.GetHIKDeviceInfo()->abyInfo[15], 0x5A);
    }
    if (tag == 0x42 && c.stored) {
        EXPECT_EQ(parser.GetHIKVideoInfo()->nWidth, 1280);
        EXPECT_EQ(parser.GetHIKVideoInfo()->nFrameInterval, 3600u);
        EXPECT_EQ(parser.GetHIKVideoInfo()->bProgressive, 1);
    }
    if (tag == 0x43 && c.stored) {
        EXPECT_EQ(parser.GetHIKAudioInfo()->nSampleRate, 16000u);
        EXPECT_EQ(parser.GetHIKAudioInfo()->nBitRate, 16000u);
        EXPECT_EQ(parser.GetHIKAudioInfo()->nChannelFlag, 1);
        EXPECT_EQ(parser.GetHIKAudioInfo()->nCoding, 0x2001);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, PsHikDescriptorTest, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

struct IntervalCase {
    uint32_t interval;
    int32_t rate;
};

TEST(PsStreamTest, HikFrameIntervalGivesTheFrameRate) {
    // Interval in 90 kHz ticks: 90000 / 3600 = 25, 90000 / 1800 = 50 and 90000 / 3000 = 30 frames
    // per second.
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
    // An IDR every twelfth picture after the first: 81 pictures in all.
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
    EXPECT_EQ(run.frames.front().frameRate, 25) << "nothing measured yet";
    // Steps of 1800 ticks give 90000 / 1800 = 50, and the check allows an error of one.
    EXPECT_NEAR(run.frames.back().frameRate, 50, 1);
}

struct G726Case {
    uint32_t bitRate;
    uint32_t encodeType;
};

TEST(PsStreamTest, G726EncodeTypeFollowsTheHikBitRate) {
    // The descriptor's bit rate picks the coding: 40, 32, 24 and 16 kbit/s give 27 to 30, and 8000
    // gives 0.
    for (const G726Case c : {G726Case{40000, 27}, G726Case{32000, 28}, G726Case{24000, 29}, G726Case{16000, 30},
                             G726Case{8000, 0}}) {
        // 0xC0 is mapped as 0x96 with a HIK audio descriptor of coding 0.
        const std::vector<MapEntry> map = {{0x1B, 0xE0, {}},
                                           {0x96, 0xC0, T::HIKAudioDescriptor(0, false, 8000, c.bitRate)}};
        const PsWriter w = H264Stream({H264Idr()}, map, {}, true);
        const PsRun run = RunParser(w.out);
        const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].encodeType, c.encodeType) << c.bitRate;
        EXPECT_EQ(audio[0].bitsPerSec, c.bitRate);
        EXPECT_EQ(audio[0].samplesPerSec, 8000);
        EXPECT_EQ(audio[0].channels, 1);
        EXPECT_EQ(audio[0].bitsPerSample, 16);
    }
}

// Audio parameters without descriptors: the defaults, G.711 at 8000 Hz, AAC from its ADTS
// header, MPEG audio from its frame header.
struct AudioCase {
    const char* intent;
    uint8_t streamType;
    PsBytes payload;
    int32_t sampleRate;
    int32_t channels;
    uint32_t bitRate;
};

// Each payload is the whole PES body; the short AAC one has 4 bytes where the others hold a 7-byte
// header.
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
    // A map with one audio entry, one packet and no video.
    w.Pack().Map({{c.streamType, 0xC0, {}}}).Pes(0xC0, kPts0, c.payload);
    const PsRun run = RunParser(w.out);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0].samplesPerSec, c.sampleRate);
    EXPECT_EQ(run.frames[0].channels, c.channels);
    EXPECT_EQ(run.frames[0].bitsPerSec, c.bitRate);
    // Every case reports 16 bits per sample.
    EXPECT_EQ(run.frames[0].bitsPerSample, 16);
    EXPECT_EQ(run.frames[0].body, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Audio, PsAudioTest, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

// ---- Wall-clock time between I frames ----

struct ClockCase {
    const char* intent;
    T::HIKTime start;
    uint32_t stepMs;  // from the I frame to the audio packet
    T::HIKTime expected;
};

// The step is split into whole seconds, which carry through the calendar, and a remainder that is
// added to the millisecond field without carry: 800 gives 900 + 800 = 1700, while 1500 gives one
// second and 0 + 500.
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
    PsBytes info = T::HIKStreamDescriptor(c.start);
    const PsBytes video = T::HIKVideoDescriptor(352, 288, true, 3600);
    w.Pack().Map({{0x1B, 0xE0, video}, {0x90, 0xC0, {}}}, info);
    w.Pack().Pes(0xE0, kPts0, H264Idr()).Pes(0xE0, kPts0 + 3600, H264P());
    w.Pes(0xC0, kPts0, kAudioPayload).Pes(0xC0, kPts0 + 90 * uint64_t{c.stepMs}, kAudioPayload);
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 2u);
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
        // Alternates between 0 and 2^33 − 1, the largest 33-bit PTS.
        pts = i % 2 == 0 ? 0 : (uint64_t{1} << 33) - 1;
    }
    const PsRun run = RunParser(w.out);
    const std::vector<TsFrame> audio = OfType(run.frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 6000u);
    // 3000 jumps of about 49.7 days are some 149,100 days, about 408 years, so the year must pass
    // 2424 while the month stays valid.
    EXPECT_GT(audio.back().year, 2024 + 400);
    EXPECT_GE(audio.back().month, 1);
    EXPECT_LE(audio.back().month, 12);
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
    // The same input in one block and in blocks of 1, 7 and 64 bytes.
    for (const size_t block : {size_t{1} << 20, size_t{1}, size_t{7}, size_t{64}}) {
        CapturedTsLog log;
        const PsRun run = RunParser(w.out, block);
        // One log line for every block size shows that no byte range was scanned twice.
        EXPECT_EQ(log.Count(2, "After PES(or System header) is not a Valid ID, MAYBE some wrong in data.\n"), 1)
            << "blocks of " << block;
        if (reference.empty())
            reference = run.frames;
        else
            EXPECT_TRUE(run.frames == reference) << "blocks of " << block;
        // The damage is logged, not returned: every call returns 0.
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
    // Four garbage bytes follow the first pack header directly.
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
    // Byte 8 is the PES header data length, and 0xF0 makes it longer than the packet.
    bad[8] = 0xF0;
    w.Pack().Append(bad).Pack().Pes(0xE0, kPts0 + 7200, H264P());
    const PsRun run = RunParser(w.out);
    ASSERT_GE(run.frames.size(), 2u);
    // The first frame delivered carries kValidDamagedPes, and the last frame is clean again.
    EXPECT_EQ(run.frames[0].valid, CPSStream::kValidDamagedPes);
    EXPECT_EQ(run.frames.back().valid, 0u);
}

// Program stream map errors: logged, 4 bytes consumed, the map filled as far as it got.
struct MapErrorCase {
    const char* intent;
    std::function<void(PsBytes&)> damage;
    const char* logLine;
    // -1 when the map holds nothing for 0xE0.
    int mappedE0;  // stream_type the map holds for 0xE0 afterwards
};

// In the 24-byte map, bytes 4–5 hold the map length (18), bytes 8–9 the program info length, and
// bytes 18–19 the second entry's info length.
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
    PsBytes map = m.out;  // 24 bytes
    c.damage(map);
    CapturedTsLog log;
    CPSStream parser;
    // Each error case consumes 4 bytes.
    EXPECT_EQ(parser.ParsePSMapTable(map.data(), static_cast<uint32_t>(map.size())), 4u);
    EXPECT_EQ(log.Count(2, c.logLine), 1) << c.logLine;
    // Entries read before the error stay in the map, so the last two cases keep 0x1B for 0xE0.
    EXPECT_EQ(parser.GetMappedStreamType(0xE0), c.mappedE0);
}

INSTANTIATE_TEST_SUITE_P(Map, PsMapErrorTest, ::testing::ValuesIn(kMapErrors),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST(PsStreamTest, PrivateStreamOneGivesNoFrames) {
    PsWriter w;
    // Private stream 1 (0xBD) and padding (0xBE) packets, neither of which gives frames.
    w.Pack().Map(kH264Map).Pes(0xBD, kPts0, {0x80, 1, 0, 1, 0x0B, 0x77}).Pes(0xBE, 0, {0xFF, 0xFF}, false, false);
    const PsRun run = RunParser(w.out);
    EXPECT_TRUE(run.frames.empty());
}

TEST(PsStreamTest, FlushDeliversTheLastPacksAudioAndTheLastPicture) {
    const PsWriter w = H264Stream({H264Idr(), H264P()}, kH264Map, {}, true);
    CPSStream parser;
    // One parse call with no end of input.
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
    // Keeps the FrameInfo but not the body bytes, so pFrameBody must stay readable after later
    // calls.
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
    // The flush completes both P pictures.
    ASSERT_EQ(sink.records.size(), 3u);
    const FrameInfo& first = sink.records[0];
    const PsBytes expected = H264Idr();
    ASSERT_EQ(first.nFrameBodyLen, expected.size());
    // The first frame's body must still read correctly after the flush.
    EXPECT_EQ(PsBytes(first.pFrameBody, first.pFrameBody + first.nFrameBodyLen), expected);
}

// In one call the I frame's whole-frame span runs from the first pack to the end of the pack
// whose walk completed it; the last picture, completed by the end of input, covers the last
// pack.
TEST(PsStreamTest, WholeFrameCoversThePacksSinceThePreviousFrame) {
    PsWriter w;
    // A map pack, a pack with the IDR, a pack with the P picture, then an empty last pack.
    w.Pack().Map(kH264Map).Pack().Pes(0xE0, kPts0, H264Idr());
    w.Pack().Pes(0xE0, kPts0 + 3600, H264P());
    // third is the offset where the last pack begins.
    const size_t third = w.out.size();
    w.Pack();
    const PsRun run = RunParser(w.out, 1 << 20);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].dataLen, third);
    EXPECT_EQ(run.frames[0].dataCrc, T::Crc32(w.out.data(), third));
    // 14 bytes: a bare pack header without stuffing.
    EXPECT_EQ(run.frames[1].dataLen, 14u);
    // With 5-byte blocks every frame still covers some input.
    for (const TsFrame& f : RunParser(w.out, 5).frames) EXPECT_GT(f.dataLen, 0u);
}

// ---- HIK media header ----

PsBytes MediaHeader(uint8_t channels, uint8_t bits, uint32_t sampleRate, uint32_t bitRate) {
    // 40 bytes: a fixed start, then channels and bits per sample, with the sample rate at offset
    // 16 and the bit rate at offset 20.
    PsBytes h = {'I', 'M', 'K', 'H', 1, 0, 0, 0, 2, 0, 0x01, 0x10, 0x00, 0x20, channels, bits};
    // Lowest byte first.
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
    // One block, and 3-byte blocks that split the header.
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
        // The first result is checked only when all the input fits in one call.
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
    // 24000 bit/s gives coding 29, as in the G.726 test; the sample rate comes from the
    // descriptor, while channels and bits come from the header.
    EXPECT_EQ(run.frames[0].encodeType, 29u);
    EXPECT_EQ(run.frames[0].samplesPerSec, 8000);
    EXPECT_EQ(run.frames[0].channels, 2);
    EXPECT_EQ(run.frames[0].bitsPerSample, 8);
    EXPECT_EQ(log.Count(3, "Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n"),
              1);
}

TEST(PsStreamTest, HikWrapperWaitsForAHeaderOrPack) {
    CHikPsStream parser;
    // 100 bytes with no header and no pack start.
    const PsRun run = RunParser(parser, PsBytes(100, 0x11), 1 << 20);
    ASSERT_EQ(run.results.size(), 2u);
    // The parse call returns 6; the flush's result is not checked.
    EXPECT_EQ(run.results[0], 6u);
    EXPECT_TRUE(run.frames.empty());
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
