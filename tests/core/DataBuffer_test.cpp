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
    EXPECT_EQ(capacities, (std::vector<uint32_t>{16384, 32768, 65536, 131072, 262144, 327680, 393216,
                                                 458752, 524288}));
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
