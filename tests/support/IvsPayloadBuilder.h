// Writes IVS payloads field by field, little-endian, so that a test names the fields that
// matter and the builder fills in the lengths: tracked objects (parse types 0 and 1, with the
// version-2 extension records), segments with A1 objects and common objects (type 2), scene
// records (type 3) and blocks with traffic plans and regions (type 21).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace Testing {

using Bytes = std::vector<uint8_t>;

class IvsWriter {
public:
    IvsWriter& U8(uint32_t v) {
        m_bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    IvsWriter& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    IvsWriter& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    IvsWriter& Put(const Bytes& b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    IvsWriter& Zeros(size_t n) {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    void PatchU16(size_t at, uint32_t v) {
        m_bytes[at] = static_cast<uint8_t>(v);
        m_bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void PatchU32(size_t at, uint32_t v) {
        PatchU16(at, v);
        PatchU16(at + 2, v >> 16);
    }
    size_t size() const { return m_bytes.size(); }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// ---- parse types 0 and 1 ----

using Point4 = std::array<uint16_t, 4>;

struct TrackObjectSpec {
    uint32_t id = 0;
    uint8_t type = 1;
    std::vector<Point4> points;  // written in full; the count byte says points.size()
    uint8_t byte6 = 0;
    uint8_t skipUnits = 0;       // 4 bytes each, before the points
    uint8_t byte10 = 0;
    uint8_t byte11 = 0;
    int pointCountOverride = -1; // written instead of points.size() when >= 0
};

struct TrackExtensionSpec {
    uint32_t id = 0;
    uint16_t v6 = 0, v8 = 0, v10 = 0;
    uint8_t v12 = 0, v13 = 0;
    uint16_t v14 = 0, v16 = 0, v18 = 0, v20 = 0, v22 = 0;
    uint32_t v24 = 0;
    int lengthOverride = -1;  // the record's length field; the record is 28 bytes regardless
};

inline void WriteTrackObject(IvsWriter& w, const TrackObjectSpec& o) {
    w.U32(o.id).U8(o.type);
    w.U8(o.pointCountOverride >= 0 ? static_cast<uint32_t>(o.pointCountOverride) : o.points.size());
    w.U8(o.byte6).U8(o.skipUnits).Zeros(2).U8(o.byte10).U8(o.byte11).Zeros(4u * o.skipUnits);
    for (const Point4& p : o.points) w.U16(p[0]).U16(p[1]).U16(p[2]).U16(p[3]);
}

inline Bytes TrackPayload(uint16_t version, const std::vector<TrackObjectSpec>& objects, uint8_t byte3 = 0,
                          int countOverride = -1, const std::vector<TrackExtensionSpec>& extensions = {}) {
    IvsWriter w;
    w.U16(version).U8(countOverride >= 0 ? static_cast<uint32_t>(countOverride) : objects.size()).U8(byte3);
    for (const TrackObjectSpec& o : objects) WriteTrackObject(w, o);
    for (const TrackExtensionSpec& e : extensions) {
        w.U16(e.lengthOverride >= 0 ? static_cast<uint32_t>(e.lengthOverride) : 28u).U32(e.id);
        w.U16(e.v6).U16(e.v8).U16(e.v10).U8(e.v12).U8(e.v13);
        w.U16(e.v14).U16(e.v16).U16(e.v18).U16(e.v20).U16(e.v22).U32(e.v24);
    }
    return w.bytes();
}

// ---- parse type 2 ----

// A1 segment: count, record size, then the records as given (each recordLen bytes).
inline Bytes A1Segment(uint8_t count, uint8_t recordLen, const Bytes& records, int lengthOverride = -1) {
    IvsWriter w;
    const size_t len = 8 + records.size();
    w.U8(0xA1).U8(0).U16(lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(len));
    w.U8(count).U8(recordLen).Zeros(2).Put(records);
    return w.bytes();
}

struct A1Spec {
    uint8_t v0 = 0, v1 = 0;
    std::array<uint16_t, 4> v4{};
    uint32_t v12 = 0;
};

inline Bytes A1Record(const A1Spec& a) {
    IvsWriter w;
    w.U8(a.v0).U8(a.v1).Zeros(2);
    for (uint16_t v : a.v4) w.U16(v);
    w.U32(a.v12).Zeros(8);
    return w.bytes();
}

inline Bytes A1LongRecord(const A1Spec& a, uint8_t v24, uint8_t v25, uint16_t v26, uint8_t textSeed) {
    IvsWriter w;
    w.Put(A1Record(a)).U8(v24).U8(v25).U16(v26);
    for (int i = 0; i < 30; ++i) w.U8(textSeed + i);
    w.Zeros(2);
    return w.bytes();
}

// Attribute item: type, total length (body padded with zeros to a multiple of 4 unless the
// length is given), body.
inline Bytes AttributeItem(uint8_t type, const Bytes& body, int lengthOverride = -1) {
    size_t len = 2 + body.size();
    size_t padded = (len + 3) / 4 * 4;
    IvsWriter w;
    w.U8(type).U8(lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(padded)).Put(body);
    if (lengthOverride < 0) w.Zeros(padded - len);
    return w.bytes();
}

// Object: type, one byte, length (from the type byte), body.
inline Bytes ObjectBytes(uint8_t type, const Bytes& body, int lengthOverride = -1) {
    IvsWriter w;
    w.U8(type).U8(0).U16(lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : 4 + body.size()).Put(body);
    return w.bytes();
}

inline Bytes VehicleObject(uint32_t id, std::array<uint16_t, 4> pos, uint8_t valid, uint8_t op, const Bytes& attrs,
                           uint8_t type = 2) {
    IvsWriter w;
    w.U32(id);
    for (uint16_t v : pos) w.U16(v);
    w.U8(valid).U8(op).Zeros(2).Put(attrs);
    return ObjectBytes(type, w.bytes());
}

// Face, signal-flow and other objects: id, one byte, three passed-over bytes, the rest.
inline Bytes ShortObject(uint8_t type, uint32_t id, uint8_t value, const Bytes& rest) {
    IvsWriter w;
    w.U32(id).U8(value).Zeros(3).Put(rest);
    return ObjectBytes(type, w.bytes());
}

struct GroupSpec {
    uint32_t id = 0;
    std::vector<Bytes> objects;
    int countOverride = -1;
};

// Common-object segment: 32-byte head (type, length, group count at 4, 20 bytes from 12).
inline Bytes CommonSegment(uint8_t type, const std::vector<GroupSpec>& groups, uint8_t headerSeed = 0,
                           int groupCountOverride = -1) {
    IvsWriter w;
    w.U8(type).U8(0).U16(0);
    w.U8(groupCountOverride >= 0 ? static_cast<uint32_t>(groupCountOverride) : groups.size()).Zeros(7);
    for (int i = 0; i < 20; ++i) w.U8(headerSeed + i);
    for (const GroupSpec& g : groups) {
        w.U32(g.id).U8(g.countOverride >= 0 ? static_cast<uint32_t>(g.countOverride) : g.objects.size()).Zeros(3);
        for (const Bytes& o : g.objects) w.Put(o);
    }
    w.PatchU16(2, static_cast<uint32_t>(w.size()));
    return w.bytes();
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- parse type 3 ----

struct SceneSpec {
    uint32_t v0 = 0;
    uint16_t v4 = 0, v6 = 0;
    uint8_t dataSeed = 0;
    std::array<uint8_t, 4> v72{};
    uint8_t pointCount = 0;
    std::vector<std::array<uint16_t, 2>> points;  // written after offset 80; up to 16 fit
};

inline Bytes SceneRecord(const SceneSpec& s) {
    IvsWriter w;
    w.U32(s.v0).U16(s.v4).U16(s.v6);
    for (int i = 0; i < 64; ++i) w.U8(s.dataSeed + i);
    for (uint8_t v : s.v72) w.U8(v);
    w.U8(s.pointCount).Zeros(3);
    for (const auto& p : s.points) w.U16(p[0]).U16(p[1]);
    w.Zeros(144 - w.size());
    return w.bytes();
}

// ---- parse type 21 ----

inline Bytes TrafficRegion(uint8_t b0, uint8_t b1, uint32_t v4) {
    IvsWriter w;
    w.U8(b0).U8(b1).Zeros(2).U32(v4);
    return w.bytes();
}

// Plan entry: byte 0, u16 at 2, total length at 6, then the regions.
inline Bytes TrafficPlan(uint8_t b0, uint16_t v2, const std::vector<Bytes>& regions, int lengthOverride = -1) {
    IvsWriter w;
    w.U8(b0).U8(0).U16(v2).Zeros(2).U16(0);
    for (const Bytes& r : regions) w.Put(r);
    w.PatchU16(6, lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(w.size()));
    return w.bytes();
}

// Block: u16 type, two bytes, u32 total length, body.
inline Bytes IvsBlock(uint16_t type, const Bytes& body, int64_t lengthOverride = -1) {
    IvsWriter w;
    w.U16(type).Zeros(2).U32(lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : 8 + body.size()).Put(body);
    return w.bytes();
}

// One valid payload of each parse type with `objects` objects (tests, benchmark, fuzz seeds).
Bytes SampleTrackPayload(int objects);
Bytes SampleTrackExPayload(int objects);
Bytes SampleTrackEx2Payload(int objects);
Bytes SampleSceneEx3Payload(int objects);
Bytes SampleTrafficPayload(int objects);

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
