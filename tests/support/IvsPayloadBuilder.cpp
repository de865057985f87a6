/*
 * Builds one deterministic sample payload for each IVS parse type from the writers in the header.
 * The helpers in the anonymous namespace turn an index i into an object whose fields, padding and
 * point count vary with i, so a payload of n objects is the same on every run yet mixes every
 * variant. Each public Sample function puts these objects into the payload layout of its parse
 * type.
 */
#include "support/IvsPayloadBuilder.h"

#include <algorithm>

namespace Quolex {
namespace StreamParser {
namespace Testing {

namespace {

// i drives every field: type cycles 0 to 3, skipUnits 0 to 2 (that many 4-byte zero units before
// the points) and the point count 4 to 7. For i = 5: id 105, type 1, 8 zero bytes, then 5 points
// with x 50 to 54 and y 20 to 24.
TrackObjectSpec MovingObject(int i) {
    TrackObjectSpec o;
    o.id = 100 + i;
    o.type = static_cast<uint8_t>(i % 4);
    o.byte6 = static_cast<uint8_t>(i);
    o.skipUnits = static_cast<uint8_t>(i % 3);
    o.byte10 = static_cast<uint8_t>(2 * i);
    o.byte11 = static_cast<uint8_t>(3 * i);
    for (int p = 0; p < 4 + i % 4; ++p)
        o.points.push_back({static_cast<uint16_t>(10 * i + p), static_cast<uint16_t>(20 + p), 16, 16});
    return o;
}

std::vector<TrackObjectSpec> MovingObjects(int count) {
    std::vector<TrackObjectSpec> objects;
    for (int i = 0; i < count; ++i) objects.push_back(MovingObject(i));
    return objects;
}

// Three attribute items whose bodies take 22, 9 and 7 bytes; with the 2-byte item head
// AttributeItem pads them to 24, 12 and 12 bytes.
Bytes VehicleAttributes(int i) {
    IvsWriter v80;
    v80.U8(1).U8(3).U8(10).U8(20).U8(30).U8(40).U16(500 + i).U16(7).U16(2019).U8(90).U8(0);
    v80.U16(1).U16(2).U16(3).U16(4);
    IvsWriter v83;
    v83.U8(1).U8(1).U8(2).U8(3).U8(4).U16(5).U16(140);
    IvsWriter v86;
    v86.U8(1).U16(60).U16(3).U16(4);
    return Concat({AttributeItem(0x80, v80.bytes()), AttributeItem(0x83, v83.bytes()), AttributeItem(0x86, v86.bytes())});
}

Bytes PersonAttributes(int i) {
    IvsWriter v88;
    v88.U8(30 + i % 40).U8(1).U8(0).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0);
    return AttributeItem(0x88, v88.bytes());
}

// i % 4 picks the kind: a type-2 vehicle object, a type-15 short object with 12 bytes of i, a
// type-18 object with a lanes item, or a type-1 object with person attributes; x wraps below 1000.
Bytes SampleObject(int i) {
    const uint16_t x = static_cast<uint16_t>(i * 37 % 1000);
    switch (i % 4) {
        case 0:
            return VehicleObject(i, {x, 100, 64, 48}, 1, 2, VehicleAttributes(i));
        case 1:
            return ShortObject(15, i, 3, Bytes(12, static_cast<uint8_t>(i)));
        case 2: {
            IvsWriter lanes;
            // A 10-byte 0x8D body, 12 bytes with its head, so the item needs no padding.
            lanes.U8(2).U8(0).U8(1).U8(0).U16(i).U8(2).U8(1).U16(i + 1);
            return ShortObject(18, i, 1, AttributeItem(0x8D, lanes.bytes()));
        }
        default:
            return ShortObject(1, i, 4, PersonAttributes(i));
    }
}

}  // namespace

// Version 1, the count byte from the object count, no extension records.
Bytes SampleTrackPayload(int objects) { return TrackPayload(1, MovingObjects(objects)); }

Bytes SampleTrackExPayload(int objects) {
    std::vector<TrackExtensionSpec> extensions;
    // Extension records only for even indices, each with the id of the object at that index (100 +
    // i).
    for (int i = 0; i < objects; i += 2) {
        TrackExtensionSpec e;
        e.id = 100 + i;
        e.v6 = static_cast<uint16_t>(i);
        e.v24 = 1000u + i;
        extensions.push_back(e);
    }
    return TrackPayload(2, MovingObjects(objects), 7, -1, extensions);
}

Bytes SampleTrackEx2Payload(int objects) {
    Bytes a1;
    // A1Record writes 24 bytes, matching the recordLen of 24 given to A1Segment; the count byte
    // keeps only the low 8 bits of objects.
    for (int i = 0; i < objects; ++i) {
        A1Spec a;
        a.v0 = static_cast<uint8_t>(i);
        a.v4 = {static_cast<uint16_t>(i), 2, 3, 4};
        a.v12 = 1000u * i;
        const Bytes r = A1Record(a);
        a1.insert(a1.end(), r.begin(), r.end());
    }
    GroupSpec group;
    group.id = 9;
    for (int i = 0; i < objects; ++i) group.objects.push_back(SampleObject(i));
    return Concat({A1Segment(static_cast<uint8_t>(objects), 24, a1), CommonSegment(0x41, {group}, 1)});
}

// Scene records laid end to end with no head, 144 bytes each; i % 17 keeps the point count at 16
// or below, the most that fit.
Bytes SampleSceneEx3Payload(int objects) {
    Bytes out;
    for (int i = 0; i < objects; ++i) {
        SceneSpec s;
        s.v0 = i;
        s.pointCount = static_cast<uint8_t>(i % 17);
        for (int p = 0; p < s.pointCount; ++p) s.points.push_back({static_cast<uint16_t>(p), static_cast<uint16_t>(i)});
        const Bytes r = SceneRecord(s);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Regions spread over blocks and plans of at most 5 regions each.
Bytes SampleTrafficPayload(int objects) {
    // A type-2 block of eight 0x55 bytes always leads, so objects <= 0 yields that block alone.
    std::vector<Bytes> blocks;
    blocks.push_back(IvsBlock(2, Bytes(8, 0x55)));
    int left = objects;
    // Each type-13 block takes up to 5 plans of up to 5 regions. For 7 objects: one block, plan 0
    // with 5 regions, plan 1 with 2; the first region gets 1007, since left is read before it
    // counts down.
    while (left > 0) {
        std::vector<Bytes> plans;
        for (int p = 0; p < 5 && left > 0; ++p) {
            std::vector<Bytes> regions;
            for (int r = 0; r < 5 && left > 0; ++r, --left)
                regions.push_back(TrafficRegion(static_cast<uint8_t>(r), static_cast<uint8_t>(p), 1000u + left));
            plans.push_back(TrafficPlan(static_cast<uint8_t>(p), 100, regions));
        }
        blocks.push_back(IvsBlock(13, Concat(plans)));
    }
    return Concat(blocks);
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
