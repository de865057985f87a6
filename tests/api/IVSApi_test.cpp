// SP_ParseIVS: argument checks, dispatch by parse type, and the log lines of the failures.
#include <gtest/gtest.h>

#include "StreamParser.h"
#include "support/CapturedLog.h"
#include "support/CaseName.h"
#include "support/IvsPayloadBuilder.h"
#include "support/IvsRecorder.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;
using Quolex::Testing::CapturedLog;

// A null buffer with length 4 and a valid buffer with length 0 are both rejected with 6, before
// the callback is invoked.
TEST(IvsApi, NullDataOrLengthZeroIs6) {
    CapturedLog log;
    const uint8_t byte = 1;
    IvsRecorder rec;
    EXPECT_EQ(SP_ParseIVS(nullptr, 4, 0, &IvsRecorder::Callback, &rec), 6u);
    EXPECT_EQ(SP_ParseIVS(&byte, 0, 0, &IvsRecorder::Callback, &rec), 6u);
    EXPECT_TRUE(rec.calls.empty());
    // Both fixed fragments of the rejection message are logged at level 2.
    EXPECT_EQ(log.LevelOf("[SP_ParseIVS] input param buffer"), 2);
    EXPECT_EQ(log.LevelOf(",len 0 is invailed! \n"), 2);
}

TEST(IvsApi, NullCallbackIs6) {
    const Bytes payload = SampleTrackPayload(1);
    // The payload is valid, so the 6 comes from the null callback alone.
    EXPECT_EQ(SP_ParseIVS(payload.data(), static_cast<uint32_t>(payload.size()), 0, nullptr, nullptr), 6u);
}

TEST(IvsApi, UnknownParseTypeIs17) {
    CapturedLog log;
    const Bytes payload = SampleTrackPayload(1);
    IvsRecorder rec;
    // Types outside the dispatch, the largest value included, give 17 without a callback; only the
    // message for the first one is checked.
    for (uint32_t type : {4u, 20u, 22u, 0xFFFFFFFFu}) EXPECT_EQ(rec.Parse(type, payload), 17u) << type;
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(log.LevelOf("[SP_ParseIVS] ivs parsetype 4 is invailed \n"), 2);
}

TEST(IvsApi, ErrorTextsOfTheIvsCodes) {
    const char* text = nullptr;
    ASSERT_EQ(SP_ErrorToString(15, &text), 0u);
    EXPECT_STREQ(text, "IVS version is wrong!");
    // SP_IVS_ERROR_LENGTH has no text of its own and gets the generic one.
    ASSERT_EQ(SP_ErrorToString(SP_IVS_ERROR_LENGTH, &text), 0u);
    EXPECT_STREQ(text, "Unknown error!");
}

struct MessageCase {
    const char* intent;
    uint32_t parseType;
    Bytes payload;
    uint32_t result;
    const char* message;
};

// The version as 16 bits, the object count as 8 bits, then one zero byte.
Bytes TrackHeader(uint16_t version, uint8_t count) { return IvsWriter().U16(version).U8(count).U8(0).bytes(); }

