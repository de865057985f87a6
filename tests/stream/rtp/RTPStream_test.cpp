// The RTP parser (stream type 20): packets made by a small packetiser from the H.264, H.265
// and MPEG-2 fixtures, packets captured from ffmpeg's own RTP muxer (tests/data/rtp), and
// hand-made packets for the header layouts, time stamps, sequence gaps, audio payloads and
// the parameter rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "core/LogicData.h"
#include "es/H26xStreams.h"
#include "stream/detect/FileTypeDetector.h"
#include "stream/rtp/RTPStream.h"
#include "support/ByteJoin.h"
#include "support/TsTestSupport.h"
#include "support/CaseName.h"
#include "support/RtpPacketizer.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace QT = ::Quolex::Testing;
using QT::Bytes;
using Testing::CaseName;
using QT::Packet;
using QT::RtpHeaderShape;
using QT::RtpPacketizer;
using QT::TsFrame;

constexpr uint8_t kVideoPt = 96;
constexpr uint8_t kAudioPt = 97;

// What a test declares of the stream, applied in the order that creates the containers
// before their own parameters.
struct RtpSetup {
    uint32_t videoEncode = 0;
    uint32_t audioEncode = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t discard = 0;
    uint32_t audioPt = kAudioPt;
};

class RtpHarness {
public:
    explicit RtpHarness(const RtpSetup& setup) {
        EXPECT_EQ(m_data.Reserve(), 0u);
        parser.SetParam("rtp_encode_type", setup.videoEncode);
        parser.SetParam("rtp_audio_encode_type", setup.audioEncode);
        parser.SetParam("rtp_payload_type", kVideoPt);
        parser.SetParam("rtp_audio_payload_type", setup.audioPt);
        parser.SetParam("rtp_audio_sample", setup.sampleRate);
        parser.SetParam("rtp_audio_channels", setup.channels);
        parser.SetParam("rtp_discard_flag", setup.discard);
    }

    // One packet per call, as the caller of the parser hands them over.
    uint32_t Feed(const Packet& packet) {
        m_block = packet;
        if (m_block.empty()) m_block.push_back(0);
        EXPECT_EQ(m_data.SetData(m_block.data(), static_cast<uint32_t>(packet.size())), 0u);
        return parser.ParseData(m_data, &sink);
    }
    void FeedAll(const std::vector<Packet>& packets) {
        for (const Packet& p : packets) EXPECT_EQ(Feed(p), 0u);
    }
    const std::vector<TsFrame>& Frames() const { return sink.frames; }

    CRTPStream parser;
    QT::TsFrameSink sink;

private:
    CLogicData m_data;
    Bytes m_block;
};

uint32_t SubTypeOf(char type) { return type == 'I' ? SUB_TYPE_I : (type == 'P' ? SUB_TYPE_P : SUB_TYPE_B); }

// ---- fixtures packetised here -------------------------------------------------------------

struct FixtureCase {
    const char* intent;
    const char* file;
    uint32_t encodeType;  // declared
    size_t maxPayload;
    int32_t width, height;
    uint32_t reportedEncode;
};

const FixtureCase kFixtureCases[] = {
    {"H.264 single NAL unit packets", "h264_cif_b.264", ENC_VIDEO_H264, 60000, 352, 288, ENC_VIDEO_H264},
    {"H.264 FU-A fragments of 700 bytes", "h264_cif_b.264", ENC_VIDEO_H264, 700, 352, 288, ENC_VIDEO_H264},
    {"H.264 declared as variant 8 reports 4", "h264_cif_b.264", ENC_VIDEO_H264_KX8, 1400, 352, 288, ENC_VIDEO_H264},
    {"H.265 single NAL unit packets", "h265_360p_cw.265", ENC_VIDEO_H265, 60000, 640, 360, ENC_VIDEO_H265},
    {"H.265 FU fragments of 500 bytes", "h265_360p_cw.265", ENC_VIDEO_H265, 500, 640, 360, ENC_VIDEO_H265},
};

class RtpFixture : public ::testing::TestWithParam<FixtureCase> {};

