// Parse type 2: segments with A1 objects and with groups of common objects and attributes.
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

// One table row: the payload, the code the type-2 parse must return, the shape of each callback
// call in order, and an optional deeper check. Each shape lists a record kind, a byte length and
// an empty flag, as in {0xA1, 48, false} for two 24-byte A1 objects.
struct Ex2Case {
    const char* intent;
    Bytes payload;
    uint32_t result;
    std::vector<IvsCallShape> calls;
    std::function<void(const std::vector<IvsCall>&)> check;
};

// Byte size of one delivered common object. A group's call carries kObj bytes per object, so a
// group of two objects expects a call of 2 * kObj bytes.
constexpr uint32_t kObj = sizeof(SP_IVS_COMMON_OBJ);

// v1 is always v0 + 1, wrapping in uint8_t, so A1(5, 0) gives the 5 and 6 that CheckA1Short reads.
// v12 is the base for the three nValue12 fields: 1000 is expected back as 1000, 1004 and 1008.
A1Spec A1(uint8_t v0, uint32_t v12) {
    A1Spec a;
    a.v0 = v0;
    a.v1 = static_cast<uint8_t>(v0 + 1);
    a.v4 = {1, 2, 3, 4};
    a.v12 = v12;
    return a;
}

// A common segment of type 0x41 holding one group with the given id and one object. The last
// argument, 0x20, reappears in the delivered segment header, which CheckVehicle expects to run
// 0x20, 0x21, ... up to 0x20 + 19.
Bytes Group1(uint32_t id, const Bytes& object) { return CommonSegment(0x41, {GroupSpec{id, {object}}}, 0x20); }

// One common object (type 1) whose attribute bytes are given.
Bytes WithAttributes(const Bytes& attrs) { return Group1(3, ShortObject(1, 77, 5, attrs)); }

// Writes each value as one byte. Body({0x88, 12, 0, 0}) is the four-byte item head whose stated
// length 12 runs past the object.
Bytes Body(std::initializer_list<uint32_t> u8s) {
    IvsWriter w;
    for (uint32_t v : u8s) w.U8(v);
    return w.bytes();
}

// The first record of the first call, seen as a common object. The at() calls throw when there is
// none, so CallsAndRecords runs checks only when some call was recorded.
SP_IVS_COMMON_OBJ FirstObject(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_COMMON_OBJ>();
    return r.at(0);
}

// The attribute view of the object's union, which attribute item types 0x80 to 0x90 fill.
const SP_IVS_ATTRIBUTES& Attr(const SP_IVS_COMMON_OBJ& o) { return o.u.stAttr; }

// Builds item 0x80 with these fields in order: colour-valid 1, car model 3, RGBA 10..40, brand
// 501, sub-brand 7, year 2019 and reliability 90. Next comes one byte, 0xEE, that no check reads,
// then the window rectangle 11..14.
Bytes Vehicle80() {
    IvsWriter w;
    w.U8(1).U8(3).U8(10).U8(20).U8(30).U8(40).U16(501).U16(7).U16(2019).U8(90).U8(0xEE);
    w.U16(11).U16(12).U16(13).U16(14);
    return AttributeItem(0x80, w.bytes());
}

// The two records come from A1(5, 0) and A1(7, 1000). The second shows its nValue12 base plus 4
// and plus 8.
void CheckA1Short(const std::vector<IvsCall>& calls) {
    const auto r = calls.at(0).As<SP_IVS_A1_OBJ>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nValue0, 5);
    EXPECT_EQ(r[0].nValue1, 6);
    EXPECT_EQ(r[0].anValue4[3], 4);
    EXPECT_EQ(r[1].nValue12, 1000u);
    EXPECT_EQ(r[1].nValue12Plus4, 1004u);
    EXPECT_EQ(r[1].nValue12Plus8, 1008u);
}

