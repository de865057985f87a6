#include "core/LogicData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace Quolex {
namespace StreamParser {
namespace {

std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Sets up a logical input of `kept` bytes kept from an earlier call followed by `block`.
void Prepare(CLogicData& data, std::vector<uint8_t>& earlier, size_t keepFrom, std::vector<uint8_t>& block) {
    ASSERT_EQ(data.Reserve(), 0u);
    ASSERT_EQ(data.SetData(earlier.data(), static_cast<uint32_t>(earlier.size())), 0u);
    ASSERT_EQ(data.KeepFrom(static_cast<int32_t>(keepFrom)), 0u);
    ASSERT_EQ(data.SetData(block.data(), static_cast<uint32_t>(block.size())), 0u);
}

TEST(LogicData, GetPointerReturnsBlockOrKeptOrJoins) {
    CLogicData data;
    std::vector<uint8_t> earlier = Iota(10);       // keeps 6..9
    std::vector<uint8_t> block = Iota(8, 10);      // logical 4..11 = 10..17
    Prepare(data, earlier, 6, block);
    ASSERT_EQ(data.GetSize(), 12);
    EXPECT_EQ(data.KeptSize(), 4);

    EXPECT_EQ(data.GetPointer(5, 3), block.data() + 1);  // wholly in the block: no copy
    const uint8_t* kept = data.GetPointer(1, 2);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[0], 7);

    const uint8_t* joined = data.GetPointer(2, 5);  // 8 9 | 10 11 12
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + 5), std::vector<uint8_t>({8, 9, 10, 11, 12}));
    // Exactly the three needed block bytes moved; the logical content is unchanged.
    EXPECT_EQ(data.KeptSize(), 7);
    EXPECT_EQ(data.BlockSize(), 5);
    EXPECT_EQ(data.GetSize(), 12);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(data.GetByte(i), 6 + i);
    EXPECT_EQ(data.GetPointer(7, 5), block.data() + 3);
}

// The boundary searches against a plain search of the logical content, for every split of a
// byte string rich in zeros and ones into kept bytes and block, and every search window.
TEST(LogicData, SearchesAcrossTheBoundaryAgreeWithAPlainSearch) {
    const std::vector<uint8_t> content = {0, 1, 0, 0, 1, 7, 0, 0, 0, 1, 0, 0, 5, 0, 0, 1, 0};
    const int32_t size = static_cast<int32_t>(content.size());
    auto plainOther = [&](int32_t from, int32_t end, uint8_t b) {
        for (int32_t p = std::max(from, 0); p < std::min(end, size); ++p)
            if (content[static_cast<size_t>(p)] != b) return p;
        return -1;
    };
    auto plain = [&](int32_t from, int32_t end, const std::vector<uint8_t>& needle) {
        end = std::min(end, size);
        const int32_t n = static_cast<int32_t>(needle.size());
        for (int32_t p = std::max(from, 0); p + n <= end; ++p)
            if (std::equal(needle.begin(), needle.end(), content.begin() + p)) return p;
        return -1;
    };
    for (size_t split = 0; split <= content.size(); ++split) {
        std::vector<uint8_t> earlier(content.begin(), content.begin() + static_cast<long>(split));
        earlier.insert(earlier.begin(), 0xEE);  // a dropped byte before the kept part
        std::vector<uint8_t> block(content.begin() + static_cast<long>(split), content.end());
        block.reserve(1);  // an empty block still needs an address
        CLogicData data;
        Prepare(data, earlier, 1, block);
        ASSERT_EQ(data.GetSize(), size);
        for (int32_t from = -1; from <= size; ++from) {
            for (int32_t end = from; end <= size + 1; ++end) {
                SCOPED_TRACE(testing::Message() << "split " << split << " from " << from << " end " << end);
                EXPECT_EQ(data.FindByte(from, end, 1), plain(from, end, {1}));
                EXPECT_EQ(data.FindByte(from, end, 5), plain(from, end, {5}));
                EXPECT_EQ(data.FindPair(from, end, 0, 1), plain(from, end, {0, 1}));
                EXPECT_EQ(data.FindPair(from, end, 0, 0), plain(from, end, {0, 0}));
                EXPECT_EQ(data.FindStartCodePrefix(from, end), plain(from, end, {0, 0, 1}));
                EXPECT_EQ(data.FindOtherThan(from, end, 0), plainOther(from, end, 0));
            }
            for (int32_t len = 0; from >= 0 && from + len <= size; ++len) {
                uint8_t scratch[32] = {};
                const uint8_t* p = data.Peek(from, len, scratch);
                ASSERT_NE(p, nullptr);
                EXPECT_TRUE(std::equal(p, p + len, content.begin() + from));
            }
        }
        uint8_t scratch[32];
        EXPECT_EQ(data.Peek(size - 1, 2, scratch), nullptr);
        EXPECT_EQ(data.Peek(-1, 1, scratch), nullptr);
        EXPECT_EQ(data.KeptSize(), static_cast<int32_t>(split)) << "searching never joins";
    }
}

