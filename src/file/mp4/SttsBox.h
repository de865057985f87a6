// The decoding time-to-sample box "stts" (ISO/IEC 14496-12 8.6.1.2): runs of samples with one
// delta each, walked one sample per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

class CSttsBox {
public:
    static constexpr uint32_t kExhausted = 0xFFFFFFFF;
    static constexpr uint64_t kNoDuration = UINT64_MAX;

    // `body` holds the box after its 8-byte header; `clamped`: the box was cut by its parent.
    void Parse(ByteReader body, bool clamped);

    uint64_t TotalSamples() const { return m_totalSamples; }
    uint64_t TotalDuration() const { return m_totalDuration; }
    bool HasTable() const { return !m_entries.empty(); }

    // The delta of the next sample; kExhausted after the last.
    uint32_t Next();
    // Takes up to n samples at once; their deltas added up (a chunk delivered as one frame).
    uint64_t Advance(uint64_t n);
    // The sum of the deltas of samples from..to-1 (numbered from 1); kNoDuration when
    // to - from < 1 or there is no table. Calls with a rising `from` cost one step each.
    uint64_t Duration(uint64_t from, uint64_t to);

    void Release();
    size_t MemoryBytes() const { return m_entries.capacity() * sizeof(Entry); }

private:
    struct Entry {
        uint32_t count;
        uint32_t delta;
    };
    std::vector<Entry> m_entries;
    uint64_t m_totalSamples = 0;
    uint64_t m_totalDuration = 0;
    // The iterator.
    size_t m_entry = 0;
    uint32_t m_taken = 0;
    uint64_t m_takenAll = 0;
    // Where Duration starts looking: the entry holding sample m_durFirst + 1 and on.
    size_t m_durEntry = 0;
    uint64_t m_durFirst = 0;  // samples before m_durEntry
};

}  // namespace StreamParser
}  // namespace Quolex
