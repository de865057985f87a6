// The FLV stream parser over files of ffmpeg and GStreamer and over written tags. The format's
// rules these tests hold it to: one frame per audio or video tag with a body (script data and
// the AVC/AAC configuration packets are none); AVC bodies in start-code form, the parameter
// sets before key frames, time stamp = tag time + composition time; AAC bodies after an ADTS
// header; audio rates as the tag's rate index says (5500, 11000, 22000, 44000), AAC's from its
// AAC configuration.
#include "stream/flv/FlvStream.h"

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

struct FlvFixture {
    const char* intent;
    const char* file;
    uint32_t videoEncode, audioEncode;
    int32_t width, height, audioRate;
};

const FlvFixture kFlvFixtures[] = {
    {"ffmpeg H.264 with B frames and AAC", "flv/h264_aac.flv", ENC_VIDEO_H264, ENC_AUDIO_AAC, 192, 128, 44100},
    {"ffmpeg Sorenson and MP3", "flv/flv1_mp3.flv", 46, AVI::kEncodeAudioMp3, 176, 144, 22000},
    {"GStreamer H.264 and AAC", "flv/h264_aac_gst.flv", ENC_VIDEO_H264, ENC_AUDIO_AAC, 160, 96, 16000},
    {"ffmpeg H.264 1080p", "flv/h264_1080.flv", ENC_VIDEO_H264, 0, 1920, 1080, 0},
};

class FlvFixtureTest : public ::testing::TestWithParam<FlvFixture> {};

// ffprobe's packet position is the tag's; its data is the tag's less the codec's header bytes.
TEST_P(FlvFixtureTest, OneFramePerPacket) {
    const FlvFixture& c = GetParam();
    const MediaBytes file = ReadMediaFile(c.file);
    const std::vector<ProbePacket> packets = ReadProbePackets(c.file);
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_FLV, file);
    ASSERT_EQ(frames.size(), packets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const MediaFrame& f = frames[i];
        const ProbePacket& p = packets[i];
        EXPECT_EQ(f.offset, static_cast<uint64_t>(p.pos));
        EXPECT_EQ(f.valid, 0u);
        EXPECT_EQ(f.streamType, STREAM_TYPE_FLV);
        EXPECT_EQ(static_cast<int64_t>(f.timeStamp), p.pts);
        if (p.kind == "video") {
            EXPECT_EQ(f.frameType, FRAME_TYPE_VIDEO);
            EXPECT_EQ(f.encodeType, c.videoEncode);
            EXPECT_EQ(f.subType == SUB_TYPE_I, p.key);
            EXPECT_EQ(f.width, c.width);
            EXPECT_EQ(f.height, c.height);
            if (f.encodeType == ENC_VIDEO_H264) {
                // Start codes replace the 4-byte lengths; key frames carry the parameter sets.
                ASSERT_GE(f.body.size(), 4u);
                EXPECT_EQ(MediaBytes(f.body.begin(), f.body.begin() + 4), (MediaBytes{0, 0, 0, 1}));
                if (p.key) {
                    EXPECT_GT(f.body.size(), p.size);
                } else {
                    EXPECT_EQ(f.body.size(), p.size);
                }
                EXPECT_EQ(f.bodyOffset, f.offset + 11 + 5);
            } else {
                ASSERT_EQ(f.body.size(), p.size);
                EXPECT_EQ(Crc32Of(f.body.data(), p.size), p.crc);
            }
        } else {
            EXPECT_EQ(f.frameType, FRAME_TYPE_AUDIO);
            EXPECT_EQ(f.encodeType, c.audioEncode);
            EXPECT_EQ(f.samplesPerSec, c.audioRate);
            const size_t header = f.encodeType == ENC_AUDIO_AAC ? kAdtsHeaderSize : 0;
            ASSERT_EQ(f.body.size(), p.size + header);
            EXPECT_EQ(Crc32Of(f.body.data() + header, p.size), p.crc);
            if (header != 0) {
                AdtsHeader adts;
                ASSERT_TRUE(ParseAdtsHeader(f.body.data(), f.body.size(), adts));
                EXPECT_EQ(adts.nFrameLength, f.body.size());
                EXPECT_EQ(static_cast<int32_t>(adts.nSampleRate), c.audioRate);
            }
        }
    }
}

TEST_P(FlvFixtureTest, AnyBlockSizeGivesTheFramesOfOneBlock) {
    const MediaBytes file = ReadMediaFile(GetParam().file);
    const std::vector<MediaFrame> whole = ParseContainer(STREAM_TYPE_FLV, file);
    ASSERT_FALSE(whole.empty());
    for (size_t block : {size_t{1}, size_t{17}, size_t{65536}}) EXPECT_EQ(ParseContainer(STREAM_TYPE_FLV, file, {block}), whole) << block;
    std::mt19937 random(11);
    std::vector<size_t> sizes;
    for (int i = 0; i < 64; ++i) sizes.push_back(1 + random() % 3000);
    EXPECT_EQ(ParseContainer(STREAM_TYPE_FLV, file, sizes), whole);
}