// Each access unit comes back as one frame holding its NAL units behind four-byte start
// codes, with the picture fields of the codec parser and 40 ms steps from 3600-tick stamps.
TEST_P(RtpFixture, EveryAccessUnitComesBackWhole) {
    const FixtureCase& c = GetParam();
    const auto units = QT::ReadAccessUnits(c.file);
    ASSERT_FALSE(units.empty());
    RtpHarness rtp({c.encodeType});
    RtpPacketizer packetizer(kVideoPt);
    const bool h265 = c.encodeType == ENC_VIDEO_H265;
    for (size_t i = 0; i < units.size(); ++i) {
        const auto nals = QT::SplitAnnexB(units[i].data);
        const uint32_t stamp = 1000 + static_cast<uint32_t>(i) * 3600;
        rtp.FeedAll(h265 ? packetizer.H265(nals, stamp, c.maxPayload) : packetizer.H264(nals, stamp, c.maxPayload));
    }
    const auto& frames = rtp.Frames();
    ASSERT_EQ(frames.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].body, QT::JoinAnnexB(QT::SplitAnnexB(units[i].data)));
        EXPECT_EQ(frames[i].frameType, FRAME_TYPE_VIDEO);
        EXPECT_EQ(frames[i].streamType, STREAM_TYPE_RTP);
        EXPECT_EQ(frames[i].encodeType, c.reportedEncode);
        EXPECT_EQ(frames[i].subType, SubTypeOf(units[i].type));
        EXPECT_EQ(frames[i].width, c.width);
        EXPECT_EQ(frames[i].height, c.height);
        EXPECT_EQ(frames[i].timeStamp, 40 * i);
        EXPECT_EQ(frames[i].seq, static_cast<int32_t>(i + 1));
        EXPECT_EQ(frames[i].frameRate, 25);  // under a second of frames: the default
    }
}

INSTANTIATE_TEST_SUITE_P(Packetised, RtpFixture, ::testing::ValuesIn(kFixtureCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// RFC 2250 MPEG-2 video: the 4-byte video-specific header is dropped, the picture is the rest.
TEST(RtpMpeg2Video, PicturesLoseTheirPayloadHeader) {
    const auto pictures = QT::ReadAccessUnits("mpeg2_25.m2v");
    ASSERT_FALSE(pictures.empty());
    RtpHarness rtp({ENC_VIDEO_MPEG2});
    RtpPacketizer packetizer(kVideoPt);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Bytes& data = pictures[i].data;
        for (size_t pos = 0; pos < data.size(); pos += 1000) {
            const size_t end = std::min(data.size(), pos + 1000);
            EXPECT_EQ(rtp.Feed(packetizer.Mpeg(Bytes(data.begin() + static_cast<long>(pos),
                                                     data.begin() + static_cast<long>(end)),
                                               static_cast<uint32_t>(i) * 3600, end == data.size())),
                      0u);
        }
    }
    const auto& frames = rtp.Frames();
    ASSERT_EQ(frames.size(), pictures.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].body, pictures[i].data);
        EXPECT_EQ(frames[i].encodeType, ENC_VIDEO_MPEG2);
        EXPECT_EQ(frames[i].subType, SubTypeOf(pictures[i].type));
        EXPECT_EQ(frames[i].width, 352);
        EXPECT_EQ(frames[i].height, 288);
    }
}

// ---- packets captured from ffmpeg's RTP muxer ----------------------------------------------

// Our transport stream parser's frames of the stream the capture was copied from.
std::vector<TsFrame> TsFramesOf(const std::string& ts, uint32_t frameType) {
    CFileTypeDetector factory;
    std::unique_ptr<IStreamAnalzyer> parser(factory.CreateStreamParser(STREAM_TYPE_TS));
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    QT::TsFrameSink sink;
    Bytes stream = QT::ReadTsFixture(ts);
    EXPECT_EQ(data.SetData(stream.data(), static_cast<uint32_t>(stream.size())), 0u);
    EXPECT_EQ(parser->ParseData(data, &sink), 0u);
    EXPECT_EQ(parser->FlushBuffer(data, &sink), 0u);
    std::vector<TsFrame> out;
    for (const TsFrame& f : sink.frames)
        if (f.frameType == frameType) out.push_back(f);
    return out;
}

struct CaptureCase {
    const char* intent;
    const char* capture;
    const char* ts;  // the transport stream fixture whose video was copied into the capture
    uint32_t encodeType;
    int32_t width, height;
};

const CaptureCase kCaptureCases[] = {
    // STAP-A (delimiter, SPS, PPS, SEI) then FU-A for the IDR picture; STAP-A of delimiter and
    // slice for the small pictures.
    {"H.264 STAP-A and FU-A from ffmpeg", "h264_from_ts.rtp", "h264_aac", ENC_VIDEO_H264, 320, 240},
    // AP (delimiter, VPS, SPS, PPS) then FU for the IRAP picture.
    {"H.265 AP and FU from ffmpeg", "h265_from_ts.rtp", "h265_aac", ENC_VIDEO_H265, 192, 128},
};

class RtpCapture : public ::testing::TestWithParam<CaptureCase> {};

