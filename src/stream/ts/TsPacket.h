// The transport packet header (ISO/IEC 13818-1 2.4.3.2, Table 2-2) and the bytes that follow
// its adaptation field: the one reader of these fields for the packet loop, the PSI sections
// and the channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

constexpr uint32_t kTsPacketSize = 188;
constexpr uint8_t kTsSyncByte = 0x47;

// How transport packets lie in a file: every nSize bytes one 188-byte packet, whose sync byte
// comes nLead bytes into the unit. Recorders add bytes around the packet that the parser does
// not read.
struct TsPacketLayout {
    uint32_t nSize;
    uint32_t nLead;
};
// Plain 188-byte packets.
constexpr TsPacketLayout kTsLayout188 = {kTsPacketSize, 0};
// 192 bytes: a 4-byte header holding copy-permission bits and a 30-bit arrival time stamp
// before each packet (.m2ts files of disc and camcorder recorders).
constexpr TsPacketLayout kTsLayout192 = {192, 4};
// 204 bytes: 16 bytes of Reed-Solomon parity (or stuffing) after each packet (DVB ASI, some
// satellite recorders).
constexpr TsPacketLayout kTsLayout204 = {204, 0};
// Every layout, the plain one first.
constexpr TsPacketLayout kTsLayouts[] = {kTsLayout188, kTsLayout192, kTsLayout204};
constexpr size_t kTsLayoutCount = sizeof(kTsLayouts) / sizeof(kTsLayouts[0]);
constexpr uint32_t kTsMaxPacketUnit = 204;
constexpr uint32_t kTsMaxLead = 4;
constexpr uint32_t kTsHeaderSize = 4;
// continuity_counter: 4 bits, counting packets with payload per PID.
constexpr uint8_t kTsContinuityMask = 0x0F;
constexpr int32_t kTsContinuityCycle = 16;

// adaptation_field_control (Table 2-5).
constexpr uint8_t kAdaptationPayloadOnly = 1;
constexpr uint8_t kAdaptationFieldOnly = 2;
constexpr uint8_t kAdaptationFieldAndPayload = 3;

struct TsPacketHeader {
    uint8_t nSync = 0;             // sync_byte
    bool bUnitStart = false;       // payload_unit_start_indicator
    uint16_t nPid = 0;             // 13-bit PID
    uint8_t nAdaptation = 0;       // adaptation_field_control
    uint8_t nContinuity = 0;       // continuity_counter

    // adaptation_field_control 1 or 3: the packet carries payload bytes.
    bool HasPayload() const {
        return nAdaptation == kAdaptationPayloadOnly || nAdaptation == kAdaptationFieldAndPayload;
    }
};

constexpr uint8_t kTsUnitStartBit = 0x40;
// The 13-bit PID, in the packet header and in the PAT and PMT entries.
constexpr uint16_t kTsPidMask = 0x1FFF;

// Both readers are inline: they run for every packet, several times.

// Reads the four header bytes. False (the reader failed) when fewer remain.
inline bool ReadTsPacketHeader(ByteReader& r, TsPacketHeader& out) {
    const uint8_t* p = nullptr;
    if (!r.ReadBytes(kTsHeaderSize, p)) {
        out = TsPacketHeader();
        return false;
    }
    // Decoded in place from the four borrowed bytes: checked reads per field cost the packet loop speed.
    out.nSync = p[0];
    out.bUnitStart = (p[1] & kTsUnitStartBit) != 0;
    out.nPid = static_cast<uint16_t>(((p[1] << 8) | p[2]) & kTsPidMask);
    out.nAdaptation = static_cast<uint8_t>((p[3] >> 4) & 3);
    out.nContinuity = static_cast<uint8_t>(p[3] & kTsContinuityMask);
    return true;
}

// Moves r, standing after the header, past the adaptation field when adaptation_field_control
// is 3 (adaptation_field_length and the field). False when the field runs past the reader's
// end. With any other value nothing is skipped: callers that want payload ask HasPayload.
inline bool SkipAdaptationField(ByteReader& r, const TsPacketHeader& header) {
    if (header.nAdaptation != kAdaptationFieldAndPayload) return r.ok();
    uint8_t length = 0;
    return r.ReadU8(length) && r.Skip(length);
}

}  // namespace StreamParser
}  // namespace Quolex