TEST(LogicData, OutOfRangeAccessGivesNothing) {
    CLogicData data;
    std::vector<uint8_t> earlier = Iota(4);
    std::vector<uint8_t> block = Iota(4, 4);
    Prepare(data, earlier, 2, block);
    EXPECT_EQ(data.GetPointer(-1, 1), nullptr);
    EXPECT_EQ(data.GetPointer(0, 7), nullptr);
    EXPECT_EQ(data.GetPointer(5, 2), nullptr);
    EXPECT_EQ(data.GetPointer(2, -1), nullptr);
    EXPECT_NE(data.GetPointer(6, 0), nullptr);
    EXPECT_EQ(data.GetByte(6), 0);
    EXPECT_EQ(data.GetByte(-1), 0);
    uint16_t value = 0;
    EXPECT_TRUE(data.ReadU16BE(1, value));
    EXPECT_EQ(value, 0x0304);
    EXPECT_FALSE(data.ReadU16BE(5, value));
    EXPECT_EQ(data.KeepFrom(7), 6u);
    EXPECT_EQ(data.KeepFrom(-1), 6u);
    EXPECT_EQ(data.KeepFrom(6), 0u);  // the end: keeps nothing
    EXPECT_EQ(data.NextKeptSize(), 0u);
}

TEST(LogicData, WithoutBlockNothingIsReadable) {
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    EXPECT_EQ(data.SetData(nullptr, 4), 13u);
    EXPECT_EQ(data.GetPointer(0, 0), nullptr);
    EXPECT_EQ(data.GetByte(0), 0);
    EXPECT_EQ(data.KeepFrom(0), 13u);
}

TEST(LogicData, KeepFromInKeptPartTakesTheWholeBlock) {
    CLogicData data;
    std::vector<uint8_t> earlier = Iota(6);  // keeps 3 4 5
    std::vector<uint8_t> block = {6, 7};
    Prepare(data, earlier, 3, block);
    ASSERT_EQ(data.KeepFrom(1), 0u);
    EXPECT_EQ(std::vector<uint8_t>(data.NextKeptData(), data.NextKeptData() + data.NextKeptSize()),
              std::vector<uint8_t>({4, 5, 6, 7}));
}

