// The WAV stream parser over files of ffmpeg and GStreamer: the data chunk cut into fixed
// blocks (4096 bytes; IMA ADPCM: nBlockAlign), the last one shorter, nothing outside it.
#include "stream/wav/WavStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "support/AviFlvWriter.h"
#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

struct WavFixture {
    const char* intent;
    const char* file;
    uint32_t encodeType, block;
    int32_t channels, rate, bits;
};

const WavFixture kWavFixtures[] = {
    {"PCM 16-bit", "wav/pcm16.wav", ENC_AUDIO_PCM16, 4096, 1, 8000, 16},
    {"A-law", "wav/alaw.wav", ENC_AUDIO_G711A, 4096, 1, 8000, 8},
    {"mu-law", "wav/mulaw.wav", ENC_AUDIO_G711U, 4096, 1, 8000, 8},
    {"IMA ADPCM in 512-byte blocks", "wav/ima_adpcm.wav", ENC_AUDIO_IMA_ADPCM, 512, 1, 16000, 16},
    {"GStreamer PCM stereo", "wav/pcm16_stereo_gst.wav", ENC_AUDIO_PCM16, 4096, 2, 11025, 16},
};

class WavFixtureTest : public ::testing::TestWithParam<WavFixture> {};

// ffprobe's packets cover the data chunk from its first byte on.
TEST_P(WavFixtureTest, FixedBlocksOverTheDataChunk) {
    const WavFixture& c = GetParam();
    const MediaBytes file = ReadMediaFile(c.file);
    const std::vector<ProbePacket> packets = ReadProbePackets(c.file);
    ASSERT_FALSE(packets.empty());
    const uint64_t start = static_cast<uint64_t>(packets[0].pos);
    const uint64_t total = std::accumulate(packets.begin(), packets.end(), uint64_t{0},
                                           [](uint64_t s, const ProbePacket& p) { return s + p.size; });
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_WAV, file);
    ASSERT_EQ(frames.size(), (total + c.block - 1) / c.block);
    uint64_t at = start;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const MediaFrame& f = frames[i];
        EXPECT_EQ(f.offset, at);
        EXPECT_EQ(f.body.size(), std::min<uint64_t>(c.block, start + total - at));
        EXPECT_EQ(f.body, MediaBytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + f.body.size())));
        EXPECT_EQ(f.frameType, FRAME_TYPE_AUDIO);
        EXPECT_EQ(f.streamType, STREAM_TYPE_WAV);
        EXPECT_EQ(f.encodeType, c.encodeType);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.seq, static_cast<int32_t>(i + 1));
        at += f.body.size();
    }
    EXPECT_EQ(at, start + total);
}

TEST_P(WavFixtureTest, AnyBlockSizeGivesTheFramesOfOneBlock) {
    const MediaBytes file = ReadMediaFile(GetParam().file);
    const std::vector<MediaFrame> whole = ParseContainer(STREAM_TYPE_WAV, file);
    for (size_t block : {size_t{1}, size_t{17}, size_t{65536}}) EXPECT_EQ(ParseContainer(STREAM_TYPE_WAV, file, {block}), whole) << block;
    std::mt19937 random(3);
    std::vector<size_t> sizes;
    for (int i = 0; i < 32; ++i) sizes.push_back(1 + random() % 5000);
    EXPECT_EQ(ParseContainer(STREAM_TYPE_WAV, file, sizes), whole);
}

INSTANTIATE_TEST_SUITE_P(Files, WavFixtureTest, ::testing::ValuesIn(kWavFixtures), IntentName());

WriterBytes WavHead(uint16_t tag, uint16_t blockAlign, uint32_t dataSize) {
    WriterBytes fmt;
    PutLE16(fmt, tag);
    PutLE16(fmt, 1);
    PutLE32(fmt, 8000);
    PutLE32(fmt, 16000);
    PutLE16(fmt, blockAlign);
    PutLE16(fmt, 16);
    WriterBytes out = {'R', 'I', 'F', 'F'};
    PutLE32(out, 0);
    PutCode(out, "WAVE");
    Append(out, RiffChunk("fmt ", fmt));
    PutCode(out, "data");
    PutLE32(out, dataSize);
    return out;
}

// A recorder that cannot seek back writes 0 or 0xFFFFFFFF as the data size: the samples run to
// the end. A size that the data does not reach ends with a shorter block at the end of input.
TEST(WavStream, DataSizesThatDoNotMatchTheData) {
    for (uint32_t size : {0u, 0xFFFFFFFFu, 100000u}) {
        WriterBytes stream = WavHead(1, 2, size);
        Append(stream, WriterBytes(5000, 7));
        const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_WAV, stream, {333});
        ASSERT_EQ(frames.size(), 2u) << size;
        EXPECT_EQ(frames[0].body.size(), 4096u);
        EXPECT_EQ(frames[1].body.size(), 5000u - 4096u);
    }
    // Bytes after the data chunk are not samples.
    WriterBytes stream = WavHead(1, 2, 10);
    Append(stream, WriterBytes(10, 1));
    Append(stream, RiffChunk("LIST", WriterBytes(40, 2)));
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_WAV, stream, {7});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, WriterBytes(10, 1));
}

// An IMA ADPCM header without nBlockAlign keeps the 4096-byte blocks; a "data" cut right after
// its code waits for the size instead of failing.
TEST(WavStream, ImaWithoutBlockAlignAndACutDataHead) {
    WriterBytes stream = WavHead(17, 0, 5000);
    Append(stream, WriterBytes(5000, 3));
    const std::vector<MediaFrame> frames = ParseContainer(STREAM_TYPE_WAV, stream, {40, 1, 1, 1, 1, 1, 100000});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].encodeType, ENC_AUDIO_IMA_ADPCM);
    EXPECT_EQ(frames[0].body.size(), 4096u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
