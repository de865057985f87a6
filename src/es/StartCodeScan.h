// Start-code search over a contiguous buffer for the codec header parsers that look for
// the byte-aligned prefix 00 00 01 (MPEG-4 Part 2, MPEG-2, SVAC).
#pragma once

#include <cstdint>
#include <cstring>

namespace Quolex {
namespace StreamParser {

// Length of the prefix 00 00 01 before the start-code value.
constexpr uint32_t kStartCodePrefixSize = 3;

// Position of the first 00 00 01 at or after from whose following byte (the start-code
// value or NAL header) also lies inside the data, or length when there is none.
inline uint32_t FindStartCode(const uint8_t* data, uint32_t length, uint32_t from) {
    if (data == nullptr || length < 4) return length;
    uint32_t i = from;
    while (i <= length - 4) {
        // The third byte of a start code is 01; looking for it first lets memchr do the
        // skipping over the coded data.
        const void* hit = std::memchr(data + i + 2, 0x01, length - 1 - (i + 2));
        if (hit == nullptr) return length;
        const uint32_t one = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data);
        if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
        i = one - 1;
    }
    return length;
}

}  // namespace StreamParser
}  // namespace Quolex
