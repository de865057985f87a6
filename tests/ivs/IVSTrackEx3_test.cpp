// Parse type 3: scene records of 144 bytes.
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

// Each row parses a built payload under SP_IVS_PARSE_TRACK_EX3 and compares the return code, the
// type, byte length and null flag of every recorded call, and, through check, chosen record
// fields.
struct SceneCase {
    const char* intent;
    Bytes payload;
    uint32_t result;
    std::vector<IvsCallShape> calls;
    std::function<void(const std::vector<IvsCall>&)> check;
};

// The announced pointCount is set apart from the points written, so a record can announce fewer or
// more points than it carries; point i is written as (i, 100 + i).
SceneSpec Scene(uint32_t v0, uint8_t points, uint8_t writtenPoints) {
    SceneSpec s;
    s.v0 = v0;
    s.v4 = 4;
    s.v6 = 6;
    s.dataSeed = 0x30;
    s.v72 = {1, 2, 3, 4};
    s.pointCount = points;
    for (uint8_t i = 0; i < writtenPoints; ++i) s.points.push_back({i, static_cast<uint16_t>(100 + i)});
    return s;
}

// Record i comes from Scene(i, 2, 2) and the tail is 0xEE bytes; Scenes(2, 12) is 2 * 144 + 12 =
// 300 bytes, and the expected 288-byte call shows the tail yields no record.
Bytes Scenes(int n, size_t tail = 0) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        const Bytes r = SceneRecord(Scene(i, 2, 2));
        out.insert(out.end(), r.begin(), r.end());
    }
    out.insert(out.end(), tail, 0xEE);
    return out;
}

// The second record, from Scene(1, 2, 2), should carry v0 1, data byte 63 equal to 0x30 + 63, and
// point 1 with y 100 + 1 = 101.
void CheckTwo(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_SCENE>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].nValue0, 1u);
    EXPECT_EQ(r[1].nValue4, 4);
    EXPECT_EQ(r[1].nValue6, 6);
    EXPECT_EQ(r[1].abyData[63], 0x30 + 63);
    EXPECT_EQ(r[1].abyValue72[3], 4);
    EXPECT_EQ(r[1].nPointCount, 2);
    EXPECT_EQ(r[1].astPoint[1].nY, 101);
}

// Point bytes beyond the count are not copied.
void CheckPointsBeyondCount(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_SCENE>();
    ASSERT_EQ(r.size(), 1u);
    // Scene(0, 1, 5) wrote point 1 as (1, 101), yet the record keeps zeros there.
    EXPECT_EQ(r[0].astPoint[0].nY, 100);
    EXPECT_EQ(r[0].astPoint[1].nX, 0);
    EXPECT_EQ(r[0].astPoint[1].nY, 0);
}

void CheckSixteen(const std::vector<IvsCall>& calls) {
    // Point 15 holds y 100 + 15 = 115.
    EXPECT_EQ(calls.at(0).As<SP_IVS_SCENE>().at(0).astPoint[15].nY, 115);
}

// A count of 17 answers 9; input below 8 bytes, below one record or of 513 records answers 18 with
// no call, while 512 records give one call of 512 * 144 bytes.
const SceneCase kCases[] = {
    {"300 bytes give two records", Scenes(2, 12), 0, {{3, 288, false}}, CheckTwo},
    {"point bytes beyond the count are not copied", SceneRecord(Scene(0, 1, 5)), 0, {{3, 144, false}},
     CheckPointsBeyondCount},
    {"sixteen points fill the record", SceneRecord(Scene(0, 16, 16)), 0, {{3, 144, false}}, CheckSixteen},
    {"point count beyond 16", SceneRecord(Scene(0, 17, 16)), 9, {}, nullptr},
    {"shorter than 8 bytes", Bytes(7, 0), 18, {}, nullptr},
    {"shorter than one record", Bytes(143, 0), 18, {}, nullptr},
    {"512 records", Scenes(512), 0, {{3, 512 * 144, false}}, nullptr},
    {"513 records", Scenes(513), 18, {}, nullptr},
};

class IvsTrackEx3Test : public ::testing::TestWithParam<SceneCase> {};

TEST_P(IvsTrackEx3Test, CallsAndRecords) {
    const SceneCase& c = GetParam();
    IvsRecorder rec;
    EXPECT_EQ(rec.Parse(SP_IVS_PARSE_TRACK_EX3, c.payload), c.result);
    EXPECT_EQ(Shapes(rec.calls), c.calls);
    // check reads calls.at(0), so it runs only when a call was recorded.
    if (c.check && !rec.calls.empty()) c.check(rec.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, IvsTrackEx3Test, ::testing::ValuesIn(kCases), IntentName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
