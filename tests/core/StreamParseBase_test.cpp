#include "core/StreamParseBase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "support/CapturedLog.h"
#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::CollectingSink;
using Testing::LeadMode;
using Testing::MakeTestFrame;
using Testing::ParseInBlocks;
using Testing::SeenFrame;
using Testing::TestStreamParser;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> Body(size_t n, uint8_t seed) {
    std::vector<uint8_t> body(n);
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(seed + i * 7) | 0x02;  // no 00 00 01
    return body;
}

// A stream mixing garbage, back-to-back frames, an empty body, a large frame, a damaged
// header and a start code right at the end; every block split must give the same frames.
std::vector<uint8_t> MixedStream() {
    return Concat({{0x11, 0x00, 0x00, 0x00},
                   MakeTestFrame(Body(10, 1)),
                   MakeTestFrame(Body(0, 2)),
                   {0x00, 0x00, 0x01},
                   MakeTestFrame(Body(3000, 3)),
                   MakeTestFrame(Body(5, 4), 0x00),  // damaged: measured to the next start code
                   {0x77, 0x78},
                   MakeTestFrame(Body(300, 5)),
                   MakeTestFrame(Body(20, 6)),
                   {0x00, 0x00, 0x01, 0xF0, 0xA5}});  // incomplete tail
}

TEST(StreamParseBase, AnyBlockSplitGivesTheSameFrames) {
    const std::vector<uint8_t> stream = MixedStream();
    const std::vector<SeenFrame> whole = ParseInBlocks(stream, {stream.size()});
    ASSERT_EQ(whole.size(), 6u);
    EXPECT_EQ(whole[3].valid, kValidDamagedHeader);
    EXPECT_EQ(whole[3].data.size(), 7u + 5u + 2u);  // header, body and the garbage up to the next code

    const std::vector<std::vector<size_t>> splits = {{1}, {2}, {3}, {17}, {4096}, {5, 1, 300, 2}};
    for (LeadMode lead : {LeadMode::None, LeadMode::Byte, LeadMode::Pair, LeadMode::Several}) {
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << "first block " << split[0] << " lead mode " << static_cast<int>(lead));
            EXPECT_EQ(ParseInBlocks(stream, split, lead), whole);
        }
    }
}

TEST(StreamParseBase, RandomSplitsMatchOneBlock) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> stream;
    for (int n = 0; n < 40; ++n) {
        auto garbage = Body(rng() % 9, static_cast<uint8_t>(n));
        stream.insert(stream.end(), garbage.begin(), garbage.end());
        auto frame = MakeTestFrame(Body(rng() % 700, static_cast<uint8_t>(n)), (rng() % 8) ? 0xA5 : 0x10);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto whole = ParseInBlocks(stream, {stream.size()}, LeadMode::None);
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> split;
        for (int k = 0; k < 64; ++k) split.push_back(1 + rng() % 257);
        EXPECT_EQ(ParseInBlocks(stream, split, LeadMode::Pair), whole) << "round " << round;
        EXPECT_EQ(ParseInBlocks(stream, split, LeadMode::Several), whole) << "round " << round;
    }
}

