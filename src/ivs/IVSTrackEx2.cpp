// Parse type 2: a sequence of segments, each with a 4-byte head (type u8, one byte, total
// length u16). Segment 0xA1 carries fixed-size objects; segments of type 0x40 and above carry
// groups of common objects (vehicles, faces, signal flows, other objects with attributes).
// Every segment is read through its own sub-reader, every group and object through the
// segment's.
#include <algorithm>

#include "ivs/IVSObject.h"
#include "ivs/IVSParser.h"
#include "ivs/IVSRecords.h"
#include "rodir/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// The stated segment length counts these 4 bytes.
constexpr size_t kSegmentHeadLen = 4;
constexpr uint8_t kSegmentA1 = 0xA1;
constexpr uint8_t kFirstCommonSegment = 0x40;

// 4-byte segment head, count at 4, record length at 5 and 2 unread bytes.
constexpr size_t kA1ObjectsAt = 8;
// ReadA1Short reads 16 bytes and passes over the remaining 8.
constexpr uint8_t kA1ShortRecordLen = 24;
constexpr uint8_t kA1LongRecordLen = 60;
constexpr uint32_t kA1LongHolderKind = 1;
// The sums are u32 and wrap. For example, value12 0xFFFFFFFE gives nValue12Plus4 2.
constexpr uint32_t kA1Plus4 = 4;
constexpr uint32_t kA1Plus8 = 8;

constexpr size_t kCommonSegmentMinLen = 33;
constexpr size_t kCommonHeaderBytesAt = 12;
constexpr size_t kObjectHeadLen = 4;  // type, one byte, length: the least an object takes
constexpr uint8_t kVehicleObject = 2;
constexpr uint8_t kVehicleObjectAlt = 5;
constexpr uint8_t kFaceObject = 15;
constexpr uint8_t kSignalFlowObject = 18;

bool ReadA1Short(ByteReader& r, SP_IVS_A1_OBJ& o) {
    uint32_t value12 = 0;
    const bool ok = r.ReadU8(o.nValue0) && r.ReadU8(o.nValue1) && r.Skip(2) && r.ReadU16LE(o.anValue4[0]) &&
                    r.ReadU16LE(o.anValue4[1]) && r.ReadU16LE(o.anValue4[2]) && r.ReadU16LE(o.anValue4[3]) &&
                    r.ReadU32LE(value12) && r.Skip(kA1ShortRecordLen - 16);
    o.nValue12 = value12;
    o.nValue12Plus4 = value12 + kA1Plus4;
    o.nValue12Plus8 = value12 + kA1Plus8;
    return ok;
}

// A long record is a short record followed by more fields. The total must come to 60 for the count
// × length check in ParseIVSTrackA1 to match.
bool ReadA1Long(ByteReader& r, SP_IVS_A1_LONG_OBJ& o) {
    return ReadA1Short(r, o.stBase) && r.ReadU8(o.nValue24) && r.ReadU8(o.nValue25) && r.ReadU16LE(o.nValue26) &&
           r.CopyBytes(o.abyText28, sizeof(o.abyText28)) && r.CopyBytes(o.abyText38, sizeof(o.abyText38)) &&
           r.CopyBytes(o.abyText48, sizeof(o.abyText48)) && r.Skip(sizeof(o.reserved58));
}

// Allocates count records into the caller's pointer so that the caller keeps them alive through
// the callback. Any allocation failure returns 13 before anything is read.
template <typename T, typename Read>
uint32_t ReadA1Records(ByteReader& objects, uint8_t count, Read read, std::unique_ptr<T[]>& records) {
    records = AllocateRecords<T>(count);
    if (!records) {
        SP_LOG_ERROR("[ParseIVSTrackA1] out of memory %d * %d\n", count, static_cast<int>(sizeof(T)));
        return kIvsNoMemory;
    }
    for (uint8_t i = 0; i < count; ++i)
        if (!read(objects, records[i])) return kIvsLength;  // cannot happen: count * size was checked
    return kIvsOk;
}

// The 32-byte header every object record of a common segment starts with.
struct SegmentHeader {
    uint8_t type = 0;
    // Read from byte 4 of the segment. Each group is parsed and delivered on its own.
    uint8_t groupCount = 0;
    uint8_t bytes[sizeof(SP_IVS_COMMON_OBJ::abySegmentHeader)] = {};
};