// For 60-byte records the call carries a holder instead of the records. Its byte length is the
// whole list, 2 * 60 = 120, and the records themselves arrive in longRecords. The text seed 0x40
// counts up across the three text runs: abyText38[0] is 0x40 + 10 and abyText48[9] is 0x40 + 29.
void CheckA1Long(const std::vector<IvsCall>& calls) {
    const auto holder = calls.at(0).As<SP_IVS_A1_LONG_HOLDER>().at(0);
    EXPECT_EQ(holder.nKind, 1u);
    EXPECT_EQ(holder.nByteLen, 120u);
    const auto& r = calls.at(0).longRecords;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].stBase.nValue12Plus8, 208u);
    EXPECT_EQ(r[1].nValue24, 0x24);
    EXPECT_EQ(r[1].nValue25, 0x25);
    EXPECT_EQ(r[1].nValue26, 0x2626);
    EXPECT_EQ(r[1].abyText28[0], 0x40);
    EXPECT_EQ(r[1].abyText38[0], 0x4A);
    EXPECT_EQ(r[1].abyText48[9], 0x40 + 29);
}

// One group in the segment gives nGroupCount 1. Type 2, id 42, position {100, 20, 30, 40}, valid 1
// and operator 6 are the VehicleObject arguments. The 0x80 item sets bit 0 of the mask.
void CheckVehicle(const std::vector<IvsCall>& calls) {
    const SP_IVS_COMMON_OBJ o = FirstObject(calls);
    EXPECT_EQ(o.nSegmentType, 1);
    EXPECT_EQ(o.nGroupCount, 1);
    EXPECT_EQ(o.abySegmentHeader[0], 0x20);
    EXPECT_EQ(o.abySegmentHeader[19], 0x20 + 19);
    EXPECT_EQ(o.nGroupId, 3u);
    EXPECT_EQ(o.nObjType, 2);
    EXPECT_EQ(o.nObjId, 42u);
    EXPECT_EQ(o.anPosition[0], 100);
    EXPECT_EQ(o.anPosition[3], 40);
    EXPECT_EQ(o.nValid, 1);
    EXPECT_EQ(o.nOperatorType, 6);
    const SP_IVS_ATTRIBUTES& a = Attr(o);
    EXPECT_EQ(a.nAttrMask, 1u);
    EXPECT_EQ(a.nColorVailed, 1);
    EXPECT_EQ(a.nCarModel, 3);
    EXPECT_EQ(a.stColor.nR, 10);
    EXPECT_EQ(a.stColor.nA, 40);
    EXPECT_EQ(a.nBrand, 501);
    EXPECT_EQ(a.nSubBrand, 7);
    EXPECT_EQ(a.nYear, 2019);
    EXPECT_EQ(a.nReliabilityOfVehicleBodyDetection, 90);
    EXPECT_EQ(a.stWindowPosition.nX, 11);
    EXPECT_EQ(a.stWindowPosition.nYSize, 14);
}

// For a face object, ShortObject's third argument comes back as nFaceValue. The object's five
// trailing bytes are reported through pFaceData and nFaceDataLen.
void CheckFace(const std::vector<IvsCall>& calls) {
    const SP_IVS_COMMON_OBJ o = FirstObject(calls);
    EXPECT_EQ(o.nObjType, 15);
    EXPECT_EQ(o.nObjId, 8u);
    EXPECT_EQ(o.nFaceValue, 9);
    EXPECT_EQ(o.nFaceDataLen, 5u);
    EXPECT_NE(o.pFaceData, nullptr);
}

// For a signal-flow object, ShortObject's third argument comes back as nOperatorType. Item 0x8D
// sets mask bit 13. The second lane is written as 3, 4 and 0x0605.
void CheckSignalFlow(const std::vector<IvsCall>& calls) {
    const SP_IVS_COMMON_OBJ o = FirstObject(calls);
    EXPECT_EQ(o.nObjType, 18);
    EXPECT_EQ(o.nOperatorType, 2);
    const SP_IVS_SIGNAL_FLOW_ATTRIBUTES& s = o.u.stSignalFlow;
    EXPECT_EQ(s.nAttrMask, 1u << 13);
    EXPECT_EQ(s.nLaneCount, 2);
    EXPECT_EQ(s.astLane[1].nLaneId, 3);
    EXPECT_EQ(s.astLane[1].nDirection, 4);
    EXPECT_EQ(s.astLane[1].nVehicleCount, 0x0605);
}