// The access units rebuilt from the packets hold the NAL units of the transport stream's
// frames, with ffprobe's key frames and time stamps (pts / 90 from the first frame; the
// capture starts with an RTCP sender report, which is refused).
TEST_P(RtpCapture, AccessUnitsMatchTheSourceStream) {
    const CaptureCase& c = GetParam();
    const auto packets = QT::ReadRtpCapture(c.capture);
    ASSERT_GT(packets.size(), 10u);
    RtpHarness rtp({c.encodeType});
    EXPECT_EQ(rtp.Feed(packets[0]), ERR_NULL_PARAM);
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(rtp.Feed(packets[i]), 0u) << i;

    const auto reference = TsFramesOf(std::string(c.ts) + ".ts", FRAME_TYPE_VIDEO);
    std::vector<QT::ProbePacket> probe;
    for (const auto& s : QT::ReadProbeList(c.ts))
        if (s.video) probe = s.packets;
    const auto& frames = rtp.Frames();
    ASSERT_EQ(frames.size(), probe.size());
    ASSERT_EQ(frames.size(), reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QT::SplitAnnexB(frames[i].body), QT::SplitAnnexB(reference[i].body));
        EXPECT_EQ(frames[i].subType == SUB_TYPE_I, probe[i].key);
        EXPECT_EQ(frames[i].timeStamp, static_cast<uint32_t>((probe[i].pts - probe[0].pts) / 90));
        EXPECT_EQ(frames[i].width, c.width);
        EXPECT_EQ(frames[i].height, c.height);
        EXPECT_EQ(frames[i].encodeType, c.encodeType);
    }
    EXPECT_EQ(frames[0].frameRate, 25);  // nothing measured yet: the default
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RtpCapture, ::testing::ValuesIn(kCaptureCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// AAC-hbr packets of seven or eight access units each: every unit gets its own ADTS header,
// and the ADTS frames equal the transport stream's (ffprobe's CRC per frame). The muxer keeps
// its last group at the end of the input, so the capture holds the first 92 of 96 frames.
TEST(RtpCaptureAac, AdtsFramesMatchTheSourceStream) {
    const auto packets = QT::ReadRtpCapture("aac_from_ts.rtp");
    RtpHarness rtp({0, ENC_AUDIO_AAC, 48000, 2});
    EXPECT_EQ(rtp.Feed(packets[0]), ERR_NULL_PARAM);  // RTCP sender report
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(rtp.Feed(packets[i]), 0u) << i;

    std::vector<QT::ProbePacket> probe;
    for (const auto& s : QT::ReadProbeList("h264_aac"))
        if (!s.video) probe = s.packets;
    size_t next = 0;
    std::vector<uint32_t> stamps;
    for (const TsFrame& frame : rtp.Frames()) {
        EXPECT_EQ(frame.encodeType, ENC_AUDIO_AAC);
        EXPECT_EQ(frame.samplesPerSec, 48000);
        EXPECT_EQ(frame.channels, 2);
        stamps.push_back(frame.timeStamp);
        size_t pos = 0;
        while (pos + 7 <= frame.body.size()) {
            const size_t length = ((frame.body[pos + 3] & 3u) << 11) | (frame.body[pos + 4] << 3) |
                                  (frame.body[pos + 5] >> 5);
            ASSERT_LT(next, probe.size());
            ASSERT_LE(pos + length, frame.body.size());
            EXPECT_EQ(length, probe[next].size) << next;
            EXPECT_EQ(QT::Crc32(frame.body.data() + pos, length), probe[next].crc) << next;
            pos += length;
            ++next;
        }
        EXPECT_EQ(pos, frame.body.size());
    }
    EXPECT_EQ(next, 92u);
    // 7 x 1024 samples at 48 kHz = 149 ms per packet; the eighth packet follows one of eight
    // frames (170 ms).
    const std::vector<uint32_t> expected = {0,   149, 298, 447, 596, 745, 894,
                                            1043, 1213, 1362, 1511, 1660, 1809};
    EXPECT_EQ(stamps, expected);
}

// ---- header layouts -------------------------------------------------------------------------

struct ShapeCase {
    const char* intent;
    RtpHeaderShape shape;
};

const ShapeCase kShapeCases[] = {
    {"plain twelve byte header", {}},
    {"three CSRC entries", {3}},
    {"two word header extension", {0, true, 2}},
    {"extension after fifteen CSRC entries", {15, true, 2}},
    {"empty header extension", {0, true, 0}},
    {"five octets of padding", {0, false, 0, 5}},
    {"CSRC extension and padding together", {2, true, 1, 3}},
};

class RtpHeaderShapes : public ::testing::TestWithParam<ShapeCase> {};

// The payload starts at 12 + 4 * CC + the extension and ends before the padding, whatever the
// optional parts.
TEST_P(RtpHeaderShapes, PayloadIsFoundBehindOptionalParts) {
    const auto units = QT::ReadAccessUnits("h264_cif_b.264");
    ASSERT_GE(units.size(), 2u);
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt, 1, GetParam().shape);
    for (size_t i = 0; i < 2; ++i)
        rtp.FeedAll(packetizer.H264(QT::SplitAnnexB(units[i].data), static_cast<uint32_t>(i) * 3600, 1000));
    ASSERT_EQ(rtp.Frames().size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(rtp.Frames()[i].body, QT::JoinAnnexB(QT::SplitAnnexB(units[i].data)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RtpHeaderShapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// A slice packet (type 1) and what the parser makes of the packets around it.
Bytes SliceNal(uint8_t fill) { return {0x41, 0x9A, fill, fill, fill, fill}; }

struct BrokenCase {
    const char* intent;
    Packet (*make)(RtpPacketizer&);
};

Packet PaddingBeyondPayload(RtpPacketizer& p) {
    Packet packet = p.Make(SliceNal(0x22), 0, false);
    packet[0] |= 0x20;
    packet.back() = 200;
    return packet;
}
Packet ExtensionBeyondPacket(RtpPacketizer& p) {
    Packet packet = p.Make({0x00, 0x00, 0x00, 0x40, 0x41, 0x9A}, 0, false);
    packet[0] |= 0x10;  // the "payload" is read as an extension header of 64 words
    return packet;
}
Packet CsrcListBeyondPacket(RtpPacketizer& p) {
    Packet packet = p.Make(SliceNal(0x22), 0, false);
    packet[0] |= 0x0F;
    return packet;
}
Packet NothingAfterHeader(RtpPacketizer& p) { return p.Make({}, 0, false); }

const BrokenCase kBrokenCases[] = {
    {"padding count larger than the payload", PaddingBeyondPayload},
    {"extension length past the packet end", ExtensionBeyondPacket},
    {"CSRC list past the packet end", CsrcListBeyondPacket},
    {"no payload at all", NothingAfterHeader},
};

class RtpBrokenHeader : public ::testing::TestWithParam<BrokenCase> {};

// A damaged packet in the middle of a frame drops that frame (ParseData still accepts the
// packet); the next frame is complete again.
TEST_P(RtpBrokenHeader, DropsTheFrameBeingCollected) {
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt);
    EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x11), 0, false)), 0u);
    EXPECT_EQ(rtp.Feed(GetParam().make(packetizer)), 0u);
    EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x33), 0, true)), 0u);
    EXPECT_TRUE(rtp.Frames().empty());
    EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x44), 3600, true)), 0u);
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].body, QT::JoinAnnexB({SliceNal(0x44)}));
}

