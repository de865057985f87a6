// Fast searches over contiguous bytes, shared by the scanning loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

// Index of the first i with p[i] == first and p[i + 1] == second (i + 1 < n), or n.
size_t FindBytePair(const uint8_t* p, size_t n, uint8_t first, uint8_t second);

// Index of the first i with p[i] == byte, or n.
size_t FindByte(const uint8_t* p, size_t n, uint8_t byte);

// Index of the first i with p[i] != byte, or n: the end of a run of one byte value (the
// zeros of a pre-allocated recording, stuffing), crossed sixteen bytes at a time.
size_t FindByteOtherThan(const uint8_t* p, size_t n, uint8_t byte);

}  // namespace StreamParser
}  // namespace Quolex