INSTANTIATE_TEST_SUITE_P(Files, FlvFixtureTest, ::testing::ValuesIn(kFlvFixtures), IntentName());

WriterBytes AvcTag(uint8_t frameType, int32_t composition, const WriterBytes& nal) {
    WriterBytes data = {static_cast<uint8_t>(frameType << 4 | 7), 1};
    PutBE24(data, static_cast<uint32_t>(composition) & 0xFFFFFF);
    PutBE32(data, static_cast<uint32_t>(nal.size()));
    Append(data, nal);
    return data;
}

struct TagCase {
    const char* intent;
    WriterBytes tags;  // after the FLV header
    size_t frames;
    uint32_t timeStamp, valid;
    int32_t samplesPerSec;
};

std::vector<TagCase> TagCases() {
    const WriterBytes slice = {0x41, 0x9A, 0x00, 0x11};  // a non-IDR slice header's first bytes
    std::vector<TagCase> cases;
    cases.push_back({"composition time -40 keeps tag time minus 40", FlvTag(9, 1000, AvcTag(2, -40, slice)), 1, 960, 0, 0});
    cases.push_back({"composition time past 900000 keeps the tag time", FlvTag(9, 1000, AvcTag(2, 900001, slice)), 1, 1000, 0, 0});
    cases.push_back({"audio rate index 1 is 11000", FlvTag(8, 5, {0x26, 1, 2, 3}), 1, 5, 0, 11000});
    cases.push_back({"rate index 3 is 44000", FlvTag(8, 5, {0x2E, 1, 2, 3}), 1, 5, 0, 44000});
    cases.push_back({"a wrong previous tag size is damaged", FlvTag(8, 7, {0x2E, 1, 2}, 99), 1, 7, 2, 44000});
    cases.push_back({"the extended byte is the top of the time", FlvTag(8, 0x01000002, {0x2E, 1}), 1, 0x01000002, 0, 44000});
    {
        WriterBytes t = FlvTag(18, 0, {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'});
        Append(t, {9, 0, 0, 5, 0, 0, 0, 0, 0, 0, 1});  // a stream id that is not 0: no tag
        Append(t, FlvTag(8, 3, {0x2E, 9}));
        cases.push_back({"script data and a non-zero stream id are no frames", t, 1, 3, 0, 44000});
    }
    return cases;
}

class FlvTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(FlvTagTest, Frame) {
    const TagCase& c = GetParam();
    WriterBytes stream = FlvHead();
    Append(stream, c.tags);
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_FLV, stream);
    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames[0].timeStamp, c.timeStamp);
    EXPECT_EQ(frames[0].valid, c.valid);
    if (c.samplesPerSec != 0) {
        EXPECT_EQ(frames[0].samplesPerSec, c.samplesPerSec);
    }
    for (size_t block : {size_t{1}, size_t{6}}) EXPECT_EQ(ParseContainer(STREAM_TYPE_FLV, stream, {block}), frames);
}

INSTANTIATE_TEST_SUITE_P(Written, FlvTagTest, ::testing::ValuesIn(TagCases()), IntentName());

// A negative composition time is kept but warned about; one past 900000 ms is dropped with a
// warning; AAC without its AAC configuration is delivered bare with an error.
TEST(FlvStream, TimeAndConfigurationMessages) {
    const WriterBytes slice = {0x41, 0x9A, 0x00, 0x11};
    WriterBytes stream = FlvHead();
    Append(stream, FlvTag(9, 1000, AvcTag(2, -40, slice)));
    Append(stream, FlvTag(9, 1000, AvcTag(2, 900001, slice)));
    Append(stream, FlvTag(8, 0, {0xAE, 1, 0x21, 0x22}));
    ::Quolex::Testing::CapturedLog log;
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_FLV, stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(log.LevelOf("Negative cts, previous timestamps might be wrong."), 3);
    EXPECT_EQ(log.LevelOf("Invalid timestamp"), 3);
    EXPECT_EQ(log.LevelOf("No Codec Data for aac!"), 2);
    EXPECT_EQ(frames[2].body, (WriterBytes{0x21, 0x22}));
}

// NAL lengths that run past the tag: the units before are delivered, the frame is damaged.
TEST(FlvStream, NalLengthPastTheTag) {
    WriterBytes data = {0x27, 1, 0, 0, 0};
    PutBE32(data, 2);
    Append(data, {0x41, 0x9A});
    PutBE32(data, 1000);
    Append(data, {0x41});
    WriterBytes stream = FlvHead();
    Append(stream, FlvTag(9, 0, data));
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_FLV, stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].valid, kValidDamagedHeader);
    EXPECT_EQ(frames[0].body, (MediaBytes{0, 0, 0, 1, 0x41, 0x9A}));
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
