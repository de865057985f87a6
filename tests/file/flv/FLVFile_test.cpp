// FLV files: every indexed frame read back by its entry equals the frame of the parse; AVC
// bodies are turned into start-code form again and AAC bodies get their ADTS header again.
#include "file/flv/FLVFile.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"
#include "support/FileReadBack.h"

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

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
