// CRC-16 of the infrastructure layer.
#pragma once

#include <cstdint>

namespace Quolex {
namespace Utils {

// CRC-16/ARC: polynomial 0x8005 processed reflected (0xA001), the caller's initial value,
// no final XOR. crc16(0, "123456789", 9) == 0xBB3D. The one place that defines the
// polynomial, so that it can be swapped if a peer turns out to use another one.
uint16_t crc16(uint16_t initial, const uint8_t* data, uint64_t length);

}  // namespace Utils
}  // namespace Quolex
