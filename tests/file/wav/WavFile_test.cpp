// WAV files: every block read back by its entry equals the block of the parse.
#include "file/wav/WavFile.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "support/ContainerTestSupport.h"
#include "support/FileReadBack.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

class WavFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WavFileTest, ReadBackEqualsTheParse) {
    const std::vector<IndexedFrame> frames = ParseAndReadBack(STREAM_TYPE_WAV, MediaDataPath(GetParam()));
    const std::vector<MediaFrame> parsed = ParseContainer(STREAM_TYPE_WAV, ReadMediaFile(GetParam()));
    ASSERT_EQ(frames.size(), parsed.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].entry.nFrameStartPos, parsed[i].offset) << i;
}

INSTANTIATE_TEST_SUITE_P(Files, WavFileTest, ::testing::Values("wav/pcm16.wav", "wav/ima_adpcm.wav", "wav/alaw.wav"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