// Turns a check on the first object's attributes into a row check.
std::function<void(const std::vector<IvsCall>&)> Expect(std::function<void(const SP_IVS_ATTRIBUTES&)> f) {
    return [f](const std::vector<IvsCall>& calls) { f(Attr(FirstObject(calls))); };
}

// Lane count 2 and one more byte, then two lanes of id, direction and a 16-bit vehicle count: (1,
// 2, 7) and (3, 4, 0x0605).
Bytes SignalFlowLanes() {
    IvsWriter w;
    w.U8(2).U8(0).U8(1).U8(2).U16(7).U8(3).U8(4).U16(0x0605);
    return AttributeItem(0x8D, w.bytes());
}

// Track type 1 and father count 2, then the point count and that many (i, 100 + i) pairs, so point
// 2 has nY 102. The table fails a count of 65, and a count of 4 with no point bytes, with code 9.
Bytes TrackAttribute(uint8_t points) {
    IvsWriter w;
    w.U8(1).U8(2).U8(points);
    for (uint8_t i = 0; i < points; ++i) w.U16(i).U16(100 + i);
    return AttributeItem(0x84, w.bytes());
}

// The loop writes at most 20 entries. Count 17 therefore writes all 17 entries, and its failure
// with 9 comes from the count limit rather than from missing bytes. Entry i is (i, 2, 3, 4)
// followed by the rectangle 5..8.
Bytes ColourAttribute(uint8_t count) {
    IvsWriter w;
    w.U8(1).U8(count);
    for (uint8_t i = 0; i < count && i < 20; ++i) w.U8(i).U8(2).U8(3).U8(4).U16(5).U16(6).U16(7).U16(8);
    return AttributeItem(0x85, w.bytes());
}

// Yaw is written as the 16-bit pattern of -5 and must read back as -5. Each position is (10 + i,
// 20 + i), and the feature bytes follow the positions. Positions past the written count stay 0, as
// astFacePos[2].nX shows.
Bytes FaceAttribute(uint8_t positions, size_t features) {
    IvsWriter w;
    w.U8(positions).U16(static_cast<uint16_t>(-5)).U16(6).U16(7);
    for (uint8_t i = 0; i < positions; ++i) w.U16(10 + i).U16(20 + i);
    w.Put(Bytes(features, 0xF0));
    return AttributeItem(0x89, w.bytes());
}

// Codec format 1, then the stated length and the bytes actually written. The table fails a 46-byte
// name with 9 even when all 46 bytes are present.
Bytes NameAttribute(uint8_t len, size_t written) {
    IvsWriter w;
    w.U8(1).U8(len).Put(Bytes(written, 'n'));
    return AttributeItem(0x8E, w.bytes());
}

// Encoding 2, then the stated length and the written bytes. A stated length of 9 with only 3 bytes
// written fails with 9.
Bytes PlateText(uint8_t len, size_t written) {
    IvsWriter w;
    w.U8(2).U8(len).Put(Bytes(written, 'p'));
    return AttributeItem(0x82, w.bytes());
}

// A run of counts, each followed by that many four-value rectangles: count 1 with one rectangle,
// count 0, then count 2 with rectangles 5..8 and 9..12, then a final 0. That gives
// anAccessoryCount 1, 0, 2 and astAccessory[2][1].nYSize 12.
Bytes Accessories() {
    IvsWriter w;
    w.U8(1).U16(1).U16(2).U16(3).U16(4).U8(0).U8(2).U16(5).U16(6).U16(7).U16(8).U16(9).U16(10).U16(11).U16(12).U8(0);
    return AttributeItem(0x8C, w.bytes());
}

