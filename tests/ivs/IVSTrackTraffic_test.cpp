// Parse type 21: blocks, traffic plans and their regions.
#include <gtest/gtest.h>

#include <functional>

#include "StreamParser.h"
#include "support/CaseName.h"
#include "support/IvsPayloadBuilder.h"
#include "support/IvsRecorder.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// Each row parses a payload of blocks, where a block may hold plans and each plan regions, and
// compares the return code, the recorded call shapes and, through check, the fields. Only type 13
// blocks give records: every expected call has type 177 and 24 bytes per recorded block, so two
// blocks give 48 and 32 give 32 * 24.
struct TrafficCase {
    const char* intent;
    Bytes payload;
    uint32_t result;
    std::vector<IvsCallShape> calls;
    std::function<void(const std::vector<IvsCall>&)> check;
};

// Region i holds i, 9 and 1000 + i, so the second region of Regions(2) reads 1, 9, 1001 in
// CheckOne.
Bytes Regions(int n) {
    std::vector<Bytes> r;
    for (int i = 0; i < n; ++i) r.push_back(TrafficRegion(static_cast<uint8_t>(i), 9, 1000u + i));
    return Concat(r);
}

Bytes OnePlan(int regions) { return TrafficPlan(3, 0x1234, {Regions(regions)}); }

// Plan i carries value i and one region; CheckTwoBlocks reads plans[2].nValue0 == 2 from Plans(3).
Bytes Plans(int n) {
    std::vector<Bytes> p;
    for (int i = 0; i < n; ++i) p.push_back(TrafficPlan(static_cast<uint8_t>(i), 1, {Regions(1)}));
    return Concat(p);
}

// Every block is type 13 with one single-region plan, each adding 24 bytes to the call.
Bytes Blocks(int n) {
    std::vector<Bytes> b;
    for (int i = 0; i < n; ++i) b.push_back(IvsBlock(13, OnePlan(1)));
    return Concat(b);
}

// The recorded entry holds the block record in traffic, its plans in plans, and the regions
// grouped per plan, so regions[0] belongs to plan 0.
void CheckOne(const std::vector<IvsCall>& calls) {
    const auto& t = calls.at(0).traffic;
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].traffic.nBlockType, 13);
    EXPECT_EQ(t[0].traffic.nPlanCount, 1);
    ASSERT_EQ(t[0].plans.size(), 1u);
    EXPECT_EQ(t[0].plans[0].nValue0, 3);
    EXPECT_EQ(t[0].plans[0].nValue2, 0x1234);
    EXPECT_EQ(t[0].plans[0].nRegionCount, 2);
    ASSERT_EQ(t[0].regions[0].size(), 2u);
    EXPECT_EQ(t[0].regions[0][1].nValue0, 1);
    EXPECT_EQ(t[0].regions[0][1].nValue1, 9);
    EXPECT_EQ(t[0].regions[0][1].nValue4, 1001u);
}

// The first block, IvsBlock(13, {}), has no plan data, so its plan count is 0 and its plan pointer
// null; the second carries Plans(3).
void CheckTwoBlocks(const std::vector<IvsCall>& calls) {
    const auto& t = calls.at(0).traffic;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].traffic.nPlanCount, 0);
    EXPECT_EQ(t[0].traffic.pPlans, nullptr);
    EXPECT_EQ(t[1].traffic.nPlanCount, 3);
    EXPECT_EQ(t[1].plans[2].nValue0, 2);
}

// A third IvsBlock argument replaces the block length: 0, or 60 reaching past the payload, stops
// the walk with result 0 and drops the block. Up to 32 blocks, plans or regions pass while 33
// answer 18, a plan of length 0 answers 18, and a plan without a whole region answers 6.
const TrafficCase kCases[] = {
    {"one traffic block with one plan of two regions", IvsBlock(13, OnePlan(2)), 0, {{177, 24, false}}, CheckOne},
    {"blocks of other types are stepped over",
     Concat({IvsBlock(2, Bytes(6, 0)), IvsBlock(13, OnePlan(2)), IvsBlock(5, {})}), 0, {{177, 24, false}}, CheckOne},
    {"a traffic block without plans gives a record without plans",
     Concat({IvsBlock(13, {}), IvsBlock(13, Plans(3))}), 0, {{177, 48, false}}, CheckTwoBlocks},
    {"no traffic block gives no call", Concat({IvsBlock(2, Bytes(4, 0))}), 0, {}, nullptr},
    {"shorter than 8 bytes", Bytes(7, 0), 18, {}, nullptr},
    {"block length 0 ends the walk", Concat({IvsBlock(2, {}, 0), IvsBlock(13, OnePlan(1))}), 0, {}, nullptr},
    {"block length past the payload ends the walk", Concat({IvsBlock(13, OnePlan(1), 60)}), 0, {}, nullptr},
    {"32 traffic blocks", Blocks(32), 0, {{177, 32 * 24, false}}, nullptr},
    {"33 traffic blocks", Blocks(33), 18, {}, nullptr},
    {"plan data shorter than 8 bytes", IvsBlock(13, Bytes(7, 0)), 18, {}, nullptr},
    {"plan length 0 leaves no plan", IvsBlock(13, TrafficPlan(1, 1, {Regions(1)}, 0)), 18, {}, nullptr},
    {"32 plans", IvsBlock(13, Plans(32)), 0, {{177, 24, false}}, nullptr},
    {"33 plans", IvsBlock(13, Plans(33)), 18, {}, nullptr},
    {"plan without regions", IvsBlock(13, TrafficPlan(1, 1, {})), 6, {}, nullptr},
    {"plan with less than one region", IvsBlock(13, TrafficPlan(1, 1, {Bytes(7, 0)})), 6, {}, nullptr},
    {"32 regions", IvsBlock(13, OnePlan(32)), 0, {{177, 24, false}}, nullptr},
    {"33 regions", IvsBlock(13, OnePlan(33)), 18, {}, nullptr},
};

class IvsTrafficTest : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(IvsTrafficTest, CallsAndRecords) {
    const TrafficCase& c = GetParam();
    IvsRecorder rec;
    EXPECT_EQ(rec.Parse(SP_IVS_PARSE_TRACK_EX15, c.payload), c.result);
    EXPECT_EQ(Shapes(rec.calls), c.calls);
    if (c.check && !rec.calls.empty()) c.check(rec.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, IvsTrafficTest, ::testing::ValuesIn(kCases), IntentName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
