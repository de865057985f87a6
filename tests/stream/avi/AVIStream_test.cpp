// The AVI stream parser over files of ffmpeg and GStreamer and over written streams. The
// format's own rules these tests hold it to: one frame per "##dc"/"##db"/"##wb" chunk, whose body
// is the chunk's data (AAC: an ADTS header before it); the legacy index "idx1" ends the movie
// unless the stream lists carry an OpenDML super index ("indx"), and then "idx1" and "ix##"
// chunks are skipped by their size.
#include "stream/avi/AVIStream.h"

#include <gtest/gtest.h>

#include <random>

#include "es/AdtsHeader.h"
#include "stream/avi/AVICodecTables.h"
#include "support/AviFlvWriter.h"
#include "support/CapturedLog.h"
#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// One media file and what its frames should report. The rate is checked on video frames only, and
// the audio type only on audio frames.
struct AviFixture {
    const char* intent;
    const char* file;
    uint32_t videoEncode, audioEncode;
    int32_t width, height, rate;
};

const AviFixture kAviFixtures[] = {
    {"ffmpeg MPEG-4 and PCM", "avi/mpeg4_pcm.avi", ENC_VIDEO_MPEG4, ENC_AUDIO_PCM16, 176, 144, 30},
    {"ffmpeg H.264 and MP3 through a pipe", "avi/h264_mp3_pipe.avi", ENC_VIDEO_H264_KX2, AVI::kEncodeAudioMp3, 192,
     128, 25},
    {"GStreamer H.264 and AAC", "avi/h264_aac_gst.avi", ENC_VIDEO_H264_KX2, ENC_AUDIO_AAC, 160, 96, 25},
    {"ffmpeg MPEG-4 and PCM with a super index", "avi/mpeg4_pcm_odml.avi", ENC_VIDEO_MPEG4, ENC_AUDIO_PCM16, 176,
     144, 30},
    {"ffmpeg H.264 1080p", "avi/h264_1080.avi", ENC_VIDEO_H264_KX2, 0, 1920, 1080, 25},
};

class AviFixtureTest : public ::testing::TestWithParam<AviFixture> {};

// ffprobe's packet position is the chunk's data; its size and CRC are the data's. Empty
// chunks (ffmpeg writes one for each frame an encoder holds back) are no packets there and
// damaged frames here.
TEST_P(AviFixtureTest, OneFramePerPacket) {
    const AviFixture& c = GetParam();
    const MediaBytes file = ReadMediaFile(c.file);
    const std::vector<ProbePacket> packets = ReadProbePackets(c.file);
    std::vector<MediaFrame> frames;
    for (const MediaFrame& f : ParseContainer(STREAM_TYPE_AVI, file)) {
        // Frames of 8 bytes or fewer are a chunk header with no data. ffprobe lists no packet for
        // them, so they are set aside here and must be marked damaged.
        if (f.data.size() > 8) frames.push_back(f);
        else EXPECT_EQ(f.valid, kValidDamagedHeader);
    }
    ASSERT_EQ(frames.size(), packets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const MediaFrame& f = frames[i];
        const ProbePacket& p = packets[i];
        // Each frame's data begins with its 8-byte chunk header (id and size), so offset sits 8
        // before bodyOffset and data is 8 longer than the packet.
        EXPECT_EQ(f.bodyOffset, static_cast<uint64_t>(p.pos));
        EXPECT_EQ(f.offset + 8, f.bodyOffset);
        EXPECT_EQ(f.data.size(), p.size + 8u);
        EXPECT_EQ(f.valid, 0u);
        EXPECT_EQ(f.streamType, STREAM_TYPE_AVI);
        if (p.kind == "video") {
            EXPECT_EQ(f.frameType, FRAME_TYPE_VIDEO);
            EXPECT_EQ(f.encodeType, c.videoEncode);
            EXPECT_EQ(f.rate, c.rate);
            // Only key frames are sub-type I, and width and height are checked on key frames
            // alone.
            EXPECT_EQ(f.subType == SUB_TYPE_I, p.key);
            if (p.key) {
                EXPECT_EQ(f.width, c.width);
                EXPECT_EQ(f.height, c.height);
            }
        } else {
            EXPECT_EQ(f.frameType, FRAME_TYPE_AUDIO);
            EXPECT_EQ(f.encodeType, c.audioEncode);
        }
        // For AAC the parser puts an ADTS header of kAdtsHeaderSize before the chunk data. The CRC
        // is therefore taken after that header, and the header's frame length covers both parts.
        const size_t header = f.encodeType == ENC_AUDIO_AAC && f.frameType == FRAME_TYPE_AUDIO ? kAdtsHeaderSize : 0;
        ASSERT_EQ(f.body.size(), p.size + header);
        EXPECT_EQ(Crc32Of(f.body.data() + header, p.size), p.crc);
        if (header != 0) {
            AdtsHeader adts;
            ASSERT_TRUE(ParseAdtsHeader(f.body.data(), f.body.size(), adts));
            EXPECT_EQ(adts.nFrameLength, f.body.size());
            // 16000 is the sample rate of the only AAC fixture.
            EXPECT_EQ(adts.nSampleRate, 16000u);
        }
    }
}

