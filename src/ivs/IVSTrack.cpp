// Parse types 0 and 1: a 4-byte header (version u16, object count u8, one byte) and the
// tracked objects, each a 12-byte head, 4 bytes per skip unit and up to ten 8-byte points.
// Version 2 of type 1 adds extension records after the objects, matched to objects by id.
#include <algorithm>

#include "ivs/IVSParser.h"
#include "ivs/IVSRecords.h"
#include "rodir/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// version u16, count u8 and the byte kept as byte3.
constexpr size_t kHeaderLen = 4;
// id 4, type, point count, byte6, skip units, 2 passed over, byte10, byte11. This is the least one
// object takes, which CountFits relies on.
constexpr size_t kObjectHeadLen = 12;
constexpr size_t kSkipUnitLen = 4;
// Four u16 values per point, so each copied point takes 8 bytes.
constexpr size_t kPointValues = 4;
constexpr uint16_t kTrackVersion = 1;
constexpr uint16_t kTrackExVersion1 = 1;
constexpr uint16_t kTrackExVersion2 = 2;
// The two parsers use this differently. ParseIVSTrack sets its kind flag 0 only for type 3.
// ParseIVSTrackEx sets its flag 1 only for types 0 to 2. So type 4 gives 1 in the first and 0 in
// the second.
constexpr uint8_t kNoKindObjectType = 3;
constexpr uint8_t kMaxTrackExObjects = 200;
// Stored in nExt6 of every record so that an object no extension names still holds 0xFFFF there.
constexpr uint16_t kNoExtension = 0xFFFF;
constexpr size_t kExtensionLen = 28;  // the last field, a u32, ends at 28

struct Header {
    uint16_t version = 0;
    uint8_t count = 0;
    uint8_t byte3 = 0;
};

struct TrackObject {
    uint32_t id = 0;
    uint8_t type = 0;
    uint8_t pointCount = 0;  // as the payload states it
    uint8_t byte6 = 0;
    uint8_t byte10 = 0;
    uint8_t byte11 = 0;
    uint8_t copied = 0;  // min(pointCount, 10)
    SP_IVS_POINT4 points[SP_IVS_TRACK_MAX_POINTS] = {};
};

bool ReadHeader(ByteReader& r, Header& h) {
    return r.ReadU16LE(h.version) && r.ReadU8(h.count) && r.ReadU8(h.byte3);
}

// One object; the next one starts right after the points copied (points beyond ten are
// not stepped over).
bool ReadTrackObject(ByteReader& r, TrackObject& o) {
    // Each unit passes over 4 bytes between byte11 and the points. For example, 3 units put the
    // first point 12 bytes after byte11.
    uint8_t skipUnits = 0;
    bool ok = r.ReadU32LE(o.id) && r.ReadU8(o.type) && r.ReadU8(o.pointCount) && r.ReadU8(o.byte6) &&
              r.ReadU8(skipUnits) && r.Skip(2) && r.ReadU8(o.byte10) && r.ReadU8(o.byte11) &&
              r.Skip(kSkipUnitLen * skipUnits);
    o.copied = std::min<uint8_t>(o.pointCount, SP_IVS_TRACK_MAX_POINTS);
    for (uint8_t i = 0; ok && i < o.copied; ++i)
        for (size_t v = 0; ok && v < kPointValues; ++v) ok = r.ReadU16LE(o.points[i].anValue[v]);
    return ok;
}

// A count of objects the payload cannot hold is refused before anything is allocated.
bool CountFits(const ByteReader& r, size_t count) { return count <= r.remaining() / kObjectHeadLen; }

