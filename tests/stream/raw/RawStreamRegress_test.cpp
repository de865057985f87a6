// Inputs the raw-stream fuzz target found, replayed the way it runs them: the frames of the
// stream in its block sizes must be those of one block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RawStreamSelect.h"
#include "support/RawStreamTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// Feeds the stream to a fresh parser in blocks whose sizes RawFuzzBlockSize picks from the sizing
// byte and the turn count, flushes, and returns every frame the sink collected; the test uses
// sizing 0 as its reference.
std::vector<RawFrame> Replay(uint8_t selector, const Bytes& stream, uint8_t sizing) {
    std::unique_ptr<IStreamAnalzyer> parser = MakeRawStream(selector);
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    RawFrameSink sink(data);
    Bytes copy = stream;
    size_t pos = 0, turn = 0;
    while (pos < copy.size()) {
        // The turn is counted from 1, and the bytes still left are passed along.
        const size_t n = RawFuzzBlockSize(sizing, ++turn, copy.size() - pos);
        EXPECT_EQ(data.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        EXPECT_EQ(parser->ParseData(data, &sink), 0u);
        pos += n;
    }
    // Frames still held inside the parser once the last block is in come out only here.
    EXPECT_EQ(parser->FlushBuffer(data, &sink), 0u);
    return sink.frames;
}

struct RegressCase {
    const char* intent;
    const char* file;  // under tests/data/regress
};

const RegressCase kRegressCases[] = {
    {"audio frame waiting for the start code after it keeps its number", "raw-audio-seq-after-wait.bin"},
};

class RawStreamRegress : public ::testing::TestWithParam<RegressCase> {};

TEST_P(RawStreamRegress, BlocksGiveTheFramesOfOneBlock) {
    const Bytes input = ReadTestData(std::string("regress/") + GetParam().file);
    // The first two bytes of each case file are the selector and the sizing byte.
    ASSERT_GE(input.size(), 2u);
    const Bytes stream(input.begin() + 2, input.end());
    // Same selector and stream, split the file's way and split with sizing 0: the frames must be
    // equal.
    EXPECT_EQ(Replay(input[0], stream, input[1]), Replay(input[0], stream, 0));
}

INSTANTIATE_TEST_SUITE_P(Fuzz, RawStreamRegress, ::testing::ValuesIn(kRegressCases),
                         [](const ::testing::TestParamInfo<RegressCase>& info) { return CaseName(info.param.intent); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