INSTANTIATE_TEST_SUITE_P(Headers, RtpBrokenHeader, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

struct RefusedCase {
    const char* intent;
    Packet packet;
    uint32_t audioEncode;
};

const RefusedCase kRefusedCases[] = {
    {"shorter than the fixed header", {0x80, kVideoPt, 0, 1, 0, 0, 0, 0, 0, 0, 0}, ENC_AUDIO_G711A},
    {"RTP version 1", {0x40, 0x80 | kVideoPt, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x9A}, ENC_AUDIO_G711A},
    {"payload type not declared", {0x80, 0x80 | 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x9A}, ENC_AUDIO_G711A},
    {"RTCP sender report", {0x80, 0xC8, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x11}, ENC_AUDIO_G711A},
    {"audio payload type without audio container", {0x80, kAudioPt, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x11}, 0},
    {"audio encode type without container", {0x80, kAudioPt, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x11}, 40},
};

class RtpRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RtpRefused, ParseDataReturnsSix) {
    RtpHarness rtp({ENC_VIDEO_H264, GetParam().audioEncode, 8000, 1});
    EXPECT_EQ(rtp.Feed(GetParam().packet), ERR_NULL_PARAM);
    EXPECT_TRUE(rtp.Frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Packets, RtpRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// ---- H.264 frame boundaries -------------------------------------------------------------------

// Cameras that set the marker on every packet send SPS and PPS as packets of their own: they
// are no frame, but are delivered in front of the IDR picture.
TEST(RtpH264, ParameterSetsWithMarkerJoinTheNextPicture) {
    const auto units = QT::ReadAccessUnits("h264_cif_b.264");
    ASSERT_GE(units.size(), 2u);
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt);
    for (size_t i = 0; i < 2; ++i) {
        const auto nals = QT::SplitAnnexB(units[i].data);
        for (const auto& nal : nals) rtp.FeedAll(packetizer.H264({nal}, static_cast<uint32_t>(i) * 3600, 1000));
    }
    ASSERT_EQ(rtp.Frames().size(), 2u);
    EXPECT_EQ(rtp.Frames()[0].body, QT::JoinAnnexB(QT::SplitAnnexB(units[0].data)));
    EXPECT_EQ(rtp.Frames()[0].subType, SUB_TYPE_I);
    EXPECT_EQ(rtp.Frames()[0].width, 352);
    EXPECT_EQ(rtp.Frames()[1].seq, 2);
}

// FU-A start, middle and end: one start code and the NAL header rebuilt from the FU
// indicator's F/NRI bits and the FU header's type.
TEST(RtpH264, FuAFragmentsJoinBehindOneStartCode) {
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt);
    rtp.FeedAll({packetizer.Make({0x7C, 0x85, 0x88, 0x80}, 0, false), packetizer.Make({0x7C, 0x05, 0x11, 0x12}, 0, false),
                 packetizer.Make({0x7C, 0x45, 0x21}, 0, true)});
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].body, (Bytes{0, 0, 0, 1, 0x65, 0x88, 0x80, 0x11, 0x12, 0x21}));
}