TEST_P(AviFixtureTest, AnyBlockSizeGivesTheFramesOfOneBlock) {
    const AviFixture& c = GetParam();
    const MediaBytes file = ReadMediaFile(c.file);
    const std::vector<MediaFrame> whole = ParseContainer(STREAM_TYPE_AVI, file);
    ASSERT_FALSE(whole.empty());
    // Blocks of 1, 17 and 65536 bytes, and 64 seeded sizes from 1 to 3000, must all give exactly
    // the frames of a single block, so no state may be lost between blocks.
    for (size_t block : {size_t{1}, size_t{17}, size_t{65536}}) EXPECT_EQ(ParseContainer(STREAM_TYPE_AVI, file, {block}), whole) << block;
    std::mt19937 random(7);
    std::vector<size_t> sizes;
    for (int i = 0; i < 64; ++i) sizes.push_back(1 + random() % 3000);
    EXPECT_EQ(ParseContainer(STREAM_TYPE_AVI, file, sizes), whole);
}

// Time stamps: the video clock steps by dwScale / dwRate seconds, the audio clock by the
// frame's bytes over nAvgBytesPerSec (PCM) or its samples over the rate.
TEST(AviStream, ClocksFollowTheStreamHeaders) {
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_AVI, ReadMediaFile("avi/mpeg4_pcm.avi"));
    int video = 0;
    uint64_t audioBytes = 0;
    for (const MediaFrame& f : frames) {
        if (f.frameType == FRAME_TYPE_VIDEO) {
            // At 30000/1001 frames per second, frame 1 sits at 1001000 / 30000 = 33.37, which
            // truncates to 33 ms. Audio runs at 16000 bytes a second (8000 Hz, 1 channel, 16
            // bits), so 1600 bytes in means 100 ms.
            EXPECT_EQ(f.timeStamp, static_cast<uint32_t>(video * 1001000.0 / 30000.0)) << video;
            EXPECT_EQ(f.seq, video++);
        } else {
            EXPECT_EQ(f.timeStamp, static_cast<uint32_t>(audioBytes * 1000.0 / 16000.0));
            EXPECT_EQ(f.samplesPerSec, 8000);
            EXPECT_EQ(f.channels, 1);
            EXPECT_EQ(f.bitsPerSample, 16);
            audioBytes += f.body.size();
        }
    }
    // The file holds 15 video frames in all.
    EXPECT_EQ(video, 15);
}

INSTANTIATE_TEST_SUITE_P(Files, AviFixtureTest, ::testing::ValuesIn(kAviFixtures), IntentName());

