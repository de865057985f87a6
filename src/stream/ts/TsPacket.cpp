/*
 * Decodes the four transport packet header bytes with one checked read per field, and moves a
 * reader past the adaptation field when the header says both a field and payload follow.
 */
#include "stream/ts/TsPacket.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint8_t kUnitStartBit = 0x40;
constexpr uint16_t kPidMask = 0x1FFF;

}  // namespace

bool ReadTsPacketHeader(ByteReader& r, TsPacketHeader& out) {
    out = TsPacketHeader();
    uint16_t pidField = 0;
    uint8_t flags = 0;
    if (!r.ReadU8(out.nSync) || !r.ReadU16BE(pidField) || !r.ReadU8(flags)) return false;
    // The unit-start flag sits in the high byte of the 16-bit field, so it is shifted down before
    // masking: pidField 0x4100 gives bUnitStart true and nPid 0x0100.
    out.bUnitStart = ((pidField >> 8) & kUnitStartBit) != 0;
    out.nPid = static_cast<uint16_t>(pidField & kPidMask);
    out.nAdaptation = static_cast<uint8_t>((flags >> 4) & 3);
    out.nContinuity = static_cast<uint8_t>(flags & kTsContinuityMask);
    return true;
}

bool SkipAdaptationField(ByteReader& r, const TsPacketHeader& header) {
    if (header.nAdaptation != kAdaptationFieldAndPayload) return r.ok();
    uint8_t length = 0;
    return r.ReadU8(length) && r.Skip(length);
}

}  // namespace StreamParser
}  // namespace Quolex
