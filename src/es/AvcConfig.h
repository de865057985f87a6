// The AVC decoder configuration record (ISO/IEC 14496-15 5.2.4.1) and the length-prefixed NAL
// units of containers that carry H.264 in that form (FLV, MP4), turned into the start-code
// (Annex B) form the H.264 parser and the callers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

struct AvcConfig {
    uint32_t nLengthSize = 4;            // bytes of each NAL unit's length prefix, 1..4
    std::vector<uint8_t> parameterSets;  // the SPS and PPS units, each after 00 00 00 01
};

// Reads the record; false when it is cut short, is not version 1 or names a length size of 3.
// Every parameter set is checked against the record's end.
bool ParseAvcConfig(const uint8_t* data, size_t size, AvcConfig& out);

constexpr uint8_t kAnnexBStartCode[] = {0, 0, 0, 1};

// Reads the next lengthSize-byte (1, 2 or 4) big-endian unit length; false at the end of the
// reader or for another size.
bool ReadUnitLength(ByteReader& reader, uint32_t lengthSize, uint32_t& length);

// Hands the NAL units of `data` (each after a lengthSize-byte big-endian length) to
// append(bytes, n) -> bool, each after a 4-byte start code. False when a length runs past
// the data (the units before it are handed on), lengthSize is not 1, 2 or 4, or append fails.
template <typename Append>
bool AppendAnnexB(const uint8_t* data, size_t size, uint32_t lengthSize, Append&& append) {
    ByteReader reader(data, size);
    while (reader.remaining() > 0) {
        uint32_t length = 0;
        const uint8_t* unit = nullptr;
        if (!ReadUnitLength(reader, lengthSize, length) || !reader.ReadBytes(length, unit)) return false;
        if (!append(kAnnexBStartCode, sizeof(kAnnexBStartCode)) || !append(unit, length)) return false;
    }
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
