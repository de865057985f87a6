// PTS/DTS rewriting for the container benchmarks, which repeat a fixture with continuous
// time stamps (ISO/IEC 13818-1 2.4.3.7: 33 bits in five bytes with marker bits).
#pragma once

#include <cstdint>

namespace Quolex {
namespace Bench {

inline uint64_t ReadTimeStamp(const uint8_t* p) {
    return (uint64_t{(p[0] >> 1) & 7u} << 30) | (uint64_t{p[1]} << 22) | (uint64_t{p[2]} >> 1 << 15) |
           (uint64_t{p[3]} << 7) | (p[4] >> 1);
}

inline void WriteTimeStamp(uint8_t* p, uint64_t t) {
    p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((t >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>((p[2] & 0x01) | ((t >> 14) & 0xFE));
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>((p[4] & 0x01) | ((t << 1) & 0xFE));
}

// Moves the PTS and DTS of the PES header at `pes` (at least 19 bytes) by `shift`.
inline void ShiftPesTimeStamps(uint8_t* pes, uint64_t shift) {
    const uint32_t flags = pes[7] >> 6;
    if (flags & 2) WriteTimeStamp(pes + 9, ReadTimeStamp(pes + 9) + shift);
    if (flags == 3) WriteTimeStamp(pes + 14, ReadTimeStamp(pes + 14) + shift);
}

}  // namespace Bench
}  // namespace Quolex
