/*
 * Parses one object of a common-object group into its SP_IVS_COMMON_OBJ record, choosing by object
 * kind. Each public parser first checks the stated length against that kind's minimum. TakeBody
 * then cuts a sub-reader of objLen − 4 bytes from the group, which moves the group reader to the
 * next object's head however much of the body is read. The fixed head is read from that body. Rest
 * passes whatever follows to an attribute parser. Face objects instead keep a pointer to their
 * remaining bytes.
 */
#include "ivs/IVSObject.h"

#include "ivs/IVSAttribute.h"
#include "ivs/IVSRecords.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Bytes before the object body: type, one passed-over byte, the u16 length.
constexpr uint16_t kObjectHeadLen = 4;
// 4 head bytes plus the 16-byte vehicle head read below (id 4, four positions 8, two single bytes,
// 2 passed over), so the body always has room for that head.
constexpr uint16_t kVehicleMinLen = 20;
// Each of these is 4 head bytes plus the 8 bytes of ReadShortHead. This keeps objLen − 4 from
// dropping below 8.
constexpr uint16_t kFaceMinLen = 12;
constexpr uint16_t kSignalFlowMinLen = 12;
constexpr uint16_t kCommonMinLen = 12;

// The object's body (objLen - 4 bytes); false, with a log line, when the group ends first.
bool TakeBody(ByteReader& group, uint16_t objLen, ByteReader& body) {
    // Callers have already checked objLen against a minimum of at least 12, so objLen − 4 is
    // positive. For example, objLen 30 takes 26 bytes and leaves the group at the next object.
    if (group.SubReader(objLen - kObjectHeadLen, body)) return true;
    SP_LOG_ERROR("[ParseGroup] object data is not enough! objsize = %d, left = %d\n", objLen,
                 static_cast<int>(group.remaining()));
    return false;
}

// Object id, one byte to `byteField`, three bytes passed over: the head of the face,
// signal-flow and common objects.
bool ReadShortHead(ByteReader& body, SP_IVS_COMMON_OBJ& record, uint8_t& byteField) {
    return body.ReadU32LE(record.nObjId) && body.ReadU8(byteField) && body.Skip(3);
}

// The unread tail of the body as its own reader, so the attribute parser's offsets start at 0
// after the head. A sub-reader of exactly the remaining bytes always fits, so its result is
// dropped.
ByteReader Rest(ByteReader& body) {
    ByteReader rest;
    (void)body.SubReader(body.remaining(), rest);
    return rest;
}

}  // namespace

// With objLen below 20 or a group shorter than the body, nothing is read and the result is 9.
uint32_t ParseVehicleObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record) {
    if (objLen < kVehicleMinLen) {
        SP_LOG_ERROR("[ParseVehicleObject]VehicleObjectLen is not allowed.objsize = %d\n", objLen);
        return kIvsBadData;
    }
    ByteReader body;
    if (!TakeBody(group, objLen, body)) return kIvsBadData;
    const bool ok = body.ReadU32LE(record.nObjId) && body.ReadU16LE(record.anPosition[0]) &&
                    body.ReadU16LE(record.anPosition[1]) && body.ReadU16LE(record.anPosition[2]) &&
                    body.ReadU16LE(record.anPosition[3]) && body.ReadU8(record.nValid) &&
                    body.ReadU8(record.nOperatorType) && body.Skip(2);
    if (!ok) return kIvsBadData;
    SP_LOG_DUMP("[ParseVehicleObject] Object[%d] Pos[%d,%d,%d,%d] Vailed %d, OperatorType %d \n", record.nObjId,
                record.anPosition[0], record.anPosition[1], record.anPosition[2], record.anPosition[3], record.nValid,
                record.nOperatorType);
    return ParseAttribute(Rest(body), record.u.stAttr);
}

// The face data after the head is not copied: the record points at it in the caller's payload.
uint32_t ParseFaceObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record) {
    if (objLen < kFaceMinLen) {
        SP_LOG_ERROR("[ParseFaceObject]FaceObjectLen is not allowed.objsize = %d\n", objLen);
        return kIvsBadData;
    }
    ByteReader body;
    // The byte after the id goes to nFaceValue here, where the other short-head kinds store it in
    // nOperatorType.
    if (!TakeBody(group, objLen, body) || !ReadShortHead(body, record, record.nFaceValue)) return kIvsBadData;
    record.nFaceDataLen = static_cast<uint32_t>(body.remaining());
    // An object of exactly 12 bytes leaves no face data: the length is 0 and the pointer is null.
    record.pFaceData = body.remaining() > 0 ? body.current() : nullptr;
    return kIvsOk;
}

// Same short head as a common object, but the tail is read as a signal-flow attribute into
// stSignalFlow rather than stAttr.
uint32_t ParseSignalFlow(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record) {
    if (objLen < kSignalFlowMinLen) {
        SP_LOG_ERROR("[ParseSignalFlow]SignalFlowLen is not allowed.objsize = %d\n", objLen);
        return kIvsBadData;
    }
    ByteReader body;
    if (!TakeBody(group, objLen, body) || !ReadShortHead(body, record, record.nOperatorType)) return kIvsBadData;
    return ParseSignalFlowAttribute8D(Rest(body), record.u.stSignalFlow);
}

// The fallback for every object type that ParseObject does not name.
uint32_t ParseCommonObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record) {
    if (objLen < kCommonMinLen) {
        SP_LOG_ERROR("[ParseCommonObject]CommonObjectLen is not allowed.objsize = %d\n", objLen);
        return kIvsBadData;
    }
    ByteReader body;
    if (!TakeBody(group, objLen, body) || !ReadShortHead(body, record, record.nOperatorType)) return kIvsBadData;
    return ParseAttribute(Rest(body), record.u.stAttr);
}

}  // namespace StreamParser
}  // namespace Quolex
