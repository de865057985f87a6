// Every payload kind cut at every length: a clean error or a correct partial result, never a
// read past the cut (each prefix is its own exact-size heap block, so AddressSanitizer sees
// any overread). Also: every kind answers 13 when memory runs out, and allocates no more
// than one result block per callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "StreamParser.h"
#include "support/AllocationCounter.h"
#include "support/CaseName.h"
#include "support/IvsPayloadBuilder.h"
#include "support/IvsRecorder.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;
using Quolex::Testing::AllocationScope;
using Quolex::Testing::FailingNothrowAllocations;

struct Kind {
    const char* intent;
    uint32_t parseType;
    Bytes payload;
    bool prefixCalls;  // a clean cut gives a prefix of the full call sequence
};

const Kind kKinds[] = {
    {"type 0 tracked objects", 0, SampleTrackPayload(5), false},
    {"type 1 tracked objects with extensions", 1, SampleTrackExPayload(5), false},
    {"type 2 A1 and common objects", 2, SampleTrackEx2Payload(8), true},
    {"type 3 scenes", 3, SampleSceneEx3Payload(3), false},
    {"type 21 traffic plans", 21, SampleTrafficPayload(12), false},
};

class IvsKindTest : public ::testing::TestWithParam<Kind> {};

TEST_P(IvsKindTest, EveryCutIsACleanErrorOrAPartialResult) {
    const Kind& k = GetParam();
    IvsRecorder full;
    ASSERT_EQ(full.Parse(k.parseType, k.payload), 0u);
    ASSERT_FALSE(full.calls.empty());
    const auto fullShapes = Shapes(full.calls);
    for (size_t cut = 1; cut < k.payload.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::unique_ptr<uint8_t[]> prefix(new uint8_t[cut]);
        std::copy(k.payload.begin(), k.payload.begin() + cut, prefix.get());
        IvsRecorder rec;
        const uint32_t rc = SP_ParseIVS(prefix.get(), static_cast<uint32_t>(cut), k.parseType, &IvsRecorder::Callback,
                                        &rec);
        ASSERT_TRUE(rc == 0 || rc == 6 || rc == 9 || rc == 18) << rc;
        const auto shapes = Shapes(rec.calls);
        if (k.prefixCalls) {
            ASSERT_LE(shapes.size(), fullShapes.size());
            for (size_t i = 0; i < shapes.size(); ++i) {
                // the call of a cut group or segment may only be its empty form
                if (shapes[i].null) continue;
                EXPECT_EQ(shapes[i], fullShapes[i]);
            }
        }
        if (rc != 0) continue;
        for (const IvsCallShape& s : shapes) {
            const bool known = std::any_of(fullShapes.begin(), fullShapes.end(), [&](const IvsCallShape& f) {
                return f.type == s.type && s.byteLen <= f.byteLen;
            });
            EXPECT_TRUE(known || s.null) << s.type << " " << s.byteLen;
        }
    }
}

TEST_P(IvsKindTest, OutOfMemoryAnswers13WithoutACall) {
    const Kind& k = GetParam();
    IvsRecorder rec;
    uint32_t rc = 0;
    {
        FailingNothrowAllocations failing;
        rc = rec.Parse(k.parseType, k.payload);
    }
    EXPECT_EQ(rc, 13u);
    EXPECT_TRUE(rec.calls.empty());
}

// The recorder copies inside the callback, so the count runs around a bare callback.
TEST_P(IvsKindTest, OneResultBlockPerCallback) {
    const Kind& k = GetParam();
    struct Count {
        size_t calls = 0;
    } count;
    auto cb = [](uint32_t, void*, uint32_t, void* user) { ++static_cast<Count*>(user)->calls; };
    size_t allocations = 0;
    {
        AllocationScope scope;
        ASSERT_EQ(SP_ParseIVS(k.payload.data(), static_cast<uint32_t>(k.payload.size()), k.parseType, cb, &count), 0u);
        allocations = scope.Count();
    }
    EXPECT_GE(count.calls, 1u);
    EXPECT_LE(allocations, count.calls);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IvsKindTest, ::testing::ValuesIn(kKinds), IntentName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
