// MSB-first bit writer for building codec headers in tests (SPS, slice headers, picture
// headers that no available encoder writes).
#pragma once

#include <cstdint>
#include <vector>

namespace Quolex {
namespace Testing {

class BitWriter {
public:
    // Appends the low n bits of value (n <= 32), most significant first.
    BitWriter& Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1u);
        return *this;
    }
    BitWriter& Bit(uint32_t bit) {
        if (m_bitCount % 8 == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<uint8_t>(0x80u >> (m_bitCount % 8));
        ++m_bitCount;
        return *this;
    }
    // Unsigned and signed Exp-Golomb.
    BitWriter& UE(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Bits(0, length);
        for (int i = length; i >= 0; --i) Bit(static_cast<uint32_t>((code >> i) & 1u));
        return *this;
    }
    BitWriter& SE(int32_t value) {
        return UE(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * int64_t{value}));
    }
    // rbsp_trailing_bits: a 1 then zeros to the byte boundary.
    BitWriter& Trailing() {
        Bit(1);
        while (m_bitCount % 8 != 0) Bit(0);
        return *this;
    }
    BitWriter& Byte(uint8_t value) { return Bits(value, 8); }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    size_t bitCount() const { return m_bitCount; }

    // The bytes with emulation-prevention bytes inserted (00 00 0x, x <= 3 -> 00 00 03 0x).
    std::vector<uint8_t> Escaped() const {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : m_bytes) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bitCount = 0;
};

}  // namespace Testing
}  // namespace Quolex
