#include "core/FrameArena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FrameInfo.h"
#include "support/AllocationCounter.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Frames delivered in one call must keep their bytes where they were handed out, however
// much the storage grows after them, until Reset; the frame still being collected survives
// growth and Reset. ASan reports a read of freed storage as a fault.
TEST(FrameArena, DeliveredFramesStayInPlaceUntilReset) {
    const struct {
        const char* intent;
        std::vector<size_t> frameSizes;
        size_t partialSize;
    } kCases[] = {
        {"small frames, no growth", {100, 200, 300}, 50},
        {"frames that outgrow the storage several times", {40000, 70000, 150000, 300000}, 1000},
        {"one frame larger than the first storage", {1u << 20}, 0},
        {"partial frame larger than the delivered ones", {10, 20}, 500000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.intent);
        CFrameArena arena;
        std::vector<std::pair<const uint8_t*, Bytes>> delivered;
        uint8_t seed = 1;
        for (size_t size : c.frameSizes) {
            const Bytes frame = Pattern(size, seed++);
            // Appended in pieces, as packets arrive.
            for (size_t pos = 0; pos < frame.size(); pos += 184) {
                const size_t n = frame.size() - pos < 184 ? frame.size() - pos : 184;
                ASSERT_EQ(arena.Append(frame.data() + pos, static_cast<uint32_t>(n)), 0u);
            }
            ASSERT_EQ(arena.Size(), frame.size());
            delivered.emplace_back(arena.Data(), frame);
            arena.Publish();
            EXPECT_EQ(arena.Size(), 0u);
        }
        const Bytes partial = Pattern(c.partialSize, 0x55);
        ASSERT_EQ(arena.Append(partial.data(), static_cast<uint32_t>(partial.size())), 0u);
        for (const auto& entry : delivered)
            EXPECT_EQ(Bytes(entry.first, entry.first + entry.second.size()), entry.second);

        arena.Reset();
        ASSERT_EQ(arena.Size(), partial.size());
        if (!partial.empty()) {
            EXPECT_EQ(Bytes(arena.Data(), arena.Data() + arena.Size()), partial);
        }
    }
}

TEST(FrameArena, ClearDropsOnlyTheFrameBeingCollected) {
    CFrameArena arena;
    const Bytes first = Pattern(1000, 3);
    ASSERT_EQ(arena.Append(first.data(), 1000), 0u);
    const uint8_t* firstAt = arena.Data();
    arena.Publish();
    const Bytes dropped = Pattern(500, 9);
    ASSERT_EQ(arena.Append(dropped.data(), 500), 0u);
    arena.Clear();
    const Bytes second = Pattern(700, 11);
    ASSERT_EQ(arena.Append(second.data(), 700), 0u);
    EXPECT_EQ(Bytes(firstAt, firstAt + 1000), first);
    EXPECT_EQ(Bytes(arena.Data(), arena.Data() + 700), second);
    EXPECT_EQ(arena.Data(), firstAt + 1000);  // the dropped frame's space is used again

    EXPECT_EQ(arena.Append(nullptr, 1), +ERR_NULL_PARAM);
    EXPECT_EQ(arena.Append(nullptr, 0), +ERR_SUCCESS);
    EXPECT_EQ(arena.Size(), 700u);
}

TEST(FrameArena, StoreKeepsWholeCopiesOnlyBetweenFrames) {
    CFrameArena arena;
    const Bytes a = Pattern(100, 1);
    const Bytes b = Pattern(200000, 2);  // forces growth after a
    const uint8_t* atA = arena.Store(a.data(), 100);
    const uint8_t* atB = arena.Store(b.data(), 200000);
    ASSERT_NE(atA, nullptr);
    ASSERT_NE(atB, nullptr);
    EXPECT_EQ(Bytes(atA, atA + 100), a);
    EXPECT_EQ(Bytes(atB, atB + 200000), b);
    EXPECT_EQ(arena.Store(a.data(), 0), nullptr);
    EXPECT_EQ(arena.Store(nullptr, 5), nullptr);
    ASSERT_EQ(arena.Append(a.data(), 10), 0u);
    EXPECT_EQ(arena.Store(b.data(), 5), nullptr);  // would mix with the frame being collected
    EXPECT_EQ(arena.Size(), 10u);
}

// With the same amount per call, storage stops growing: no allocation in steady parsing.
TEST(FrameArena, SteadyCallsAllocateNothing) {
    CFrameArena arena;
    const Bytes frame = Pattern(30000, 5);
    auto call = [&] {
        arena.Reset();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(arena.Append(frame.data(), static_cast<uint32_t>(frame.size())), 0u);
            arena.Publish();
        }
    };
    for (int i = 0; i < 3; ++i) call();
    Testing::AllocationScope scope;
    for (int i = 0; i < 3; ++i) call();
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
