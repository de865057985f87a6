/*
 * Three scans over a byte range, each returning the index of the first hit, or n when there is
 * none. FindByte wraps memchr. When built with SSE2, FindByteOtherThan and FindBytePair test 32
 * positions per step with two 16-byte compares, then finish the tail byte by byte, so both paths
 * return the same index. The SSE2 paths rely on __builtin_ctz from GCC or Clang.
 */
#include "core/ByteSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quolex {
namespace StreamParser {

size_t FindByte(const uint8_t* p, size_t n, uint8_t byte) {
    // Zero length returns 0, which equals n, without calling memchr on a pointer that may be null.
    if (n == 0) return 0;
    const void* hit = std::memchr(p, byte, n);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - p) : n;
}

size_t FindByteOtherThan(const uint8_t* p, size_t n, uint8_t byte) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(static_cast<char>(byte));
    // i never exceeds n, so the unsigned difference n - i cannot wrap.
    for (; n - i >= 32; i += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        // XOR with 0xFFFF flips the 16-bit equality mask, so set bits now mark bytes that differ
        // from byte.
        const int m0 = _mm_movemask_epi8(_mm_cmpeq_epi8(x0, b)) ^ 0xFFFF;
        const int m1 = _mm_movemask_epi8(_mm_cmpeq_epi8(x1, b)) ^ 0xFFFF;
        // The lowest set bit is the first hit, and m0 is tested first so the earlier half wins.
        // For example m0 = 0 and m1 = 0b100 gives i + 18.
        if ((m0 | m1) != 0) return i + static_cast<size_t>(m0 ? __builtin_ctz(m0) : 16 + __builtin_ctz(m1));
    }
#endif
    for (; i < n; ++i)
        if (p[i] != byte) return i;
    return n;
}

size_t FindBytePair(const uint8_t* p, size_t n, uint8_t first, uint8_t second) {
    // No pair fits in fewer than two bytes; for n = 1 the result is 1.
    if (n < 2) return n;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen candidate positions per step: compare the block and the block shifted by one.
    const __m128i a = _mm_set1_epi8(static_cast<char>(first));
    const __m128i b = _mm_set1_epi8(static_cast<char>(second));
    // 33 rather than 32, because y1 reads p[i + 17] through p[i + 32] and so needs i + 33 bytes.
    for (; n - i >= 33; i += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 17));
        // Bit k is set when p[i + k] == first and p[i + k + 1] == second.
        const int m0 = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x0, a), _mm_cmpeq_epi8(y0, b)));
        const int m1 = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x1, a), _mm_cmpeq_epi8(y1, b)));
        if ((m0 | m1) != 0) return i + static_cast<size_t>(m0 ? __builtin_ctz(m0) : 16 + __builtin_ctz(m1));
    }
#endif
    // Keeps the second byte of the pair inside the range.
    for (; i + 1 < n; ++i)
        if (p[i] == first && p[i + 1] == second) return i;
    return n;
}

}  // namespace StreamParser
}  // namespace Quolex