// In this table 0 is success, 18 marks faults in segment heads and A1 sizing, and 9 marks faults
// inside common objects and their attributes. A row can expect calls together with a failure code
// when an earlier group was delivered before the fault.
const Ex2Case kCases[] = {
    {"A1 segment with two 24-byte objects", A1Segment(2, 24, Concat({A1Record(A1(5, 0)), A1Record(A1(7, 1000))})), 0,
     {{0xA1, 48, false}}, CheckA1Short},
    {"A1 segment with two 60-byte objects goes through the holder",
     A1Segment(2, 60, Concat({A1LongRecord(A1(1, 0), 0, 0, 0, 0), A1LongRecord(A1(2, 200), 0x24, 0x25, 0x2626, 0x40)})),
     0, {{0xA2, 24, false}}, CheckA1Long},
    {"A1 segment without objects gives the empty call", A1Segment(0, 24, {}), 0, {{0xA1, 0, true}}, nullptr},
    {"A1 count times size differs from the segment", A1Segment(2, 24, A1Record(A1(5, 0))), 18, {}, nullptr},
    {"A1 record size 0", A1Segment(2, 0, {}), 18, {}, nullptr},
    {"A1 segment too short for its count", A1Segment(1, 24, {}, 6), 18, {}, nullptr},
    {"A1 record size other than 24 or 60 delivers nothing", A1Segment(2, 12, Bytes(24, 1)), 0, {}, nullptr},
    {"segment type below 0x40", Concat({IvsWriter().U8(0x3F).U8(0).U16(8).U32(0).bytes()}), 18, {}, nullptr},
    {"segment length 0 ends the payload", Concat({IvsWriter().U8(0x41).U8(0).U16(0).U32(0).bytes()}), 0, {}, nullptr},
    {"segment shorter than its head", Concat({IvsWriter().U8(0x41).U8(0).U16(3).U32(0).bytes()}), 18, {}, nullptr},
    {"segment running past the payload", A1Segment(1, 24, A1Record(A1(1, 1)), 40), 18, {}, nullptr},
    {"four bytes after the last segment are ignored", Concat({A1Segment(0, 24, {}), Bytes{0x3F, 0, 8, 0}}), 0,
     {{0xA1, 0, true}}, nullptr},
    {"common segment shorter than 33 bytes gives the empty call",
     IvsWriter().U8(0x41).U8(0).U16(32).Zeros(28).bytes(), 0, {{0x40, 0, true}}, nullptr},
    {"common segment without groups gives the empty call", CommonSegment(0x41, {}, 0, 0), 0, {{0x40, 0, true}},
     nullptr},
    {"group without objects gives no call", CommonSegment(0x41, {GroupSpec{1, {}}}), 0, {}, nullptr},
    {"vehicle object with the vehicle attribute",
     Group1(3, VehicleObject(42, {100, 20, 30, 40}, 1, 6, Vehicle80())), 0, {{0x40, kObj, false}}, CheckVehicle},
    {"vehicle object of type 5", Group1(3, VehicleObject(42, {1, 2, 3, 4}, 1, 6, {}, 5)), 0, {{0x40, kObj, false}},
     nullptr},
    {"vehicle object shorter than 20 bytes", Group1(3, ObjectBytes(2, Bytes(15, 0))), 9, {}, nullptr},
    {"face object points at its data", Group1(3, ShortObject(15, 8, 9, Bytes(5, 0xFA))), 0, {{0x40, kObj, false}},
     CheckFace},
    {"face object shorter than 12 bytes", Group1(3, ObjectBytes(15, Bytes(7, 0))), 9, {}, nullptr},
    {"signal-flow object with its lanes", Group1(3, ShortObject(18, 8, 2, SignalFlowLanes())), 0,
     {{0x40, kObj, false}}, CheckSignalFlow},
    {"signal-flow object shorter than 12 bytes", Group1(3, ObjectBytes(18, Bytes(7, 0))), 9, {}, nullptr},
    {"signal-flow lane count beyond 32",
     Group1(3, ShortObject(18, 8, 2, AttributeItem(0x8D, Body({33, 0})))), 9, {}, nullptr},
    {"common object shorter than 12 bytes", Group1(3, ObjectBytes(1, Bytes(7, 0))), 9, {}, nullptr},
    {"object length running past the segment", Group1(3, ObjectBytes(1, Bytes(8, 0), 40)), 9, {}, nullptr},
    {"object count beyond what the segment holds",
     CommonSegment(0x41, {GroupSpec{1, {ShortObject(1, 1, 1, {})}, 9}}), 9, {}, nullptr},
    {"group count beyond the segment's groups",
     CommonSegment(0x41, {GroupSpec{1, {ShortObject(1, 1, 1, {})}}}, 0, 2), 9, {{0x40, kObj, false}}, nullptr},
    {"two groups give two calls",
     CommonSegment(0x41, {GroupSpec{1, {ShortObject(1, 1, 1, {})}}, GroupSpec{2, {ShortObject(1, 2, 1, {}),
                                                                                   ShortObject(1, 3, 1, {})}}}),
     0, {{0x40, kObj, false}, {0x40, 2 * kObj, false}}, nullptr},
    {"a failing second group keeps the first group's call",
     CommonSegment(0x41, {GroupSpec{1, {ShortObject(1, 1, 1, {})}}, GroupSpec{2, {ObjectBytes(1, Bytes(4, 0))}}}), 9,
     {{0x40, kObj, false}}, nullptr},
    {"A1 and common segments in one payload",
     Concat({A1Segment(1, 24, A1Record(A1(1, 1))), Group1(3, ShortObject(1, 1, 1, {}))}), 0,
     {{0xA1, 24, false}, {0x40, kObj, false}}, nullptr},
    {"attribute length not a multiple of 4", WithAttributes(AttributeItem(0x88, Body({1, 2, 3}), 5)), 9, {}, nullptr},
    {"attribute length 0", WithAttributes(Body({0x88, 0, 0, 0})), 9, {}, nullptr},
    {"attribute body running past the object", WithAttributes(Body({0x88, 12, 0, 0})), 9, {}, nullptr},
    {"attribute body too short for its fields", WithAttributes(AttributeItem(0x86, Body({1, 2}))), 9, {}, nullptr},
    {"one byte after the attributes ends them", WithAttributes(Concat({AttributeItem(0x90, Body({1, 0, 0, 0})), {7}})),
     0, {{0x40, kObj, false}}, nullptr},
    {"unknown and unhandled attribute types are stepped over without a bit",
     WithAttributes(Concat({AttributeItem(0x20, Body({1, 2})), AttributeItem(0x8A, Body({1, 2})),
                            AttributeItem(0x91, Body({1, 2}))})),
     0, {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) { EXPECT_EQ(a.nAttrMask, 0u); })},
    {"occupant attribute", WithAttributes(AttributeItem(0x81, IvsWriter().U16(1).U16(2).U16(3).U16(4).U16(5).U16(6)
                                                                  .U16(7).U16(8).U8(1).U8(2).U8(3).U8(4).bytes())),
     0, {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Eight 16-bit values make the main and co-passenger rectangles, 1..4 and 5..8. The four
         // bytes after them run from nMainSafetyBelt to nCoSunvisor.
         EXPECT_EQ(a.nAttrMask, 1u << 1);
         EXPECT_EQ(a.stMainPosition.nX, 1);
         EXPECT_EQ(a.stCoPosition.nYSize, 8);
         EXPECT_EQ(a.nMainSafetyBelt, 1);
         EXPECT_EQ(a.nCoSunvisor, 4);
     })},
    {"plate text attribute", WithAttributes(PlateText(3, 3)), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // The mask bit is the item type minus 0x80, here 0x82 giving bit 2. The byte after the
         // three text bytes must stay 0.
         EXPECT_EQ(a.nAttrMask, 1u << 2);
         EXPECT_EQ(a.nPlateEncode, 2);
         EXPECT_EQ(a.nPlateInfoLen, 3);
         EXPECT_EQ(a.abyPlateInfo[2], 'p');
         EXPECT_EQ(a.abyPlateInfo[3], 0);
     })},
    {"plate text longer than its item", WithAttributes(PlateText(9, 3)), 9, {}, nullptr},
    {"plate attribute", WithAttributes(AttributeItem(0x83, Concat({Body({1, 2, 3, 4, 5}),
                                                                   IvsWriter().U16(6).U16(140).bytes(),
                                                                   Bytes{'C', 'o'}}))),
     0, {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Body bytes 1..5 are colour-valid and RGBA 2..5, so nA is 5. Type 6 and width 140 follow
         // as 16-bit values, with the company text after them.
         EXPECT_EQ(a.nAttrMask, 1u << 3);
         EXPECT_EQ(a.nPlateColorVailed, 1);
         EXPECT_EQ(a.stPlateColor.nA, 5);
         EXPECT_EQ(a.nPlateType, 6);
         EXPECT_EQ(a.nPlateWidth, 140);
         EXPECT_EQ(a.abyCompany[0], 'C');
     })},
    {"plate company longer than its field",
     WithAttributes(AttributeItem(0x83, Concat({Bytes(9, 1), Bytes(49, 'c')}))), 9, {}, nullptr},
    {"track attribute with its points", WithAttributes(TrackAttribute(3)), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Point 2 of TrackAttribute(3) is (2, 102).
         EXPECT_EQ(a.nAttrMask, 1u << 4);
         EXPECT_EQ(a.nTrackType, 1);
         EXPECT_EQ(a.nFatherCount, 2);
         EXPECT_EQ(a.nTrackPointCount, 3);
         EXPECT_EQ(a.astTrackPoint[2].nY, 102);
     })},
    {"track point count beyond 64", WithAttributes(AttributeItem(0x84, Body({1, 2, 65}))), 9, {}, nullptr},
    {"track points missing", WithAttributes(AttributeItem(0x84, Body({1, 2, 4}))), 9, {}, nullptr},
    {"colour attribute", WithAttributes(ColourAttribute(2)), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Entry 1 starts with its index, so its nR is 1. nYSize is the fourth rectangle value, 8.
         EXPECT_EQ(a.nAttrMask, 1u << 5);
         EXPECT_EQ(a.nColorSpace, 1);
         EXPECT_EQ(a.nMainColorCount, 2);
         EXPECT_EQ(a.astMainColor[1].stColor.nR, 1);
         EXPECT_EQ(a.astMainColor[1].stRect.nYSize, 8);
     })},
    {"colour count beyond 16", WithAttributes(ColourAttribute(17)), 9, {}, nullptr},
    {"speed attribute", WithAttributes(AttributeItem(0x86, IvsWriter().U8(1).U16(60).U16(3).U16(4).bytes())), 0,
     {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Speed type 1, then 60, 3 and 4 as 16-bit values. The last of them is nSpeedY.
         EXPECT_EQ(a.nAttrMask, 1u << 6);
         EXPECT_EQ(a.nSpeedType, 1);
         EXPECT_EQ(a.nSpeed, 60);
         EXPECT_EQ(a.nSpeedY, 4);
     })},
    {"track point attribute", WithAttributes(AttributeItem(0x87, IvsWriter().U8(0).U16(1).U16(2).U16(3).U16(4).bytes())),
     0, {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // One leading byte, 0, that no check reads, then the rectangle 1..4.
         EXPECT_EQ(a.nAttrMask, 1u << 7);
         EXPECT_EQ(a.stTrackPoint.nX, 1);
         EXPECT_EQ(a.stTrackPoint.nYSize, 4);
     })},
    {"person attribute", WithAttributes(AttributeItem(0x88, Body({30, 1, 2, 3, 4, 5, 6, 7, 0}))), 0,
     {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Age is the first byte and nUmbrella the eighth. The final 0 is not checked.
         EXPECT_EQ(a.nAttrMask, 1u << 8);
         EXPECT_EQ(a.nAge, 30);
         EXPECT_EQ(a.nUmbrella, 7);
     })},
    {"face attribute with positions and features", WithAttributes(FaceAttribute(2, 5)), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Bit 9 comes from item 0x89. Position 1 is (11, 21).
         EXPECT_EQ(a.nAttrMask, 1u << 9);
         EXPECT_EQ(a.nPosCount, 2);
         EXPECT_EQ(a.nYawAngle, -5);
         EXPECT_EQ(a.nPitchAngle, 7);
         EXPECT_EQ(a.astFacePos[1].nX, 11);
         EXPECT_EQ(a.astFacePos[2].nX, 0);
         EXPECT_EQ(a.abyFeature[0], 0xF0);
     })},
    {"face position count beyond 5", WithAttributes(FaceAttribute(6, 0)), 9, {}, nullptr},
    {"face features longer than their field", WithAttributes(FaceAttribute(0, 230)), 9, {}, nullptr},
    {"accessory attribute", WithAttributes(Accessories()), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Bit 12 comes from item 0x8C.
         EXPECT_EQ(a.nAttrMask, 1u << 12);
         EXPECT_EQ(a.anAccessoryCount[0], 1);
         EXPECT_EQ(a.anAccessoryCount[2], 2);
         EXPECT_EQ(a.astAccessory[2][1].nYSize, 12);
     })},
    {"accessory list longer than 7", WithAttributes(AttributeItem(0x8C, Body({8}))), 9, {}, nullptr},
    {"name attribute", WithAttributes(NameAttribute(4, 4)), 0, {{0x40, kObj, false}},
     Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Four 'n' bytes with stated length 4 fit the name field.
         EXPECT_EQ(a.nAttrMask, 1u << 14);
         EXPECT_EQ(a.nNameCodecFormat, 1);
         EXPECT_EQ(a.nNameLength, 4);
         EXPECT_EQ(a.abyName[3], 'n');
     })},
    {"name longer than its field", WithAttributes(NameAttribute(46, 46)), 9, {}, nullptr},
    {"queue attribute", WithAttributes(AttributeItem(0x90, IvsWriter().U32(123456).bytes())), 0,
     {{0x40, kObj, false}}, Expect([](const SP_IVS_ATTRIBUTES& a) {
         // Item 0x90 sets bit 16 and carries one 32-bit queuing time.
         EXPECT_EQ(a.nAttrMask, 1u << 16);
         EXPECT_EQ(a.nQueuingTime, 123456u);
     })},
};

