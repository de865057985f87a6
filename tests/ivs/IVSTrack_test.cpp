// Parse types 0 and 1: tracked objects, and the version-2 extension records of type 1.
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

// Each row names parse type 0 or 1 and a payload built by TrackPayload from object specs and, for
// type 1, extension specs; the return code and call shapes are compared and check reads record
// fields. The expected lengths give 92 bytes per object for type 0 (184 for two) and 232 for type
// 1, and an empty object list gives one null call of length 0. Type 0 refuses version 2, while
// type 1 takes versions 1 and 2 and reads extensions only in version 2.
struct TrackCase {
    const char* intent;
    uint32_t parseType;
    Bytes payload;
    uint32_t result;
    std::vector<IvsCallShape> calls;
    std::function<void(const std::vector<IvsCall>&)> check;
};

// Point p holds p, p + 1, p + 2, p + 3, so point 1 reads 1 to 4 and point 2 of a three-point
// object ends in 5.
TrackObjectSpec Obj(uint32_t id, uint8_t type, int points) {
    TrackObjectSpec o;
    o.id = id;
    o.type = type;
    for (int p = 0; p < points; ++p)
        o.points.push_back({static_cast<uint16_t>(p), static_cast<uint16_t>(p + 1), static_cast<uint16_t>(p + 2),
                            static_cast<uint16_t>(p + 3)});
    return o;
}

// skipUnits puts units into the object that the parser must step over; CheckSkipUnits and the case
// cut at 20 bytes rely on it.
TrackObjectSpec WithBytes(TrackObjectSpec o, uint8_t b6, uint8_t skip, uint8_t b10, uint8_t b11) {
    o.byte6 = b6;
    o.skipUnits = skip;
    o.byte10 = b10;
    o.byte11 = b11;
    return o;
}

// Twelve points announced, ten written: the next object starts right after the ten.
TrackObjectSpec TwelveAnnouncedTenWritten(uint32_t id) {
    // pointCountOverride writes 12 into the count field: type 0 keeps 12 while type 1 caps it at
    // ten.
    TrackObjectSpec o = Obj(id, 1, 10);
    o.pointCountOverride = 12;
    return o;
}

// Each field is seed plus a distinct offset, so Ext(2, 40) gives 40 to 49 and v24 0x10000 + 40,
// the values CheckExtensionOnSecond expects.
TrackExtensionSpec Ext(uint32_t id, uint16_t seed) {
    TrackExtensionSpec e;
    e.id = id;
    e.v6 = seed;
    e.v8 = seed + 1;
    e.v10 = seed + 2;
    e.v12 = static_cast<uint8_t>(seed + 3);
    e.v13 = static_cast<uint8_t>(seed + 4);
    e.v14 = seed + 5;
    e.v16 = seed + 6;
    e.v18 = seed + 7;
    e.v20 = seed + 8;
    e.v22 = seed + 9;
    e.v24 = 0x10000u + seed;
    return e;
}

// lengthOverride replaces the length field, normally 28 as nExtLen shows; 0 ends the extensions
// and 29 runs past the payload, both leaving the object untouched.
TrackExtensionSpec ExtLen(uint32_t id, int length) {
    TrackExtensionSpec e = Ext(id, 1);
    e.lengthOverride = length;
    return e;
}

// Keeps only the first keep bytes, so an object can end inside its points or its skipped bytes.
Bytes Cut(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

// Appends raw bytes after the objects: {28, 0} is too short to be read as an extension and is
// ignored, while an eight-byte tail starting with 8 answers 18.
Bytes WithTail(Bytes b, const Bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Gives n point-less objects with ids 0 to n - 1; type 1 takes 200 of them and answers 16 for 201.
std::vector<TrackObjectSpec> Many(int n) {
    std::vector<TrackObjectSpec> out;
    for (int i = 0; i < n; ++i) out.push_back(Obj(i, 1, 0));
    return out;
}

// Obj(7, 1, 2) gives kind flag 1 and Obj(8, 3, 1) flag 0; point 2 of the first object lies beyond
// its count of two and stays 0.
void CheckType0Pair(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nObjId, 7u);
    EXPECT_EQ(r[0].nKindFlag, 1u);
    EXPECT_EQ(r[0].nPointCount, 2u);
    EXPECT_EQ(r[0].astPoint[1].anValue[0], 1);
    EXPECT_EQ(r[0].astPoint[1].anValue[3], 4);
    EXPECT_EQ(r[0].astPoint[2].anValue[0], 0);
    EXPECT_EQ(r[1].nObjId, 8u);
    EXPECT_EQ(r[1].nKindFlag, 0u);  // object type 3
    EXPECT_EQ(r[1].nPointCount, 1u);
}

// Point 9 reads 9, the last written point, and the second object's id 2 shows reading resumed at
// the right place.
void CheckTwelvePoints(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nPointCount, 12u);
    EXPECT_EQ(r[0].astPoint[9].anValue[0], 9);
    EXPECT_EQ(r[1].nObjId, 2u);
}

