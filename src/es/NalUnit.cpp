#include "es/NalUnit.h"

#include <cstring>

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
    // Copy runs between emulation-prevention bytes whole: a 03 is dropped when it follows two
    // zeros of the output, and the zero count starts over after a dropped byte, so every
    // dropped 03 is the third byte of a 00 00 pair found from the byte after the last drop.
    uint32_t written = 0;
    while (pos < window) {
        const uint32_t rest = window - pos;
        const size_t pair = FindBytePair(nal + pos, rest, 0x00, 0x00);
        if (pair + 2 >= rest) {
            std::memcpy(out + written, nal + pos, rest);
            written += rest;
            break;
        }
        if (nal[pos + pair + 2] == 0x03) {
            const uint32_t run = static_cast<uint32_t>(pair + 2);
            std::memcpy(out + written, nal + pos, run);
            written += run;
            pos += run + 1;
        } else {
            // Not an escape: the second zero may still begin one.
            const uint32_t run = static_cast<uint32_t>(pair + 1);
            std::memcpy(out + written, nal + pos, run);
            written += run;
            pos += run;
        }
    }
    return written;
}

}  // namespace StreamParser
}  // namespace Quolex
