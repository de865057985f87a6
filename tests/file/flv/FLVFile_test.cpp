// FLV files: every indexed frame read back by its entry equals the frame of the parse; AVC
// bodies are turned into start-code form again and AAC bodies get their ADTS header again.
#include "file/flv/FLVFile.h"

#include <gtest/gtest.h>

#include "support/AviFlvWriter.h"
#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"
#include "support/FileReadBack.h"
#include "support/TestFileParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

class FlvFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FlvFileTest, ReadBackEqualsTheParse) {
    const std::vector<IndexedFrame> frames = ParseAndReadBack(STREAM_TYPE_FLV, MediaDataPath(GetParam()));
    const std::vector<MediaFrame> parsed = ParseContainer(STREAM_TYPE_FLV, ReadMediaFile(GetParam()));
    ASSERT_EQ(frames.size(), parsed.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].entry.nFrameStartPos, parsed[i].offset) << i;
        EXPECT_EQ(frames[i].body, parsed[i].body) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FlvFileTest,
                         ::testing::Values("flv/h264_aac.flv", "flv/flv1_mp3.flv", "flv/h264_aac_gst.flv"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return CaseName(info.param); });

// A stream that changes its decoder configuration (parameter sets, NAL length size) and its
// AAC configuration: each frame is read back with the configuration in force at its tag.
TEST(FlvFile, ReadBackUsesTheConfigurationInForce) {
    auto avcConfig = [](uint8_t lengthSizeMinusOne, uint8_t spsByte) {
        WriterBytes data = {0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F, static_cast<uint8_t>(0xFC | lengthSizeMinusOne), 0xE1,
                            0, 2, 0x67, spsByte, 1, 0, 2, 0x68, 0xEE};
        return data;
    };
    auto keyFrame = [](int lengthSize) {
        WriterBytes data = {0x17, 1, 0, 0, 0};
        if (lengthSize == 4) PutBE32(data, 3);
        else data.push_back(3);
        Append(data, {0x65, 0x88, 0x84});
        return data;
    };
    WriterBytes stream = FlvHead();
    Append(stream, FlvTag(9, 0, avcConfig(3, 0x42)));
    Append(stream, FlvTag(8, 0, {0xAE, 0, 0x12, 0x10}));  // AAC LC 44100 Hz mono
    Append(stream, FlvTag(9, 0, keyFrame(4)));
    Append(stream, FlvTag(8, 10, {0xAE, 1, 0x21, 0x22}));
    Append(stream, FlvTag(9, 40, avcConfig(0, 0x4D)));
    Append(stream, FlvTag(8, 40, {0xAE, 0, 0x11, 0x90}));  // AAC LC 48000 Hz stereo
    Append(stream, FlvTag(9, 40, keyFrame(1)));
    Append(stream, FlvTag(8, 50, {0xAE, 1, 0x21, 0x22}));
    TempFile file(stream);
    const std::vector<IndexedFrame> frames = ParseAndReadBack(STREAM_TYPE_FLV, file.Path());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].body, (WriterBytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 0x88, 0x84}));
    EXPECT_EQ(frames[2].body, (WriterBytes{0, 0, 0, 1, 0x67, 0x4D, 0, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 0x88, 0x84}));
    // Copies: the record is packed, and the comparison binds references.
    const int32_t firstRate = frames[1].frame.nSamplesPerSec;
    const int32_t secondRate = frames[3].frame.nSamplesPerSec;
    const int32_t secondChannels = frames[3].frame.nChannels;
    EXPECT_EQ(firstRate, 44100);
    EXPECT_EQ(secondRate, 48000);
    EXPECT_EQ(secondChannels, 2);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
