/*
 * Implements BitReader with a two-word window. m_current is the 32-bit aligned word that holds the
 * read position and m_next is the word after it, so Peek can take up to 32 bits across a word
 * boundary with a single 64-bit shift. Skip reloads words only when the position moves into
 * another word, and LoadWord pads bytes past the end with 0xFF. GetBits slices fields that callers
 * have already loaded.
 */
#include "es/BitReader.h"

namespace Quolex {
namespace StreamParser {

void BitReader::Init(const uint8_t* data, size_t length) {
    m_data = data;
    // A null pointer gets length 0, so LoadWord never indexes it and every bit reads as 1.
    m_length = data ? length : 0;
    m_bitPos = 0;
    m_current = LoadWord(0);
    m_next = LoadWord(4);
}

uint32_t BitReader::LoadWord(uint64_t byteOffset) const {
    uint32_t word = 0;
    for (uint64_t i = byteOffset; i < byteOffset + 4; ++i)
        word = (word << 8) | (i < m_length ? m_data[i] : 0xFFu);
    return word;
}

uint32_t BitReader::Peek(int n) const {
    if (n < 1 || n > 32) return 0;
    const unsigned offset = static_cast<unsigned>(m_bitPos % 32);
    const uint64_t both = (uint64_t{m_current} << 32) | m_next;
    // Example: at bit 30 with n = 4, the shift left by 30 moves the last two bits of m_current to
    // the top, and >> 60 returns them followed by the first two bits of m_next.
    return static_cast<uint32_t>((both << offset) >> (64 - n));
}

void BitReader::Skip(uint64_t n) {
    const uint64_t oldWord = m_bitPos / 32;
    m_bitPos += n;
    const uint64_t newWord = m_bitPos / 32;
    if (newWord == oldWord) return;
    // A move of exactly one word reuses m_next; longer jumps reload from the data.
    if (newWord == oldWord + 1) {
        m_current = m_next;
    } else {
        m_current = LoadWord(newWord * 4);
    }
    m_next = LoadWord(newWord * 4 + 4);
}

uint32_t BitReader::ReadUE() {
    int zeros = 0;
    while (Read1() == 0) {
        if (++zeros >= 32) {
            Skip(32);
            return 0xFFFFFFFF;
        }
    }
    if (zeros == 0) return 0;
    // Example: the bits 00101 give zeros = 2 and Read(2) = 1, so (1 << 2) + 1 - 1 = 4.
    return static_cast<uint32_t>((uint64_t{1} << zeros) + Read(zeros) - 1);
}

int32_t BitReader::ReadSE() {
    const uint64_t k = ReadUE();
    // Working in 64 bits keeps k + 1 from wrapping when ReadUE returns 0xFFFFFFFF. Example: k = 3
    // gives 2 and k = 4 gives -2.
    const int64_t magnitude = static_cast<int64_t>((k + 1) / 2);
    return static_cast<int32_t>((k & 1) ? magnitude : -magnitude);
}

void BitReader::AlignToByte() {
    const unsigned rest = static_cast<unsigned>(m_bitPos % 8);
    if (rest != 0) Skip(8 - rest);
}

namespace {
uint32_t ExtractBits(uint32_t field, int width, int first, int last) {
    if (first < 0 || last > width || first >= last) return 0;
    const int count = last - first;
    const uint32_t shifted = field >> (width - last);
    // The count of 32 is handled separately because 1u << 32 is undefined. Example: the 16-bit
    // field 0x0080 with bits 8 to 10 gives (0x0080 >> 6) & 3 = 2.
    return count >= 32 ? shifted : shifted & ((1u << count) - 1);
}
}  // namespace

uint32_t GetBits(uint8_t field, int first, int last) { return ExtractBits(field, 8, first, last); }
uint32_t GetBits(uint16_t field, int first, int last) { return ExtractBits(field, 16, first, last); }
uint32_t GetBits(uint32_t field, int first, int last) { return ExtractBits(field, 32, first, last); }

}  // namespace StreamParser
}  // namespace Quolex