// Object 5 skips three units; its point 0 second value is 0 + 1, and object 6 with third value 2
// shows the skip was exact.
void CheckSkipUnits(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].astPoint[0].anValue[1], 1);
    EXPECT_EQ(r[1].nObjId, 6u);
    EXPECT_EQ(r[1].astPoint[0].anValue[2], 2);
}

// The first object, Obj(21, 2, 3) with bytes 0x06, 0x10, 0x11 and one skip unit, gets index 0 and
// header byte 0x33; with no extension its length reads 0 and nExt6 0xFFFF.
void CheckType1Fields(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_EX_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nObjByte10, 0x10u);
    EXPECT_EQ(r[0].nObjId, 21u);
    EXPECT_EQ(r[0].nFlag, 1u);  // type 2 < 3
    EXPECT_EQ(r[0].nPointCount, 3u);
    EXPECT_EQ(r[0].astPoint[2].anValue[3], 5);
    EXPECT_EQ(r[0].nObjType, 2u);
    EXPECT_EQ(r[0].nObjIndex, 0u);
    EXPECT_EQ(r[0].nHeaderByte3, 0x33);
    EXPECT_EQ(r[0].nObjByte6, 0x06);
    EXPECT_EQ(r[0].nObjByte11, 0x11);
    EXPECT_EQ(r[0].nExtLen, 0u);
    EXPECT_EQ(r[0].nExt6, 0xFFFF);
    EXPECT_EQ(r[1].nFlag, 0u);  // type 3
    EXPECT_EQ(r[1].nObjIndex, 1u);
    EXPECT_EQ(r[1].nHeaderByte3, 0x33);
}

// These are the values of an object no extension reached: nExt6 0xFFFF and zero length and nExt24.
void CheckNoExtension(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_EX_OBJ>();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nExt6, 0xFFFF);
    EXPECT_EQ(r[0].nExtLen, 0u);
    EXPECT_EQ(r[0].nExt24, 0u);
}

// Only the object whose id matches, id 2, takes the extension; object 1 keeps nExt6 0xFFFF.
void CheckExtensionOnSecond(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_EX_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nExt6, 0xFFFF);
    EXPECT_EQ(r[1].nExtLen, 28u);
    EXPECT_EQ(r[1].nExt6, 40);
    EXPECT_EQ(r[1].nExt8, 41);
    EXPECT_EQ(r[1].nExt10, 42);
    EXPECT_EQ(r[1].nExt12, 43);
    EXPECT_EQ(r[1].nExt13, 44);
    EXPECT_EQ(r[1].nExt14, 45);
    EXPECT_EQ(r[1].nExt16, 46);
    EXPECT_EQ(r[1].nExt18, 47);
    EXPECT_EQ(r[1].nExt20, 48);
    EXPECT_EQ(r[1].nExt22, 49);
    EXPECT_EQ(r[1].nExt24, 0x10000u + 40);
}

void CheckCappedCount(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_TRACK_EX_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nPointCount, 10u);
    EXPECT_EQ(r[1].nObjId, 2u);
}

const Bytes kType1Pair = TrackPayload(1, {WithBytes(Obj(21, 2, 3), 0x06, 1, 0x10, 0x11), Obj(22, 3, 0)}, 0x33);

