/*
 * Computes a table-driven reflected CRC-16. Because crc16 starts from the caller's value and
 * applies no final step, a checksum can be continued across buffers by passing the previous result
 * back in.
 */
#include "rodir/Crc16.h"

#include <array>

namespace Quolex {
namespace Utils {
namespace {

constexpr uint16_t kReflectedPolynomial = 0xA001;

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kReflectedPolynomial)
                            : static_cast<uint16_t>(crc >> 1);
        table[n] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

}  // namespace

uint16_t crc16(uint16_t initial, const uint8_t* data, uint64_t length) {
    uint16_t crc = initial;
    // Null data returns the initial value unchanged, even when length is nonzero.
    if (data == nullptr) return crc;
    for (uint64_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace Utils
}  // namespace Quolex