// Copies an extension record's values into every object record with its id.
void ApplyExtension(ByteReader ext, uint16_t extLen, SP_IVS_TRACK_EX_OBJ* records, size_t count) {
    // ext is a copy, so these reads do not move the caller's reader. The fields read end exactly
    // at byte 28, the minimum the caller checks. When two objects share an id, both get the
    // values. When a later extension names the same id, it overwrites the earlier one.
    uint32_t id = 0;
    SP_IVS_TRACK_EX_OBJ v{};
    const bool ok = ext.ReadU16LE(v.nExtLen) && ext.ReadU32LE(id) && ext.ReadU16LE(v.nExt6) &&
                    ext.ReadU16LE(v.nExt8) && ext.ReadU16LE(v.nExt10) && ext.ReadU8(v.nExt12) &&
                    ext.ReadU8(v.nExt13) && ext.ReadU16LE(v.nExt14) && ext.ReadU16LE(v.nExt16) &&
                    ext.ReadU16LE(v.nExt18) && ext.ReadU16LE(v.nExt20) && ext.ReadU16LE(v.nExt22) &&
                    ext.ReadU32LE(v.nExt24);
    if (!ok) return;
    for (size_t i = 0; i < count; ++i) {
        SP_IVS_TRACK_EX_OBJ& rec = records[i];
        if (rec.nObjId != id) continue;
        rec.nExtLen = extLen;
        rec.nExt6 = v.nExt6;
        rec.nExt8 = v.nExt8;
        rec.nExt10 = v.nExt10;
        rec.nExt12 = v.nExt12;
        rec.nExt13 = v.nExt13;
        rec.nExt14 = v.nExt14;
        rec.nExt16 = v.nExt16;
        rec.nExt18 = v.nExt18;
        rec.nExt20 = v.nExt20;
        rec.nExt22 = v.nExt22;
        rec.nExt24 = v.nExt24;
    }
}

// Extension records follow the objects while more than two bytes remain; a length of 0 or
// one running past the payload ends them.
uint32_t ReadExtensions(ByteReader& r, SP_IVS_TRACK_EX_OBJ* records, size_t count) {
    SP_LOG_DUMP("[ParseIVSTrackEx] parse Track Extension \n");
    // At least 3 bytes must remain. One or two trailing bytes are left unread without error.
    while (r.remaining() > 2) {
        // The length is read from a copy so that the sub-reader starts at the length field. The
        // stated length therefore counts its own two bytes.
        ByteReader peek = r;
        uint16_t extLen = 0;
        (void)peek.ReadU16LE(extLen);  // more than two bytes remain
        ByteReader ext;
        // A zero length, or one past the payload, ends the extensions with success and keeps the
        // records as they are. A length of 1 to 27 fails with 18 at the next check.
        if (extLen == 0 || !r.SubReader(extLen, ext)) break;
        if (extLen < kExtensionLen) {
            SP_LOG_ERROR("[ParseIVSTrackEx] extension record is too short! len = %d\n", extLen);
            return kIvsLength;
        }
        ApplyExtension(ext, extLen, records, count);
    }
    return kIvsOk;
}

}  // namespace

// On any failure after allocation, the records are freed by the unique_ptr and the callback is not
// called.
uint32_t ParseIVSTrack(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    ByteReader r(data, len);
    Header h;
    if (len < kHeaderLen || !ReadHeader(r, h)) {
        SP_LOG_ERROR("[ParseIVSTrack] data is not enough! %d\n", len);
        return kIvsLength;
    }
    if (h.version != kTrackVersion) {
        SP_LOG_ERROR("[ParseIVSTrack] version is invailed! version %d.\n", h.version);
        return kIvsVersion;
    }
    // An empty track still reaches the callback, with null and length 0.
    if (h.count == 0) {
        DeliverNone(cb, user, SP_IVS_RECORD_TRACK);
        return kIvsOk;
    }
    if (!CountFits(r, h.count)) {
        SP_LOG_ERROR("[ParseIVSTrack] data is not enough! %d\n", len);
        return kIvsLength;
    }
    auto records = AllocateRecords<SP_IVS_TRACK_OBJ>(h.count);
    if (!records) {
        SP_LOG_ERROR("[ParseIVSTrack] out of memory %d * %d\n", h.count, static_cast<int>(sizeof(SP_IVS_TRACK_OBJ)));
        return kIvsNoMemory;
    }
    for (size_t i = 0; i < h.count; ++i) {
        TrackObject o;
        if (!ReadTrackObject(r, o)) {
            SP_LOG_ERROR("[ParseIVSTrack] data is not enough! %d\n", len);
            return kIvsLength;
        }
        SP_IVS_TRACK_OBJ& rec = records[i];
        rec.nObjId = o.id;
        rec.nKindFlag = o.type == kNoKindObjectType ? 0 : 1;
        std::copy(o.points, o.points + o.copied, rec.astPoint);
        // This is the stated count and may exceed 10 while astPoint holds only the copied points.
        // ParseIVSTrackEx stores the copied count instead.
        rec.nPointCount = o.pointCount;
    }
    Deliver(cb, user, SP_IVS_RECORD_TRACK, records.get(), h.count);
    return kIvsOk;
}