// Each entry is one rejection path, checked with the text it logs. The codes are 15 for a wrong
// version and 18 for short data, bad segment types and out-of-range counts. They are 9 when an
// object inside a type-2 common segment has a length its kind does not allow.
const MessageCase kMessages[] = {
    {"type 0 version", 0, TrackHeader(2, 1), 15, "[ParseIVSTrack] version is invailed! version 2.\n"},
    {"type 1 short", 1, Bytes{1, 0}, 18, "[ParseIVSTrackEx] data is not enough! 2\n"},
    {"type 1 version", 1, TrackHeader(3, 1), 15, "[ParseIVSTrackEx] version is invailed! version = 3\n"},
    {"type 1 object count", 1, TrackHeader(1, 201), 16, "[ParseIVSTrack] object num is invailed! nIvsObjNum = 201\n"},
    {"type 2 segment type", 2, IvsWriter().U8(0x30).U8(0).U16(8).U32(0).bytes(), 18,
     "ParseIVSTrackEx2 invailed segment type = {48, 8}! \n"},
    {"type 2 A1 size", 2, A1Segment(2, 24, Bytes(24, 0)), 18,
     "ParseIVSTrackA1 object data is not enough! objCount = 2, objInfoLen = 24, dataLen = 24\n"},
    {"type 2 vehicle length", 2, CommonSegment(0x41, {GroupSpec{1, {ObjectBytes(2, Bytes(15, 0))}}}), 9,
     "[ParseVehicleObject]VehicleObjectLen is not allowed.objsize = 19\n"},
    {"type 2 face length", 2, CommonSegment(0x41, {GroupSpec{1, {ObjectBytes(15, Bytes(7, 0))}}}), 9,
     "[ParseFaceObject]FaceObjectLen is not allowed.objsize = 11\n"},
    {"type 2 signal flow length", 2, CommonSegment(0x41, {GroupSpec{1, {ObjectBytes(18, Bytes(7, 0))}}}), 9,
     "[ParseSignalFlow]SignalFlowLen is not allowed.objsize = 11\n"},
    {"type 2 common object length", 2, CommonSegment(0x41, {GroupSpec{1, {ObjectBytes(3, Bytes(7, 0))}}}), 9,
     "[ParseCommonObject]CommonObjectLen is not allowed.objsize = 11\n"},
    {"type 2 group failure", 2, CommonSegment(0x41, {GroupSpec{1, {ObjectBytes(3, Bytes(7, 0))}}}), 9,
     "[ParseIVSCommonObj] IVS format is error "},
    {"type 2 track point count", 2,
     CommonSegment(0x41, {GroupSpec{1, {ShortObject(1, 1, 1, AttributeItem(0x84, Bytes{0, 0, 70}))}}}), 9,
     "[ParseAttribute84] arrtibute84.pointCount is not corret ,attr.arrtibute84.pointCount = 70 \n"},
    {"type 3 short", 3, Bytes(7, 0), 18, "[ParseIVSTrackEx3] data is not enough! len =  7\n"},
    {"type 3 count", 3, Bytes(100, 0), 18, "[ParseIVSTrackEx3] scene_points is not allowed! nIvsObjNum =  0\n"},
    {"type 21 short", 21, Bytes(5, 0), 18, "[ParseIVSTrackEx15] data is not enough! len =  5\n"},
    {"type 21 traffic count", 21, [] {
         // 33 empty blocks of kind 13 in a row; the parser refuses a traffic count of 33.
         std::vector<Bytes> b(33, IvsBlock(13, {}));
         return Concat(b);
     }(),
     18, "[ParseIVSTrackTraffic] scene_points is not allowed! nIvsTrafficNum =  33\n"},
    {"type 21 plan data", 21, IvsBlock(13, Bytes(3, 0)), 18,
     "[ParseIVSTrackTrafficPlan] data is not enough! len =  3\n"},
    {"type 21 plan count", 21, IvsBlock(13, TrafficPlan(0, 0, {}, 0)), 18,
     "[ParseIVSTrackTrafficPlan] scene_points is not allowed! nIVSTrackTrafficPlanNum =  0\n"},
    {"type 21 region count", 21, IvsBlock(13, TrafficPlan(0, 0, {Bytes(33 * 8, 0)})), 18,
     "[ParseIVSTrackTrafficPlanRegion] scene_points is not allowed! nIvsTrafficPlanRegionNum =  33\n"},
};

class IvsMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(IvsMessageTest, LogsTheMessageAtLevel2) {
    const MessageCase& c = GetParam();
    CapturedLog log;
    IvsRecorder rec;
    // The returned code and the level-2 message are checked for the same payload.
    EXPECT_EQ(rec.Parse(c.parseType, c.payload), c.result);
    EXPECT_EQ(log.LevelOf(c.message), 2);
}

// Each case is named after its intent text.
INSTANTIATE_TEST_SUITE_P(Messages, IvsMessageTest, ::testing::ValuesIn(kMessages), IntentName());

TEST(IvsApi, FailureLinesNameTheParser) {
    CapturedLog log;
    IvsRecorder rec;
    ASSERT_EQ(rec.Parse(0, TrackHeader(2, 1)), 15u);
    ASSERT_FALSE(log.records.empty());
    // The last record carries the qualified name of the function that rejected the version.
    EXPECT_EQ(log.records.back().function, "Quolex::StreamParser::ParseIVSTrack");
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
