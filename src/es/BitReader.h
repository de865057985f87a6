// MSB-first bit reader shared by the elementary-stream parsers.
//
// Bits past the end of the data read as 1 (the bytes beyond the end count as 0xFF), so a
// header cut short never reads outside the buffer and an Exp-Golomb code always terminates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t length) { Init(data, length); }

    // Starts at the first bit of data; null data reads as all ones.
    void Init(const uint8_t* data, size_t length);

    // The next n bits (1 <= n <= 32) without moving; n outside that range gives 0.
    uint32_t Peek(int n) const;
    // Moves n bits (any n >= 0).
    void Skip(uint64_t n);
    uint32_t Read(int n) {
        const uint32_t value = Peek(n);
        Skip(n > 0 ? static_cast<uint64_t>(n) : 0);
        return value;
    }
    uint32_t Read1() { return Read(1); }

    // Unsigned Exp-Golomb. A code with 32 or more leading zeros (only possible on corrupt
    // data) gives 0xFFFFFFFF after consuming its zeros and 32 further bits.
    uint32_t ReadUE();
    // Signed Exp-Golomb: k = ReadUE(); (k + 1) / 2, positive for odd k, negative for even k.
    int32_t ReadSE();

    void AlignToByte();
    // Bits consumed from the start.
    uint64_t BitPosition() const { return m_bitPos; }
    size_t Length() const { return m_length; }
    // True once a read went past the last byte of the data.
    bool PastEnd() const { return m_bitPos > uint64_t{m_length} * 8; }

private:
    uint32_t LoadWord(uint64_t byteOffset) const;

    uint32_t m_current = 0xFFFFFFFF;
    uint32_t m_next = 0xFFFFFFFF;
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    uint64_t m_bitPos = 0;  // word-aligned base of m_current is m_bitPos - (m_bitPos % 32)
};

// Bits [first, last) of a field, numbered from its most significant bit (bit 0 is the top
// bit), right-aligned. The field is passed as its big-endian value as it stands in the data
// (read it with LoadU16BE / LoadU32BE). Example: on the 16-bit field of bytes 6 and 7 of a
// PES header, GetBits(field, 8, 10) is PTS_DTS_flags.
uint32_t GetBits(uint8_t field, int first, int last);
uint32_t GetBits(uint16_t field, int first, int last);
uint32_t GetBits(uint32_t field, int first, int last);

}  // namespace StreamParser
}  // namespace Quolex
