/*
 * Holds the stts runs as (count, delta) pairs and walks them with two cursors. Next and Advance
 * share one cursor that steps through the samples. Duration keeps its own entry cursor, so it can
 * be called between them without moving the walk. Parse fills the table and the sample and
 * duration totals, and Release empties the table and rewinds both cursors.
 */
#include "file/mp4/SttsBox.h"

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
// Each entry is two big-endian 32-bit words: the sample count, then the sample delta.
constexpr uint32_t kSttsEntrySize = 8;
}

void CSttsBox::Parse(ByteReader body, bool clamped) {
    Release();
    uint32_t versionFlags = 0;
    uint32_t count = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(count)) return;
    bool fits = true;
    count = MP4::TableEntries(count, body, kSttsEntrySize, clamped, fits);
    if (!fits && count == 0) {
        SP_LOG_ERROR("Stts box is error" SP_MP4_BANG "\n");
        return;
    }
    // resize zero-fills, so entries left unread after a short body have count 0, and Next and
    // Advance step over them.
    m_entries.resize(count);
    for (Entry& e : m_entries) {
        if (!body.ReadU32BE(e.count) || !body.ReadU32BE(e.delta)) break;
        m_totalSamples += e.count;
        // The count is widened to 64 bits before the multiply, so a large count times a large
        // delta cannot wrap.
        m_totalDuration += uint64_t{e.count} * e.delta;
    }
}

void CSttsBox::Release() {
    std::vector<Entry>().swap(m_entries);
    m_entry = 0;
    m_taken = 0;
    m_takenAll = 0;
    m_durEntry = 0;
    m_durFirst = 0;
}

uint32_t CSttsBox::Next() {
    if (m_entries.empty()) {
        SP_LOG_WARN("m_lsEntry is empty!\n");
        return kExhausted;
    }
    // Entries that are used up, or have a zero count, are passed over before the delta is taken.
    while (m_entry < m_entries.size() && m_taken >= m_entries[m_entry].count) {
        ++m_entry;
        m_taken = 0;
    }
    if (m_entry >= m_entries.size()) {
        if (m_takenAll + 1 != m_totalSamples) SP_LOG_WARN("stts sampleCount error!\n");
        return kExhausted;
    }
    ++m_taken;
    ++m_takenAll;
    return m_entries[m_entry].delta;
}

uint64_t CSttsBox::Advance(uint64_t n) {
    uint64_t sum = 0;
    while (n > 0 && m_entry < m_entries.size()) {
        const uint32_t left = m_entries[m_entry].count - m_taken;
        if (left == 0) {
            ++m_entry;
            m_taken = 0;
            continue;
        }
        // Example: entries {3, 10} and {2, 20}, one sample of the first already taken, n = 3: two
        // samples add 20, then one of the second adds 20, and 40 is returned. If the entries run
        // out first, only the samples taken are summed.
        const uint32_t step = n < left ? static_cast<uint32_t>(n) : left;
        sum += uint64_t{step} * m_entries[m_entry].delta;
        m_taken += step;
        m_takenAll += step;
        n -= step;
    }
    return sum;
}

uint64_t CSttsBox::Duration(uint64_t from, uint64_t to) {
    if (to <= from || m_entries.empty() || from == 0) return kNoDuration;
    // Move the cursor to the entry that holds sample `from`, never backwards past it.
    if (from <= m_durFirst) {
        m_durEntry = 0;
        m_durFirst = 0;
    }
    while (m_durEntry < m_entries.size() && m_durFirst + m_entries[m_durEntry].count < from) {
        m_durFirst += m_entries[m_durEntry].count;
        ++m_durEntry;
    }
    uint64_t sum = 0;
    uint64_t sample = from;  // the next sample to add
    uint64_t first = m_durFirst;
    // Example: entries {3, 10} and {2, 20}, Duration(3, 5): sample 3 is the last of entry 0 and
    // adds 10, sample 4 is the first of entry 1 and adds 20, giving 30. A `to` past the table
    // yields only the part it covers.
    for (size_t i = m_durEntry; i < m_entries.size() && sample < to; ++i) {
        const uint64_t last = first + m_entries[i].count;  // samples first+1..last are in entry i
        if (sample <= last) {
            const uint64_t end = to - 1 < last ? to - 1 : last;
            sum += (end - sample + 1) * m_entries[i].delta;
            sample = end + 1;
        }
        first = last;
    }
    return sum;
}

}  // namespace StreamParser
}  // namespace Quolex