// A frame held over many calls, each block written into the same caller buffer (as a reader
// does): the kept bytes stay where they are, only each new block is copied, and the content
// is that of the stream.
TEST(LogicData, HoldingAFrameCopiesOnlyTheNewBytes) {
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    std::vector<uint8_t> block(1000);
    // Where the oldest kept byte lay in the previous call, as the kept part's start and offset.
    const uint8_t* lastKept = nullptr;
    uint64_t lastBase = 0;
    int32_t lastKeptSize = 0;
    uint32_t moves = 0;
    for (int call = 0; call < 200; ++call) {
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(call + k);
        ASSERT_EQ(data.SetData(block.data(), static_cast<uint32_t>(block.size())), 0u);
        const uint64_t base = data.BaseOffset();
        if (lastKept != nullptr && base - lastBase < static_cast<uint64_t>(lastKeptSize) &&
            data.KeptData() != lastKept + (base - lastBase))
            ++moves;
        lastKept = data.KeptData();
        lastBase = base;
        lastKeptSize = data.KeptSize();
        ASSERT_EQ(data.KeepFrom(call < 100 ? 0 : 1000), 0u);  // the second half slides by one block
        ASSERT_EQ(data.NextKeptSize(), call < 100 ? static_cast<uint32_t>((call + 1) * 1000) : 100000u);
    }
    ASSERT_EQ(data.SetData(block.data(), 0), 0u);
    ASSERT_EQ(data.GetSize(), 100000);
    for (int32_t pos = 0; pos < 100000; pos += 997)
        ASSERT_EQ(data.GetByte(pos), static_cast<uint8_t>(100 + pos / 1000 + pos % 1000)) << pos;
    EXPECT_LE(moves, 12u) << "the kept part moves only when it grows geometrically";
}

// The stream parsers of program streams keep again from an earlier position after the base
// loop kept: the last call counts, and the remainder reads as one piece.
TEST(LogicData, LastKeepFromCountsAndTheRemainderJoins) {
    CLogicData data;
    std::vector<uint8_t> earlier = Iota(6);  // keeps 3 4 5
    std::vector<uint8_t> block = {6, 7, 8};
    Prepare(data, earlier, 3, block);
    ASSERT_EQ(data.KeepFrom(4), 0u);
    ASSERT_EQ(data.KeepFrom(1), 0u);
    ASSERT_EQ(data.NextKeptSize(), 5u);
    const uint8_t* rest = data.NextKeptData();
    EXPECT_EQ(std::vector<uint8_t>(rest, rest + 5), std::vector<uint8_t>({4, 5, 6, 7, 8}));
    std::fill(block.begin(), block.end(), 0);  // the caller reuses its buffer
    std::vector<uint8_t> next = {9};
    ASSERT_EQ(data.SetData(next.data(), 1), 0u);
    ASSERT_EQ(data.GetSize(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(data.GetByte(i), 4 + i);
}

TEST(LogicData, IndexOffsetsAdvanceByConsumedBytes) {
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    std::vector<uint8_t> block(100, 0xAA);
    uint64_t body = 0, frame = 0;
    for (int call = 0; call < 3; ++call) {
        ASSERT_EQ(data.SetData(block.data(), 100), 0u);
        data.SetIndex(10, 5);
        data.GetIndex(body, frame);
        // Each call keeps the last 20 bytes, so logical 0 moves by size - 20 each time.
        const uint64_t base = call == 0 ? 0 : 80 + (call - 1) * 100;
        EXPECT_EQ(frame, base + 5);
        EXPECT_EQ(body, base + 10);
        ASSERT_EQ(data.KeepFrom(data.GetSize() - 20), 0u);
    }
    data.SetIndex64(-1, 7);
    data.GetIndex(body, frame);
    EXPECT_EQ(body, 180u + 10u);
    EXPECT_EQ(frame, 180u + 7u);
    data.Reset();
    data.GetIndex(body, frame);
    EXPECT_EQ(frame, 0u);
    EXPECT_FALSE(data.HasBlock());
}

TEST(LogicData, JoinKeepsEarlierPointersAliveThroughOneGrowth) {
    CLogicData data;
    std::vector<uint8_t> earlier(16384, 0x11);
    std::vector<uint8_t> block(40000, 0x22);
    Prepare(data, earlier, 0, block);  // kept is full: any join must grow it
    const uint8_t* first = data.GetPointer(0, 16);
    ASSERT_NE(first, nullptr);
    const uint8_t* joined = data.GetPointer(16000, 1000);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(data.Grown());
    EXPECT_EQ(data.Kept().PreviousData(), first);  // the replaced storage is still allocated
    EXPECT_EQ(first[0], 0x11);
    EXPECT_EQ(joined[999], 0x22);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