// ---- time stamps -------------------------------------------------------------------------------

struct StampCase {
    const char* intent;
    uint32_t first;                 // RTP time stamp of the first frame
    std::vector<int64_t> steps;     // to each next frame
    std::vector<uint32_t> expected; // nTimeStamp of every frame
};

const StampCase kStampCases[] = {
    {"3600 ticks give 40 ms", 0, {3600, 3600, 3600}, {0, 40, 80, 120}},
    {"3003 ticks give 33 ms, the fraction dropped each frame", 0, {3003, 3003, 3003, 3003}, {0, 33, 66, 99, 132}},
    {"wrap of the 32-bit clock", 0xFFFFF000u, {3600, 3600}, {0, 40, 80}},
    {"a step back for a B picture is exact", 0, {10800, -7200, 3600}, {0, 120, 40, 80}},
    {"a step back of 3003 ticks", 0, {9009, -6006, 3003}, {0, 100, 33, 66}},
    {"same stamp twice", 90000, {0, 3600}, {0, 0, 40}},
};

class RtpVideoStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(RtpVideoStamps, NinetyKilohertzToMilliseconds) {
    const StampCase& c = GetParam();
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt);
    uint32_t stamp = c.first;
    EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x11), stamp, true)), 0u);
    for (int64_t step : c.steps) {
        stamp = static_cast<uint32_t>(stamp + step);
        EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x11), stamp, true)), 0u);
    }
    std::vector<uint32_t> stamps;
    for (const TsFrame& f : rtp.Frames()) stamps.push_back(f.timeStamp);
    EXPECT_EQ(stamps, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Video, RtpVideoStamps, ::testing::ValuesIn(kStampCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// ---- sequence gaps -----------------------------------------------------------------------------

struct GapCase {
    const char* intent;
    uint32_t discard;
    uint16_t firstSequence;
    int skipBeforePacket;  // -1: no gap
    std::vector<int32_t> delivered;
};

// Three frames of two packets each (packets 0..5).
const GapCase kGapCases[] = {
    {"gap inside a frame drops it", 1, 100, 3, {1, 3}},
    {"gap before a frame drops that frame", 1, 100, 2, {1, 3}},
    {"gaps are ignored without the discard flag", 0, 100, 3, {1, 2, 3}},
    {"sequence wrap is no gap", 1, 65533, -1, {1, 2, 3}},
};

class RtpSequenceGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(RtpSequenceGap, DiscardFlagDropsTheDamagedFrame) {
    const GapCase& c = GetParam();
    RtpHarness rtp({ENC_VIDEO_H264, 0, 0, 0, c.discard});
    RtpPacketizer packetizer(kVideoPt, c.firstSequence);
    for (int i = 0; i < 6; ++i) {
        if (i == c.skipBeforePacket) packetizer.SkipSequence(1);
        const uint32_t stamp = static_cast<uint32_t>(i / 2) * 3600;
        EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(static_cast<uint8_t>(i)), stamp, i % 2 == 1)), 0u);
    }
    std::vector<int32_t> seqs;
    for (const TsFrame& f : rtp.Frames()) seqs.push_back(f.seq);
    EXPECT_EQ(seqs, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Sequence, RtpSequenceGap, ::testing::ValuesIn(kGapCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// ---- audio -------------------------------------------------------------------------------------

struct AacCase {
    const char* intent;
    uint32_t sampleRate, channels;
    Bytes payload;  // after the RTP header
    Bytes expected; // frame body
};

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }
using ::Quolex::Testing::Join;

const AacCase kAacCases[] = {
    // A 200-byte packet: 12-byte header, 4 bytes of AU header section, 184 bytes of AAC.
    {"one access unit of 184 bytes gives an ADTS frame of 191", 48000, 2,
     Join({{0x00, 0x10, 0x17, 0x00}, Filled(184, 0x11)}),
     Join({{0xFF, 0xF1, 0x4C, 0x80, 0x17, 0xFF, 0xFC}, Filled(184, 0x11)})},
    {"44.1 kHz mono", 44100, 1, Join({{0x00, 0x10, 0x00, 0x10}, Filled(2, 0x22)}),
     Join({{0xFF, 0xF1, 0x50, 0x40, 0x01, 0x3F, 0xFC}, Filled(2, 0x22)})},
    {"unlisted rate takes index 11", 12345, 2, Join({{0x00, 0x10, 0x00, 0x08}, Filled(1, 0x33)}),
     Join({{0xFF, 0xF1, 0x6C, 0x80, 0x01, 0x1F, 0xFC}, Filled(1, 0x33)})},
    {"three access units get three ADTS headers", 16000, 1,
     Join({{0x00, 0x30, 0x00, 0x08, 0x00, 0x10, 0x00, 0x18}, {0x01, 0x02, 0x02, 0x03, 0x03, 0x03}}),
     Join({{0xFF, 0xF1, 0x60, 0x40, 0x01, 0x1F, 0xFC, 0x01},
           {0xFF, 0xF1, 0x60, 0x40, 0x01, 0x3F, 0xFC, 0x02, 0x02},
           {0xFF, 0xF1, 0x60, 0x40, 0x01, 0x5F, 0xFC, 0x03, 0x03, 0x03}})},
    {"AU sizes that do not add up are one access unit", 48000, 2,
     Join({{0x00, 0x20, 0x00, 0x08, 0x00, 0x08}, Filled(3, 0x44)}),
     Join({{0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x9F, 0xFC, 0x00, 0x08}, Filled(3, 0x44)})},
};

class RtpAac : public ::testing::TestWithParam<AacCase> {};

TEST_P(RtpAac, AccessUnitsGetAdtsHeaders) {
    const AacCase& c = GetParam();
    RtpHarness rtp({0, ENC_AUDIO_AAC, c.sampleRate, c.channels});
    RtpPacketizer packetizer(kAudioPt);
    EXPECT_EQ(rtp.Feed(packetizer.Make(c.payload, 0, true)), 0u);
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].body, c.expected);
    EXPECT_EQ(rtp.Frames()[0].samplesPerSec, static_cast<int32_t>(c.sampleRate));
    EXPECT_EQ(rtp.Frames()[0].channels, static_cast<int32_t>(c.channels));
}