// Runs of zeros of every length around the search's steps, before frames, between a damaged
// header and the start code that ends it, and cut by block ends: the pair search crosses runs
// at once and must find what the byte-wise window finds.
TEST(StreamParseBase, ZeroRunsGiveTheFramesOfTheByteWiseScan) {
    std::vector<uint8_t> stream;
    for (size_t run : {1, 2, 3, 4, 5, 31, 32, 33, 64, 1000, 70000}) {
        stream.insert(stream.end(), run, 0x00);
        const auto frame = MakeTestFrame(Body(run % 50, static_cast<uint8_t>(run)), run % 3 == 0 ? 0x10 : 0xA5);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    stream.insert(stream.end(), 5000, 0x00);  // a run at the end
    const auto whole = ParseInBlocks(stream, {stream.size()}, LeadMode::None);
    ASSERT_EQ(whole.size(), 11u);
    for (const std::vector<size_t>& split : std::vector<std::vector<size_t>>{{stream.size()}, {1, 30, 4097}, {65536}}) {
        EXPECT_EQ(ParseInBlocks(stream, split, LeadMode::Pair), whole) << split[0];
        EXPECT_EQ(ParseInBlocks(stream, split, LeadMode::Byte), whole) << split[0];
    }
}

// A damaged header whose end never comes (no start code in more filler than the hold limit):
// the held bytes never pass the limit, the frame is dropped with one warning, and the frame
// after the filler is delivered intact at its offset.
TEST(StreamParseBase, AFrameWithoutEndIsDroppedAtTheHoldLimit) {
    std::vector<uint8_t> stream = MakeTestFrame(Body(100, 1));
    const auto damaged = MakeTestFrame(Body(100, 2), 0x00);
    stream.insert(stream.end(), damaged.begin(), damaged.end());
    stream.resize(stream.size() + CLogicData::kDefaultHoldLimit + 12345, 0x5A);
    const size_t lastAt = stream.size();
    const auto last = MakeTestFrame(Body(200, 3));
    stream.insert(stream.end(), last.begin(), last.end());
    for (size_t block : {size_t{65536} + 3, size_t{1} << 20, stream.size()}) {
        SCOPED_TRACE(block);
        CLogicData data;
        ASSERT_EQ(data.Reserve(), 0u);
        TestStreamParser parser(LeadMode::Pair);
        CollectingSink sink(&data);
        ::Quolex::Testing::CapturedLog log;
        for (size_t pos = 0; pos < stream.size(); pos += block) {
            const size_t n = std::min(block, stream.size() - pos);
            ASSERT_EQ(data.SetData(stream.data() + pos, static_cast<uint32_t>(n)), 0u);
            ASSERT_EQ(parser.ParseData(data, &sink), 0u);
            EXPECT_LE(data.NextKeptSize(), CLogicData::kDefaultHoldLimit);
        }
        ASSERT_EQ(sink.frames.size(), 2u);
        EXPECT_EQ(sink.frames[0].frameOffset, 0u);
        EXPECT_EQ(sink.frames[1].frameOffset, lastAt);
        EXPECT_EQ(sink.frames[1].data, last);
        size_t warnings = 0;
        for (const auto& r : log.records) warnings += r.message.find("over the hold limit") != std::string::npos;
        EXPECT_EQ(warnings, 1u);
    }
}

struct BlockCase {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
    size_t frames;           // frames delivered after the last block
    std::vector<uint8_t> kept;  // bytes kept for the next parse
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class StreamParseBaseBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(StreamParseBaseBlocks, DeliversAndKeeps) {
    const BlockCase& c = GetParam();
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    TestStreamParser parser;
    CollectingSink sink(&data);
    std::vector<std::vector<uint8_t>> blocks = c.blocks;
    for (auto& block : blocks) {
        ASSERT_EQ(data.SetData(block.data(), static_cast<uint32_t>(block.size())), 0u);
        ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    }
    EXPECT_EQ(sink.frames.size(), c.frames);
    EXPECT_EQ(std::vector<uint8_t>(data.NextKeptData(), data.NextKeptData() + data.NextKeptSize()), c.kept);
}

const std::vector<uint8_t> kFrameA = MakeTestFrame({0x10, 0x20, 0x30});

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamParseBaseBlocks,
    testing::Values(
        BlockCase{"NoStartCodeKeepsLastFour", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 0, {6, 7, 8, 9}},
        BlockCase{"ShortBlocksKeepEverything", {{0x00}, {0x00}, {0x01}}, 0, {0x00, 0x00, 0x01}},
        BlockCase{"FrameSplitOverTwoBlocks",
                  {{0x00, 0x00, 0x01, 0xF0, 0xA5, 0x00}, {0x03, 0x10, 0x20, 0x30}},
                  1,
                  {}},
        BlockCase{"StartCodeSplitOverTwoBlocks",
                  {{0x55, 0x00, 0x00}, {0x01, 0xF0, 0xA5, 0x00, 0x00, 0x99}},
                  1,
                  {0x99}},
        BlockCase{"IncompleteFrameIsKeptWhole",
                  {{0x99, 0x00, 0x00, 0x01, 0xF0, 0xA5, 0x00, 0x09, 0x01}},
                  0,
                  {0x00, 0x00, 0x01, 0xF0, 0xA5, 0x00, 0x09, 0x01}},
        BlockCase{"DamagedHeaderWithoutNextCodeIsKept",
                  {{0x00, 0x00, 0x01, 0xF0, 0x00, 0x12, 0x34, 0x56}},
                  0,
                  {0x00, 0x00, 0x01, 0xF0, 0x00, 0x12, 0x34, 0x56}},
        BlockCase{"DamagedHeaderMeasuredToNextCode",
                  {{0x00, 0x00, 0x01, 0xF0, 0x00, 0x12, 0x00, 0x00, 0x01, 0xF0, 0xA5, 0x00, 0x00}},
                  2,
                  {}},
        // A frame whose last bytes plus the next block form a start code: a single block
        // never sees that code, so a split must not either.
        BlockCase{"TailOfDeliveredFrameIsNotScannedAgain",
                  {{0x00, 0x00, 0x01, 0xF0, 0xA5, 0x00, 0x02, 0x00, 0x00}, {0x01, 0xF0, 0xA5, 0x00, 0x00}},
                  1,
                  {0xF0, 0xA5, 0x00, 0x00}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(StreamParseBase, BackToBackFramesInOrderWithGrowingOffsets) {
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    TestStreamParser parser;
    CollectingSink sink(&data);
    std::vector<uint8_t> first = Concat({{0xEE}, kFrameA, MakeTestFrame({0x44})});
    std::vector<uint8_t> second = Concat({{0x01, 0x02}, MakeTestFrame({0x55, 0x66}), {0x07}});
    ASSERT_EQ(data.SetData(first.data(), static_cast<uint32_t>(first.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    ASSERT_EQ(data.SetData(second.data(), static_cast<uint32_t>(second.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);

    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[0].frameOffset, 1u);
    EXPECT_EQ(sink.frames[0].bodyOffset, 8u);
    EXPECT_EQ(sink.frames[1].frameOffset, 1u + kFrameA.size());
    EXPECT_EQ(sink.frames[1].body, std::vector<uint8_t>({0x44}));
    const uint64_t thirdAt = first.size() + 2;
    EXPECT_EQ(sink.frames[2].frameOffset, thirdAt);
    EXPECT_EQ(sink.frames[2].bodyOffset, thirdAt + 7);
    EXPECT_EQ(sink.frames[2].body, std::vector<uint8_t>({0x55, 0x66}));
}

TEST(StreamParseBase, MissingSinkOrBlockIsRejected) {
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    TestStreamParser parser;
    CollectingSink sink;
    EXPECT_EQ(parser.ParseData(data, &sink), 6u);  // no block attached
    uint8_t byte = 0;
    ASSERT_EQ(data.SetData(&byte, 1), 0u);
    EXPECT_EQ(parser.ParseData(data, nullptr), 6u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex

namespace Quolex {
namespace StreamParser {
namespace {

// Inputs the scan fuzz target once found: first byte = number of block sizes, then the sizes
// (each n gives 1 + 3n bytes), then the stream.
TEST(StreamParseBase, FuzzRegressions) {
    for (const char* name : {"scan-rescanned-frame-tail.bin"}) {
        std::ifstream file(std::string(SP_TEST_DATA_DIR) + "/regress/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(input.empty());
        const size_t sizeCount = input[0] % 16;
        ASSERT_GE(input.size(), 1 + sizeCount);
        std::vector<size_t> split;
        for (size_t i = 0; i < sizeCount; ++i) split.push_back(1 + input[1 + i] * 3u);
        const std::vector<uint8_t> stream(input.begin() + 1 + static_cast<long>(sizeCount), input.end());
        const auto whole = Testing::ParseInBlocks(stream, {stream.size()}, Testing::LeadMode::None);
        EXPECT_EQ(Testing::ParseInBlocks(stream, split, Testing::LeadMode::Pair), whole) << name;
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
