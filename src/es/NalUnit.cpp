#include "es/NalUnit.h"

#include "core/ByteSearch.h"

namespace Quolex {
namespace StreamParser {

size_t FindStartCode(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (n >= 3 && i <= n - 3) {
        i += FindBytePair(p + i, n - i, 0x00, 0x00);
        if (i > n - 3) break;
        const uint8_t third = p[i + 2];
        if (third == 0x01) return i;
        // A zero third byte may begin the next pair; anything else rules out i + 1 and i + 2.
        i += third == 0x00 ? 1 : 3;
    }
    return n;
}

uint32_t PrepareNalPayload(const uint8_t* nal, uint32_t length, uint32_t headerBytes,
                           uint8_t (&out)[kNalCopySize]) {
    if (nal == nullptr) return 0;
    const uint32_t window = length < kNalCopySize ? length : kNalCopySize;
    uint32_t pos = 0;
    const size_t startCode = FindStartCode(nal, window);
    if (startCode < window) {
        const uint64_t payload = uint64_t{startCode} + 3 + headerBytes;
        pos = payload < window ? static_cast<uint32_t>(payload) : window;
    }
    uint32_t written = 0;
    int zeros = 0;
    for (; pos < window; ++pos) {
        const uint8_t byte = nal[pos];
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        out[written++] = byte;
        zeros = byte == 0x00 ? zeros + 1 : 0;
    }
    return written;
}

}  // namespace StreamParser
}  // namespace Quolex