INSTANTIATE_TEST_SUITE_P(Payloads, RtpAac, ::testing::ValuesIn(kAacCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// 16-bit PCM is big-endian on the wire: samples are swapped; half a sample waits for the
// next packet.
TEST(RtpPcm, OddSizeWaitsForTheRestThenSwaps) {
    RtpHarness rtp({0, ENC_AUDIO_PCM16, 8000, 1});
    RtpPacketizer packetizer(kAudioPt);
    EXPECT_EQ(rtp.Feed(packetizer.Make({0x01, 0x02, 0x03}, 0, false)), 0u);
    EXPECT_TRUE(rtp.Frames().empty());
    EXPECT_EQ(rtp.Feed(packetizer.Make({0x04, 0x05, 0x06, 0x07, 0x08}, 3, false)), 0u);
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].body, (Bytes{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}));
    EXPECT_EQ(rtp.Frames()[0].seq, 2);  // the waiting attempt was counted
}

struct AudioStampCase {
    const char* intent;
    uint32_t encodeType, sampleRate;
    size_t packetBytes;
    uint32_t step;  // RTP ticks per packet
    std::vector<uint32_t> expected;
};

const AudioStampCase kAudioStampCases[] = {
    {"G.711 with an 8 kHz clock", ENC_AUDIO_G711A, 8000, 160, 160, {0, 20, 40, 60}},
    {"G.711 with a 90 kHz clock", ENC_AUDIO_G711U, 8000, 160, 1800, {0, 20, 40, 60}},
    {"16-bit PCM", ENC_AUDIO_PCM16, 16000, 640, 320, {0, 20, 40, 60}},
    {"no sample rate gives 0", ENC_AUDIO_G711A, 0, 160, 160, {0, 0, 0, 0}},
    {"codec without a known frame length uses the sample rate", 15, 8000, 80, 160, {0, 20, 40, 60}},
};

class RtpAudioStamps : public ::testing::TestWithParam<AudioStampCase> {};

