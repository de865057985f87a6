// AVI files: every indexed frame read back by its entry equals the frame of the parse (AAC
// audio included, whose ADTS header is built again), and the totals count the frames.
#include "file/avi/AVIFile.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"
#include "support/FileReadBack.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

class AviFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AviFileTest, ReadBackEqualsTheParse) {
    const std::vector<IndexedFrame> frames = ParseAndReadBack(STREAM_TYPE_AVI, MediaDataPath(GetParam()));
    // The index holds the sound frames of the stream parser, in order.
    std::vector<MediaFrame> parsed;
    for (const MediaFrame& f : ParseContainer(STREAM_TYPE_AVI, ReadMediaFile(GetParam())))
        if (f.valid == 0) parsed.push_back(f);
    ASSERT_EQ(frames.size(), parsed.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].entry.nFrameStartPos, parsed[i].offset) << i;
        EXPECT_EQ(frames[i].entry.nStreamStartPos, parsed[i].bodyOffset) << i;
        EXPECT_EQ(frames[i].body, parsed[i].body) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AviFileTest,
                         ::testing::Values("avi/mpeg4_pcm.avi", "avi/h264_mp3_pipe.avi", "avi/h264_aac_gst.avi",
                                           "avi/mpeg4_pcm_odml.avi"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return CaseName(info.param); });

TEST(AviFile, Totals) {
    std::unique_ptr<IFileAnalzyer> parser(CreateFileParser(STREAM_TYPE_AVI));
    FilePtr file = CreateFileManipulate(MediaDataPath("avi/mpeg4_pcm.avi").c_str(), kModeRead);
    IndexCollector sink;
    ASSERT_EQ(parser->ParseFile(file, &sink), 0u);
    EXPECT_EQ(sink.info.nVideoCount, 15u);
    EXPECT_EQ(sink.info.nAudioCount, 4u);
    EXPECT_EQ(sink.info.nKeyFrameCount, 3u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