// Builds a movie chunk under id holding size bytes, each set to fill.
WriterBytes Frame(const std::string& id, size_t size, uint8_t fill) { return RiffChunk(id, WriterBytes(size, fill)); }

// valid lists per-frame checks starting from the first frame, and an empty list checks none. The
// frame count and the first frame's encode type and rate are checked in every case.
struct LayoutCase {
    const char* intent;
    AviLayout layout;
    WriterBytes movie;   // after the header
    size_t frames;       // delivered
    uint32_t encodeType; // of the first frame
    int32_t rate;
    std::vector<uint32_t> valid;  // of each frame, when checked
};

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    auto three = [] {
        WriterBytes m = Frame("00dc", 10, 1);
        Append(m, Frame("00dc", 11, 2));
        Append(m, Frame("00dc", 12, 3));
        return m;
    };
    {
        // Cases that leave layout fields unset give H.264 at 25 frames per second.
        LayoutCase c{"lower-case h264 is H.264", {}, three(), 3, ENC_VIDEO_H264_KX2, 25, {}};
        c.layout.fourcc = "h264";
        cases.push_back(c);
    }
    {
        // 30000 / 1001 is 29.97 and is reported as 30, so the fraction is not simply cut off.
        LayoutCase c{"30000 over 1001 is 30 frames per second", {}, three(), 3, AVI::kEncodeNone, 30, {}};
        c.layout.fourcc = "ABCD";
        c.layout.rate = 30000;
        c.layout.scale = 1001;
        cases.push_back(c);
    }
    {
        WriterBytes m = three();
        Append(m, RiffChunk("idx1", WriterBytes(32, 0)));
        Append(m, Frame("00dc", 9, 4));
        // Without a super index, the frame after idx1 is never delivered.
        LayoutCase c{"without indx idx1 ends the movie", {}, m, 3, ENC_VIDEO_H264_KX2, 25, {}};
        cases.push_back(c);
    }
    {
        WriterBytes m = three();
        Append(m, RiffChunk("ix00", WriterBytes(24, 0x30)));  // digits and "dc" inside are not scanned
        Append(m, RiffChunk("idx1", WriterBytes(32, 0x64)));
        Append(m, Frame("00dc", 9, 4));
        // With superIndex set, the idx1 and ix00 bodies are passed over by size. The frame after
        // them is the fourth one delivered, and all four are valid.
        LayoutCase c{"with indx idx1 and ix00 are skipped", {}, m, 4, ENC_VIDEO_H264_KX2, 25, {0, 0, 0, 0}};
        c.layout.superIndex = true;
        cases.push_back(c);
    }
    {
        WriterBytes m = Frame("00dc", 10, 1);
        // Eight bytes that form no known chunk follow the first frame. That frame is marked 2, and
        // parsing picks up again at the next 00dc.
        Append(m, WriterBytes{'x', 'y', 'z', 'w', 'x', 'y', 'z', 'w'});
        Append(m, Frame("00dc", 11, 2));
        LayoutCase c{"a frame followed by no chunk is damaged", {}, m, 2, ENC_VIDEO_H264_KX2, 25, {2, 0}};
        cases.push_back(c);
    }
    {
        WriterBytes m = Frame("00dc", 10, 1);
        // The oversized chunk yields no frame. Only the first video chunk and the 01wb audio chunk
        // are delivered, and both are valid.
        Append(m, RiffChunk("00dc", WriterBytes(4, 5), 0x7FFFFFF0));  // claims 2 GiB
        Append(m, Frame("01wb", 11, 2));
        LayoutCase c{"a chunk size past the frame limit is slid over", {}, m, 2, ENC_VIDEO_H264_KX2, 25, {0, 0}};
        c.layout.audio = true;
        cases.push_back(c);
    }
    {
        // A chunk of size 0 still gives a frame, marked 2, and the next chunk is read normally.
        WriterBytes m = Frame("00dc", 0, 0);
        Append(m, Frame("00dc", 3, 1));
        LayoutCase c{"an empty chunk is damaged", {}, m, 2, ENC_VIDEO_H264_KX2, 25, {2, 0}};
        cases.push_back(c);
    }
    return cases;
}

class AviLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AviLayoutTest, Frames) {
    const LayoutCase& c = GetParam();
    WriterBytes stream = AviHead(c.layout);
    Append(stream, c.movie);
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_AVI, stream);
    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames[0].encodeType, c.encodeType);
    EXPECT_EQ(frames[0].rate, c.rate);
    for (size_t i = 0; i < c.valid.size(); ++i) EXPECT_EQ(frames[i].valid, c.valid[i]) << i;
    // Blocks of 1 and 5 bytes split chunk headers and sizes in mid-field and must still give the
    // same frames.
    for (size_t block : {size_t{1}, size_t{5}}) EXPECT_EQ(ParseContainer(STREAM_TYPE_AVI, stream, {block}), frames);
}

INSTANTIATE_TEST_SUITE_P(Written, AviLayoutTest, ::testing::ValuesIn(LayoutCases()), IntentName());

TEST(AviCodecTables, FourccAndFormatTag) {
    auto code = [](const char* s) {
        // Packs the four characters low byte first, the order a FourCC has in the file.
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    };
    EXPECT_EQ(AVI::VideoEncodeType(code("xvid")), ENC_VIDEO_MPEG4);
    EXPECT_EQ(AVI::VideoEncodeType(code("hevc")), ENC_VIDEO_H265);
    EXPECT_EQ(AVI::VideoEncodeType(code("MJPG")), ENC_VIDEO_JPEG);
    EXPECT_EQ(AVI::VideoEncodeType(code("Y8  ")), AVI::kEncodeUncompressed);
    EXPECT_EQ(AVI::VideoEncodeType(code("DIV3")), AVI::kEncodeMsMpeg4V3);
    // A code of 0 maps to uncompressed. An unknown FourCC maps to kEncodeNone, and so does an
    // unknown format tag.
    EXPECT_EQ(AVI::VideoEncodeType(0), AVI::kEncodeUncompressed);
    EXPECT_EQ(AVI::VideoEncodeType(code("QQQQ")), AVI::kEncodeNone);
    EXPECT_EQ(AVI::AudioEncodeType(0x00FF), ENC_AUDIO_AAC);
    EXPECT_EQ(AVI::AudioEncodeType(0x6C75), ENC_AUDIO_G711U);
    EXPECT_EQ(AVI::AudioEncodeType(0x1234), AVI::kEncodeNone);
}

// 8-bit PCM is its own encode type; PCM of another depth has none.
TEST(AviStream, PcmDepthAndAacWithoutCodecData) {
    AviLayout layout;
    layout.audio = true;
    layout.bitsPerSample = 8;
    WriterBytes stream = AviHead(layout);
    Append(stream, Frame("01wb", 16, 1));
    EXPECT_EQ(ParseContainer(STREAM_TYPE_AVI, stream).at(0).encodeType, ENC_AUDIO_PCM8);
    layout.formatTag = 0x00FF;  // AAC without an AAC configuration: delivered bare
    stream = AviHead(layout);
    Append(stream, Frame("01wb", 16, 1));
    ::Quolex::Testing::CapturedLog log;
    const MediaFrame f = ParseContainer(STREAM_TYPE_AVI, stream).at(0);
    // The missing AAC configuration is logged at level 2. The chunk is delivered without an ADTS
    // header, as the 16 bytes written.
    EXPECT_EQ(log.LevelOf("No Codec Data for aac!"), 2);
    EXPECT_EQ(f.encodeType, ENC_AUDIO_AAC);
    EXPECT_EQ(f.body, WriterBytes(16, 1));
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