TEST_P(RtpAudioStamps, RtpClockToMilliseconds) {
    const AudioStampCase& c = GetParam();
    RtpHarness rtp({0, c.encodeType, c.sampleRate, 1});
    RtpPacketizer packetizer(kAudioPt);
    for (uint32_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(rtp.Feed(packetizer.Make(Filled(c.packetBytes, 0x55), 7000 + i * c.step, false)), 0u);
    std::vector<uint32_t> stamps;
    for (const TsFrame& f : rtp.Frames()) stamps.push_back(f.timeStamp);
    EXPECT_EQ(stamps, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Audio, RtpAudioStamps, ::testing::ValuesIn(kAudioStampCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

struct PlayingCase {
    const char* intent;
    uint32_t encodeType;
    Bytes data;
    uint32_t rate;
    uint32_t expected;
};

// MPEG-1 Layer II, 128 kbit/s, 48 kHz: 384-byte frames of 1152 samples.
Bytes Mp2Frame() { return Join({{0xFF, 0xFD, 0x84, 0xC4}, Filled(380, 0)}); }
Bytes AdtsFrame(size_t body) {
    const size_t n = body + 7;
    return Join({{0xFF, 0xF1, 0x4C, static_cast<uint8_t>(0x80 | (n >> 11)), static_cast<uint8_t>(n >> 3),
                  static_cast<uint8_t>(((n & 7) << 5) | 0x1F), 0xFC},
                 Filled(body, 0x11)});
}

Bytes Prefix(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

const PlayingCase kPlayingCases[] = {
    {"two MPEG audio frames", ENC_AUDIO_MPEG, Join({Mp2Frame(), Mp2Frame()}), 48000, 48},
    {"two ADTS frames", ENC_AUDIO_AAC, Join({AdtsFrame(20), AdtsFrame(30)}), 48000, 42},
    {"ADTS frame cut by the end counts", ENC_AUDIO_AAC, Join({AdtsFrame(20), Prefix(AdtsFrame(30), 9)}), 48000, 42},
    {"16-bit PCM", ENC_AUDIO_PCM16, Filled(640, 0), 16000, 20},
    {"G.711", ENC_AUDIO_G711A, Filled(160, 0), 8000, 20},
    {"other codecs have none", ENC_AUDIO_IMA_ADPCM, Filled(160, 0), 8000, 0},
    {"no rate", ENC_AUDIO_AAC, AdtsFrame(20), 0, 0},
    {"not an audio frame", ENC_AUDIO_MPEG, Filled(400, 0xFF), 48000, 0},
};

class RtpPlayingTime : public ::testing::TestWithParam<PlayingCase> {};

TEST_P(RtpPlayingTime, FromTheFrameData) {
    const PlayingCase& c = GetParam();
    EXPECT_EQ(CRTPAudioContainer::PlayingTime(c.encodeType, c.data.data(), static_cast<uint32_t>(c.data.size()), c.rate),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Audio, RtpPlayingTime, ::testing::ValuesIn(kPlayingCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// Payload type 0 (PCMU) is audio even when it is also the video payload type.
TEST(RtpAudio, PayloadTypeZeroIsAudio) {
    RtpHarness rtp({ENC_VIDEO_H264, ENC_AUDIO_G711U, 8000, 1, 0, 0});
    rtp.parser.SetParam("rtp_payload_type", 0);
    RtpPacketizer packetizer(0);
    EXPECT_EQ(rtp.Feed(packetizer.Make(Filled(160, 0x7F), 0, false)), 0u);
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].frameType, FRAME_TYPE_AUDIO);
    EXPECT_EQ(rtp.Frames()[0].encodeType, ENC_AUDIO_G711U);
}

// ---- parameters ----------------------------------------------------------------------------

struct ParamStep {
    const char* key;
    uint32_t value;
};

struct ParamCase {
    const char* intent;
    std::vector<ParamStep> steps;
    const char* key;
    uint32_t expected;  // what GetParam leaves in a value preset to 0xDEAD
};

const ParamCase kParamCases[] = {
    {"channel id before the encode type is lost", {{"rtp_channel_id", 5}, {"rtp_encode_type", 4}}, "rtp_channel_id", 0},
    {"channel id after the encode type sticks", {{"rtp_encode_type", 4}, {"rtp_channel_id", 5}}, "rtp_channel_id", 5},
    {"a new encode type starts a new container", {{"rtp_encode_type", 4}, {"rtp_channel_id", 5}, {"rtp_encode_type", 12}}, "rtp_channel_id", 0},
    {"container keys without a container leave the value", {{"rtp_channel_id", 5}}, "rtp_channel_id", 0xDEAD},
    {"video container wins over audio", {{"rtp_audio_encode_type", 14}, {"rtp_encode_type", 4}, {"rtp_channel_count", 3}}, "rtp_channel_count", 3},
    {"audio container answers alone", {{"rtp_audio_encode_type", 14}, {"rtp_discard_flag", 7}}, "rtp_discard_flag", 1},
    {"frame rate belongs to the video container", {{"rtp_audio_encode_type", 14}, {"rtp_frame_rate", 30}}, "rtp_frame_rate", 0xDEAD},
    {"unsupported encode type is stored", {{"rtp_encode_type", 1}}, "rtp_encode_type", 1},
    {"stream keys need no container", {{"rtp_audio_sample", 44100}}, "rtp_audio_sample", 44100},
    {"unknown key leaves the value", {{"rtp_whatever", 1}}, "rtp_whatever", 0xDEAD},
    {"names are case-sensitive", {{"RTP_PAYLOAD_TYPE", 9}}, "rtp_payload_type", 0},
};

class RtpParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(RtpParams, SetThenGet) {
    CRTPStream parser;
    for (const ParamStep& step : GetParam().steps) EXPECT_TRUE(parser.SetParam(step.key, step.value));
    uint32_t value = 0xDEAD;
    EXPECT_TRUE(parser.GetParam(GetParam().key, value));
    EXPECT_EQ(value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, RtpParams, ::testing::ValuesIn(kParamCases),
                         [](const auto& info) { return CaseName(info.param.intent); });

// Through the exported functions the record's keys go in a fixed order: the video container
// exists before its channel keys and takes them; the audio container is created after them and
// keeps its defaults.
TEST(RtpApi, RecordKeysReachOnlyContainersThatExist) {
    SP_HANDLE h = SP_CreateStreamParserEx(SP_STREAM_TYPE_RTP, 0);
    ASSERT_NE(h, 0u);
    SP_RTP_PARAM set = {0, ENC_VIDEO_H264, kVideoPt, 8000, 1, 4, 3, 1, kAudioPt, ENC_AUDIO_G711A, 1, 30};
    EXPECT_EQ(SP_SetParam(h, SP_PARAM_RTP, &set, sizeof(set)), 0u);
    SP_RTP_PARAM got;
    std::memset(&got, 0xAB, sizeof(got));
    uint32_t size = sizeof(got);
    EXPECT_EQ(SP_GetParam(h, SP_PARAM_RTP, &got, &size), 0u);
    EXPECT_EQ(size, 48u);
    set.nReserved = 0;
    got.nReserved = 0;
    EXPECT_EQ(std::memcmp(&got, &set, sizeof(set)), 0);

    RtpPacketizer video(kVideoPt), audio(kAudioPt);
    Packet v = video.Make(SliceNal(0x11), 0, true);
    Packet a = audio.Make(Filled(160, 0x55), 0, false);
    EXPECT_EQ(SP_ParseData(h, v.data(), static_cast<uint32_t>(v.size())), 0u);
    SP_FRAME_INFO frame;
    ASSERT_EQ(SP_GetOneFrame(h, &frame), 0u);
    EXPECT_EQ(frame.nCurChannel, 3u);
    EXPECT_EQ(frame.nFrameRate, 30u);  // the fallback until a rate is measured
    EXPECT_EQ(SP_ParseData(h, a.data(), static_cast<uint32_t>(a.size())), 0u);
    ASSERT_EQ(SP_GetOneFrame(h, &frame), 0u);
    EXPECT_EQ(frame.nFrameType, 2u);
    EXPECT_EQ(frame.nCurChannel, 0u);
    EXPECT_EQ(frame.nTotalChannels, 0u);
    EXPECT_EQ(SP_GetOneFrame(h, &frame), SP_ERROR_LIST_EMPTY);
    EXPECT_EQ(SP_Destroy(h), 0u);
}

// ---- hostile input ---------------------------------------------------------------------------

// Without a marker the frame is not allowed to grow without bound: past the limit it is dropped
// whole, and the next frame is delivered as usual.
TEST(RtpLimits, FrameWithoutEndIsDroppedAtTheLimit) {
    RtpHarness rtp({ENC_VIDEO_H264});
    RtpPacketizer packetizer(kVideoPt);
    const Bytes middle = Join({{0x7C, 0x05}, Filled(60000, 0x11)});
    EXPECT_EQ(rtp.Feed(packetizer.Make({0x7C, 0x85, 0x88}, 0, false)), 0u);
    for (uint32_t sent = 0; sent <= CRTPMediaContainer::kMaxFrameSize; sent += 60000)
        EXPECT_EQ(rtp.Feed(packetizer.Make(middle, 0, false)), 0u);
    EXPECT_EQ(rtp.Feed(packetizer.Make({0x7C, 0x45, 0x22}, 0, true)), 0u);
    EXPECT_TRUE(rtp.Frames().empty());
    EXPECT_EQ(rtp.Feed(packetizer.Make(SliceNal(0x33), 3600, true)), 0u);
    ASSERT_EQ(rtp.Frames().size(), 1u);
    EXPECT_EQ(rtp.Frames()[0].body, QT::JoinAnnexB({SliceNal(0x33)}));
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
