// The sync sample box "stss" (ISO/IEC 14496-12 8.6.2): the numbers of the key samples.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

class CStssBox {
public:
    void Parse(ByteReader body, bool clamped);

    uint32_t EntryCount() const { return static_cast<uint32_t>(m_samples.size()); }
    // The next sync sample number; 0 after the last.
    uint32_t Next();

    void Release();
    size_t MemoryBytes() const { return m_samples.capacity() * sizeof(uint32_t); }

private:
    std::vector<uint32_t> m_samples;
    uint32_t m_next = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