// seg starts at the segment's own head, so the type is read again here. Seek is from the segment
// start, and afterwards seg stands at the first group.
bool ReadSegmentHeader(ByteReader& seg, SegmentHeader& h) {
    return seg.ReadU8(h.type) && seg.Skip(3) && seg.ReadU8(h.groupCount) && seg.Seek(kCommonHeaderBytesAt) &&
           seg.CopyBytes(h.bytes, sizeof(h.bytes));
}

// Types 2 and 5 both parse as vehicles. Any other unnamed type falls to the common parser, so no
// type byte is rejected here.
uint32_t ParseObject(ByteReader& group, uint8_t objType, uint16_t objLen, SP_IVS_COMMON_OBJ& record) {
    switch (objType) {
        case kVehicleObject:
        case kVehicleObjectAlt:
            return ParseVehicleObject(group, objLen, record);
        case kFaceObject:
            return ParseFaceObject(group, objLen, record);
        case kSignalFlowObject:
            return ParseSignalFlow(group, objLen, record);
        default:
            return ParseCommonObject(group, objLen, record);
    }
}

}  // namespace

// seg is a copy over one whole segment. A zero count is delivered as empty before the length
// check, so the rest of such a segment is not examined.
static uint32_t ParseIVSTrackA1(ByteReader seg, SP_IVS_CALLBACK cb, void* user) {
    uint8_t count = 0;
    uint8_t recordLen = 0;
    const bool ok = seg.Skip(kSegmentHeadLen) && seg.ReadU8(count) && seg.ReadU8(recordLen);
    if (ok && count == 0) {
        DeliverNone(cb, user, SP_IVS_RECORD_A1);
        return kIvsOk;
    }
    // This is negative when the segment is shorter than 8 bytes. It is kept signed so that such a
    // segment fails the checks below rather than wrapping.
    const int dataLen = static_cast<int>(seg.size()) - static_cast<int>(kA1ObjectsAt);
    ByteReader objects;
    // At most 255 × 255, so the product cannot overflow.
    const size_t objBytes = size_t{count} * recordLen;
    // The records must fill the segment exactly. For example, a 128-byte segment holds 5 records
    // of 24 bytes (120 = 128 − 8). A record length of 0 with a nonzero count fails on objBytes ==
    // 0.
    if (!ok || objBytes == 0 || dataLen < 0 || objBytes != static_cast<size_t>(dataLen) || !seg.Seek(kA1ObjectsAt) ||
        !seg.SubReader(objBytes, objects)) {
        SP_LOG_ERROR(
            "ParseIVSTrackA1 object data is not enough! objCount = %d, objInfoLen = %d, dataLen = %d\n", count,
            recordLen, dataLen);
        return kIvsLength;
    }
    // Any record length other than 24 or 60 that passes the checks delivers nothing and still
    // returns 0.
    if (recordLen == kA1ShortRecordLen) {
        std::unique_ptr<SP_IVS_A1_OBJ[]> records;
        const uint32_t rc = ReadA1Records(objects, count, ReadA1Short, records);
        if (rc != kIvsOk) return rc;
        Deliver(cb, user, SP_IVS_RECORD_A1, records.get(), count);
    } else if (recordLen == kA1LongRecordLen) {
        std::unique_ptr<SP_IVS_A1_LONG_OBJ[]> records;
        const uint32_t rc = ReadA1Records(objects, count, ReadA1Long, records);
        if (rc != kIvsOk) return rc;
        // Long records go out as one holder record that points at the array. The array stays
        // allocated until this function returns, after the callback.
        SP_IVS_A1_LONG_HOLDER holder{};
        holder.nKind = kA1LongHolderKind;
        holder.pRecords = records.get();
        holder.nByteLen = static_cast<uint32_t>(size_t{count} * sizeof(SP_IVS_A1_LONG_OBJ));
        Deliver(cb, user, SP_IVS_RECORD_A1_LONG, &holder, 1);
    }
    return kIvsOk;
}

