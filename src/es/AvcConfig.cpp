/*
 * Turns an AVC decoder configuration record into its SPS and PPS units in start-code form, and
 * reads the per-unit length prefixes that AppendAnnexB relies on. ParseAvcConfig reads six fixed
 * bytes and then two counted lists of 16-bit-length-prefixed units through ReadUnits. Each unit is
 * appended after a 4-byte start code, and ByteReader bounds every read against the record's end.
 */
#include "es/AvcConfig.h"

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint8_t kConfigVersion = 1;
constexpr uint8_t kLengthSizeMask = 0x03;
constexpr uint8_t kSpsCountMask = 0x1F;
// A length-size field of 2 gives 3 bytes, which ReadUnitLength has no case for.
constexpr uint32_t kUnsupportedLengthSize = 3;

void AppendUnit(const uint8_t* unit, size_t length, std::vector<uint8_t>& out) {
    out.insert(out.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof(kAnnexBStartCode));
    out.insert(out.end(), unit, unit + length);
}

// On a short read it stops at once, and the units appended before it stay in out.
bool ReadUnits(ByteReader& reader, uint32_t count, std::vector<uint8_t>& out) {
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        const uint8_t* unit = nullptr;
        if (!reader.ReadU16BE(length) || !reader.ReadBytes(length, unit)) return false;
        AppendUnit(unit, length, out);
    }
    return true;
}

}  // namespace

bool ParseAvcConfig(const uint8_t* data, size_t size, AvcConfig& out) {
    // Only the unit list is reset. After a failure further on, the units read so far remain and
    // nLengthSize keeps its earlier value.
    out.parameterSets.clear();
    ByteReader reader(data, size);
    uint8_t version = 0, profile = 0, compat = 0, level = 0, lengthByte = 0, spsByte = 0, ppsCount = 0;
    if (!reader.ReadU8(version) || !reader.ReadU8(profile) || !reader.ReadU8(compat) || !reader.ReadU8(level) ||
        !reader.ReadU8(lengthByte) || !reader.ReadU8(spsByte) || version != kConfigVersion)
        return false;
    // The two low bits hold the size minus one. Example: 0xFF gives 4.
    const uint32_t lengthSize = (lengthByte & kLengthSizeMask) + 1u;
    if (lengthSize == kUnsupportedLengthSize) return false;
    // The SPS count is the low 5 bits of the sixth byte. Example: 0xE1 gives one SPS.
    if (!ReadUnits(reader, spsByte & kSpsCountMask, out.parameterSets)) return false;
    // The PPS count is a full byte that follows the last SPS, and the PPS units are appended after
    // the SPS units.
    if (!reader.ReadU8(ppsCount) || !ReadUnits(reader, ppsCount, out.parameterSets)) return false;
    out.nLengthSize = lengthSize;
    return true;
}

bool ReadUnitLength(ByteReader& reader, uint32_t lengthSize, uint32_t& length) {
    length = 0;
    uint8_t b = 0;
    uint16_t w = 0;
    // Sizes 0, 3 and anything above 4 fall to the default case and fail without reading.
    switch (lengthSize) {
        case 1:
            if (!reader.ReadU8(b)) return false;
            length = b;
            return true;
        case 2:
            if (!reader.ReadU16BE(w)) return false;
            length = w;
            return true;
        case 4: return reader.ReadU32BE(length);
        default: return false;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
