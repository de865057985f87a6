// The sample size box "stsz" (ISO/IEC 14496-12 8.7.3.2): one constant size, or a table.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

class CStszBox {
public:
    static constexpr uint32_t kExhausted = 0xFFFFFFFF;

    void Parse(ByteReader body, bool clamped);

    uint32_t ConstantSize() const { return m_constantSize; }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint32_t LargestSize() const { return m_largest; }

    // The size of the next sample; kExhausted after the last.
    uint32_t Next();
    // Takes up to n samples at once and adds their sizes to `total`; the number taken.
    uint64_t Advance(uint64_t n, uint64_t& total);

    void Release();
    size_t MemoryBytes() const { return m_sizes.capacity() * sizeof(uint32_t); }

private:
    uint32_t m_constantSize = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_largest = 0;
    std::vector<uint32_t> m_sizes;
    uint32_t m_next = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