// Reads from the segment's own reader, so each call starts where the last group ended. The records
// of one group go to one callback call.
static uint32_t ParseGroup(ByteReader& seg, const SegmentHeader& header, SP_IVS_CALLBACK cb, void* user) {
    uint32_t groupId = 0;
    uint8_t objCount = 0;
    if (!(seg.ReadU32LE(groupId) && seg.ReadU8(objCount) && seg.Skip(3))) {
        SP_LOG_ERROR("[ParseGroup] group head is not complete! left = %d\n", static_cast<int>(seg.remaining()));
        return kIvsBadData;
    }
    // An empty group is skipped with no callback, unlike an empty segment.
    if (objCount == 0) return kIvsOk;
    // Every object needs at least its 4-byte head. For example, 40 bytes left allow at most 10
    // objects.
    if (objCount > seg.remaining() / kObjectHeadLen) {
        SP_LOG_ERROR("[ParseGroup] object count is invailed! objCount = %d, left = %d\n", objCount,
                     static_cast<int>(seg.remaining()));
        return kIvsBadData;
    }
    auto records = AllocateRecords<SP_IVS_COMMON_OBJ>(objCount);
    if (!records) {
        SP_LOG_ERROR("[ParseGroup] out of memory %d * %d\n", objCount, static_cast<int>(sizeof(SP_IVS_COMMON_OBJ)));
        return kIvsNoMemory;
    }
    for (uint8_t i = 0; i < objCount; ++i) {
        SP_IVS_COMMON_OBJ& record = records[i];
        // The dispatcher only sends types from 0x40 upward here, so this does not wrap. For
        // example, segment 0x43 gives 3.
        record.nSegmentType = static_cast<uint8_t>(header.type - kFirstCommonSegment);
        record.nGroupCount = header.groupCount;
        std::copy(header.bytes, header.bytes + sizeof(header.bytes), record.abySegmentHeader);
        record.nGroupId = groupId;
        uint16_t objLen = 0;
        // The type, one passed-over byte and the length come from the segment reader. ParseObject
        // then takes the body from the same reader.
        if (!(seg.ReadU8(record.nObjType) && seg.Skip(1) && seg.ReadU16LE(objLen))) {
            SP_LOG_ERROR("[ParseGroup] object head is not complete! left = %d\n", static_cast<int>(seg.remaining()));
            return kIvsBadData;
        }
        const uint32_t rc = ParseObject(seg, record.nObjType, objLen, record);
        // One bad object abandons this group and every later group. Groups already delivered stay
        // delivered.
        if (rc != kIvsOk) return rc;
    }
    Deliver(cb, user, SP_IVS_RECORD_COMMON_OBJ, records.get(), objCount);
    return kIvsOk;
}

// A segment under 33 bytes, with an unreadable header or with no groups is reported as empty, not
// as an error.
static uint32_t ParseIVSCommonObj(ByteReader seg, SP_IVS_CALLBACK cb, void* user) {
    SegmentHeader header;
    if (seg.size() < kCommonSegmentMinLen || !ReadSegmentHeader(seg, header) || header.groupCount == 0) {
        DeliverNone(cb, user, SP_IVS_RECORD_COMMON_OBJ);
        return kIvsOk;
    }
    for (uint8_t g = 0; g < header.groupCount; ++g) {
        const uint32_t rc = ParseGroup(seg, header, cb, user);
        if (rc != kIvsOk) {
            SP_LOG_ERROR("[ParseIVSCommonObj] IVS format is error %p, %d\n", static_cast<const void*>(seg.data()),
                         static_cast<int>(seg.size()));
            return rc;
        }
    }
    return kIvsOk;
}

// Walks segments while more than 4 bytes remain, so up to 4 trailing bytes are ignored. Segments
// already parsed have reached the callback when a later one fails.
uint32_t ParseIVSTrackEx2(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    ByteReader r(data, len);
    while (r.remaining() > kSegmentHeadLen) {
        ByteReader peek = r;
        uint8_t type = 0;
        uint16_t segLen = 0;
        (void)(peek.ReadU8(type) && peek.Skip(1) && peek.ReadU16LE(segLen));  // more than 4 bytes remain
        // A zero length ends the walk with success.
        if (segLen == 0) break;
        ByteReader seg;
        // Lengths 1 to 3, or lengths past the data, return 18.
        if (segLen < kSegmentHeadLen || !r.SubReader(segLen, seg)) {
            SP_LOG_ERROR("ParseIVSTrackEx2 invailed segment length = {%d, %d}, left = %d! \n", type, segLen,
                         static_cast<int>(r.remaining()));
            return kIvsLength;
        }
        uint32_t rc = kIvsOk;
        if (type == kSegmentA1) {
            rc = ParseIVSTrackA1(seg, cb, user);
        } else if (type < kFirstCommonSegment) {
            SP_LOG_ERROR("ParseIVSTrackEx2 invailed segment type = {%d, %d}! \n", type, segLen);
            rc = kIvsLength;
        } else {
            rc = ParseIVSCommonObj(seg, cb, user);
        }
        if (rc != kIvsOk) return rc;
    }
    return kIvsOk;
}

}  // namespace StreamParser
}  // namespace Quolex