// Results here: 15 for a refused version, 16 for too many objects, 18 for short or cut data; a
// fourth TrackPayload argument of 5 or 3 announces more objects than are written.
const TrackCase kCases[] = {
    {"type 0: two objects, the second of type 3", 0, TrackPayload(1, {Obj(7, 1, 2), Obj(8, 3, 1)}), 0,
     {{0, 184, false}}, CheckType0Pair},
    {"type 0: version 2 is refused", 0, TrackPayload(2, {Obj(7, 1, 2)}), 15, {}, nullptr},
    {"type 0: no objects gives the empty call", 0, TrackPayload(1, {}), 0, {{0, 0, true}}, nullptr},
    {"type 0: twelve points announced, ten copied, count kept", 0,
     TrackPayload(1, {TwelveAnnouncedTenWritten(1), Obj(2, 1, 0)}), 0, {{0, 184, false}}, CheckTwelvePoints},
    {"type 0: skip units are stepped over", 0,
     TrackPayload(1, {WithBytes(Obj(5, 1, 1), 0, 3, 0, 0), Obj(6, 1, 1)}), 0, {{0, 184, false}}, CheckSkipUnits},
    {"type 0: shorter than the header", 0, Bytes{1, 0, 1}, 18, {}, nullptr},
    {"type 0: count beyond what the payload holds", 0, TrackPayload(1, {Obj(1, 1, 0)}, 0, 5), 18, {}, nullptr},
    {"type 0: object cut in its points", 0, Cut(TrackPayload(1, {Obj(1, 1, 3)}), 4 + 12 + 20), 18, {}, nullptr},
    {"type 1: version 1 object fields", 1, kType1Pair, 0, {{1, 464, false}}, CheckType1Fields},
    {"type 1: version 1 ignores what follows the objects", 1,
     TrackPayload(1, {Obj(1, 1, 0)}, 0, -1, {Ext(1, 40)}), 0, {{1, 232, false}}, CheckNoExtension},
    {"type 1: version 2 extension goes to the object with its id", 1,
     TrackPayload(2, {Obj(1, 1, 0), Obj(2, 1, 0)}, 0, -1, {Ext(2, 40)}), 0, {{1, 464, false}},
     CheckExtensionOnSecond},
    {"type 1: version 2 extension with an unknown id changes nothing", 1,
     TrackPayload(2, {Obj(1, 1, 0)}, 0, -1, {Ext(9, 40)}), 0, {{1, 232, false}}, CheckNoExtension},
    {"type 1: extension length 0 ends the extensions", 1,
     TrackPayload(2, {Obj(1, 1, 0)}, 0, -1, {ExtLen(1, 0)}), 0, {{1, 232, false}}, CheckNoExtension},
    {"type 1: extension running past the payload ends the extensions", 1,
     TrackPayload(2, {Obj(1, 1, 0)}, 0, -1, {ExtLen(1, 29)}), 0, {{1, 232, false}}, CheckNoExtension},
    {"type 1: two bytes after the objects are not an extension", 1,
     WithTail(TrackPayload(2, {Obj(1, 1, 0)}), {28, 0}), 0, {{1, 232, false}}, CheckNoExtension},
    {"type 1: extension shorter than its fields", 1,
     WithTail(TrackPayload(2, {Obj(1, 1, 0)}), {8, 0, 1, 0, 0, 0, 0, 0}), 18, {}, nullptr},
    {"type 1: point count capped at ten", 1, TrackPayload(1, {TwelveAnnouncedTenWritten(1), Obj(2, 1, 0)}), 0,
     {{1, 464, false}}, CheckCappedCount},
    {"type 1: version 3 is refused", 1, TrackPayload(3, {Obj(1, 1, 0)}), 15, {}, nullptr},
    {"type 1: version 0 is refused", 1, TrackPayload(0, {Obj(1, 1, 0)}), 15, {}, nullptr},
    {"type 1: 201 objects", 1, TrackPayload(1, Many(201)), 16, {}, nullptr},
    {"type 1: 200 objects", 1, TrackPayload(1, Many(200)), 0, {{1, 200 * 232, false}}, nullptr},
    {"type 1: no objects gives the empty call", 1, TrackPayload(2, {}), 0, {{1, 0, true}}, nullptr},
    {"type 1: shorter than the header", 1, Bytes{1, 0, 1}, 18, {}, nullptr},
    {"type 1: count beyond what the payload holds", 1, TrackPayload(1, {Obj(1, 1, 0)}, 0, 3), 18, {}, nullptr},
    {"type 1: object cut in its skipped bytes", 1, Cut(TrackPayload(1, {WithBytes(Obj(1, 1, 0), 0, 4, 0, 0)}), 20),
     18, {}, nullptr},
};

class IvsTrackTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(IvsTrackTest, CallsAndRecords) {
    const TrackCase& c = GetParam();
    IvsRecorder rec;
    EXPECT_EQ(rec.Parse(c.parseType, c.payload), c.result);
    EXPECT_EQ(Shapes(rec.calls), c.calls);
    if (c.check && !rec.calls.empty()) c.check(rec.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, IvsTrackTest, ::testing::ValuesIn(kCases), IntentName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
