#include "core/DataBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quolex {
namespace StreamParser {
namespace {

TEST(DataBuffer, GrowthSteps) {
    CDataBuffer buffer;
    std::vector<uint8_t> byte(1, 0x5A);
    std::vector<uint32_t> capacities;
    for (uint32_t size = 0; size < 500000; ++size) {
        ASSERT_EQ(buffer.Append(byte.data(), 1, false), 0u);
        if (capacities.empty() || capacities.back() != buffer.Capacity()) capacities.push_back(buffer.Capacity());
    }
    // Doubling up to 256000 bytes, then half the capacity at a time (geometric, so appending
    // costs O(1) per byte however large the buffer grows).
    EXPECT_EQ(capacities, (std::vector<uint32_t>{16384, 32768, 65536, 131072, 262144, 393216, 589824}));
    EXPECT_EQ(buffer.Size(), 500000u);
    EXPECT_EQ(buffer.Data()[499999], 0x5A);
}

TEST(DataBuffer, PreviousStorageKeptOnlyWhenAsked) {
    std::vector<uint8_t> chunk(16384, 0x01);
    CDataBuffer buffer;
    ASSERT_EQ(buffer.Append(chunk.data(), static_cast<int64_t>(chunk.size()), false), 0u);
    const uint8_t* before = buffer.Data();
    ASSERT_EQ(buffer.Append(chunk.data(), 1, true), 0u);
    EXPECT_EQ(buffer.PreviousData(), before);
    EXPECT_EQ(before[16383], 0x01);  // still readable (ASan would object otherwise)
    buffer.Clear();
    EXPECT_EQ(buffer.PreviousData(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);

    CDataBuffer other;
    ASSERT_EQ(other.Append(chunk.data(), static_cast<int64_t>(chunk.size()), false), 0u);
    ASSERT_EQ(other.Append(chunk.data(), 1, false), 0u);
    EXPECT_EQ(other.PreviousData(), nullptr);
}

TEST(DataBuffer, DroppedFrontIsReusedWithoutGrowing) {
    std::vector<uint8_t> chunk(10000);
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<uint8_t>(k);
    CDataBuffer buffer;
    ASSERT_EQ(buffer.Append(chunk.data(), 10000, false), 0u);
    const uint32_t capacity = buffer.Capacity();
    buffer.DropFront(4000);  // fewer dropped than remain: nothing moves
    EXPECT_EQ(buffer.Size(), 6000u);
    EXPECT_EQ(buffer.Data()[0], chunk[4000]);
    buffer.DropFront(3000);  // now more dropped than remain: the rest moves down
    EXPECT_EQ(buffer.Size(), 3000u);
    EXPECT_EQ(buffer.Data()[0], chunk[7000]);
    EXPECT_EQ(buffer.Room(), capacity - 3000u);
    // A window that slides over a stream stays within its first storage.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(buffer.Append(chunk.data(), 5000, false), 0u);
        buffer.DropFront(5000);
    }
    EXPECT_EQ(buffer.Capacity(), capacity);
    EXPECT_EQ(buffer.Size(), 3000u);
    EXPECT_EQ(buffer.Data()[2999], chunk[4999]);
    buffer.DropFront(1u << 30);  // clipped to the size
    EXPECT_EQ(buffer.Size(), 0u);
}

TEST(DataBuffer, ArgumentRules) {
    CDataBuffer buffer;
    uint8_t byte = 7;
    EXPECT_EQ(buffer.Append(nullptr, 1, false), 6u);
    EXPECT_EQ(buffer.Append(&byte, 0, false), 0u);
    EXPECT_EQ(buffer.Append(&byte, -5, false), 0u);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Reserve(100), 0u);
    EXPECT_EQ(buffer.Capacity(), 100u);
    EXPECT_EQ(buffer.Reserve(50), 0u);  // smaller request keeps the storage
    EXPECT_EQ(buffer.Capacity(), 100u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