uint32_t ParseIVSTrackEx(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    ByteReader r(data, len);
    Header h;
    if (len < kHeaderLen || !ReadHeader(r, h)) {
        SP_LOG_ERROR("[ParseIVSTrackEx] data is not enough! %d\n", len);
        return kIvsLength;
    }
    if (h.version != kTrackExVersion1 && h.version != kTrackExVersion2) {
        SP_LOG_ERROR("[ParseIVSTrackEx] version is invailed! version = %d\n", h.version);
        return kIvsVersion;
    }
    SP_LOG_DUMP("[ParseIVSTrackEx] nIvsObjNum = %d \n", h.count);
    // The count is a u8, so 201 to 255 fail here with 16 before any length check.
    if (h.count > kMaxTrackExObjects) {
        SP_LOG_ERROR("[ParseIVSTrack] object num is invailed! nIvsObjNum = %d\n", h.count);
        return kIvsObjectCount;
    }
    if (h.count == 0) {
        DeliverNone(cb, user, SP_IVS_RECORD_TRACK_EX);
        return kIvsOk;
    }
    if (!CountFits(r, h.count)) {
        SP_LOG_ERROR("[ParseIVSTrackEx] data is not enough! %d\n", len);
        return kIvsLength;
    }
    auto records = AllocateRecords<SP_IVS_TRACK_EX_OBJ>(h.count);
    if (!records) {
        SP_LOG_ERROR("[ParseIVSTrackEx] out of memory %d * %d\n", h.count,
                     static_cast<int>(sizeof(SP_IVS_TRACK_EX_OBJ)));
        return kIvsNoMemory;
    }
    for (size_t i = 0; i < h.count; ++i) {
        TrackObject o;
        if (!ReadTrackObject(r, o)) {
            SP_LOG_ERROR("[ParseIVSTrackEx] data is not enough! %d\n", len);
            return kIvsLength;
        }
        SP_IVS_TRACK_EX_OBJ& rec = records[i];
        rec.nObjByte10 = o.byte10;
        rec.nObjId = o.id;
        rec.nFlag = o.type < kNoKindObjectType ? 1 : 0;
        std::copy(o.points, o.points + o.copied, rec.astPoint);
        rec.nPointCount = o.copied;
        rec.nObjType = o.type;
        // The object's position in the payload, starting at 0.
        rec.nObjIndex = static_cast<uint32_t>(i);
        rec.nHeaderByte3 = h.byte3;
        rec.nObjByte6 = o.byte6;
        rec.nObjByte11 = o.byte11;
        rec.nExt6 = kNoExtension;
    }
    // Only version 2 reads past the objects. For version 1, trailing bytes are ignored.
    if (h.version == kTrackExVersion2) {
        const uint32_t rc = ReadExtensions(r, records.get(), h.count);
        // A bad extension returns 18 and no records are delivered, though all objects were read.
        if (rc != kIvsOk) return rc;
    }
    Deliver(cb, user, SP_IVS_RECORD_TRACK_EX, records.get(), h.count);
    return kIvsOk;
}

}  // namespace StreamParser
}  // namespace Quolex
