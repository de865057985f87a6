// The sample-to-chunk box "stsc" (ISO/IEC 14496-12 8.7.4): runs of chunks with the same number
// of samples. Each entry's first-chunk field is turned into the number of chunks it covers
// (the last entry covers all the chunks that follow).
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

class CStscBox {
public:
    static constexpr uint32_t kAllChunks = 0xFFFFFFFF;

    void Parse(ByteReader body, bool clamped);

    bool HasTable() const { return !m_entries.empty(); }
    // The number of samples in the next chunk; the last entry repeats for ever; 0 without a
    // table.
    uint32_t Next();
    // The most samples any chunk holds.
    uint32_t MaxSamplesPerChunk() const;

    void Release();
    size_t MemoryBytes() const { return m_entries.capacity() * sizeof(Entry); }

private:
    struct Entry {
        uint32_t chunks;  // chunks covered
        uint32_t samplesPerChunk;
        uint32_t descriptionIndex;
    };
    std::vector<Entry> m_entries;
    size_t m_entry = 0;
    uint32_t m_taken = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
