// The chunk offset boxes "stco" (32-bit) and "co64" (64-bit) (ISO/IEC 14496-12 8.7.5), held as
// 64-bit file offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

class CStcoBox {
public:
    static constexpr uint64_t kExhausted = UINT64_MAX;

    // `entryWidth` 4 for "stco", 8 for "co64".
    void Parse(ByteReader body, bool clamped, uint32_t entryWidth);

    uint32_t EntryCount() const { return static_cast<uint32_t>(m_offsets.size()); }
    // The offset of the next chunk; kExhausted after the last.
    uint64_t Next();

    void Release();
    size_t MemoryBytes() const { return m_offsets.capacity() * sizeof(uint64_t); }

private:
    std::vector<uint64_t> m_offsets;
    uint32_t m_next = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