// Parameterized over kCases.
class IvsTrackEx2Test : public ::testing::TestWithParam<Ex2Case> {};

// Parses through IvsRecorder and compares the return code and the shape of every call against the
// row. The deeper check runs only when calls exist, since FirstObject needs one.
TEST_P(IvsTrackEx2Test, CallsAndRecords) {
    const Ex2Case& c = GetParam();
    IvsRecorder rec;
    EXPECT_EQ(rec.Parse(SP_IVS_PARSE_TRACK_EX2, c.payload), c.result);
    EXPECT_EQ(Shapes(rec.calls), c.calls);
    if (c.check && !rec.calls.empty()) c.check(rec.calls);
}

// Test names come from each row's intent string.
INSTANTIATE_TEST_SUITE_P(Cases, IvsTrackEx2Test, ::testing::ValuesIn(kCases), IntentName());

// The face data pointer leads into the caller's payload, valid during the callback.
TEST(IvsTrackEx2, FaceDataPointsIntoThePayload) {
    // The three face bytes end the payload, so their address is payload end minus 3.
    const Bytes payload = Group1(3, ShortObject(15, 8, 9, Bytes{1, 2, 3}));
    // Filled inside the callback. The first byte is read there, while the pointer is still valid.
    struct Seen {
        const uint8_t* data = nullptr;
        uint32_t len = 0;
        uint8_t first = 0;
    } seen;
    // A lambda without captures, so it converts to the plain callback pointer. The records are
    // read as the first common object.
    auto cb = [](uint32_t, void* records, uint32_t, void* user) {
        auto* s = static_cast<Seen*>(user);
        const auto* o = static_cast<const SP_IVS_COMMON_OBJ*>(records);
        s->data = o->pFaceData;
        s->len = o->nFaceDataLen;
        s->first = o->pFaceData[0];
    };
    // Calls SP_ParseIVS directly with parse type 2, without the recorder, so the pointer seen is
    // exactly the one handed to the callback.
    ASSERT_EQ(SP_ParseIVS(payload.data(), static_cast<uint32_t>(payload.size()), 2, cb, &seen), 0u);
    EXPECT_EQ(seen.len, 3u);
    EXPECT_EQ(seen.first, 1);
    // Pointer equality shows the face data is not copied out of the caller's buffer.
    EXPECT_EQ(seen.data, payload.data() + payload.size() - 3);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
