/*
 * Loads sample-to-chunk entries and turns each first-chunk number into the length of its run. Next
 * then walks the runs chunk by chunk to say how many samples each chunk holds. Parse resets the
 * walk through Release, so a new table starts from the first chunk.
 */
#include "file/mp4/StscBox.h"

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint32_t kStscEntrySize = 12;
}

void CStscBox::Parse(ByteReader body, bool clamped) {
    Release();
    uint32_t versionFlags = 0;
    uint32_t count = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(count)) return;
    if (count == 0) {
        SP_LOG_ERROR("Stsc Box Sample Count Error" SP_MP4_BANG "\n");
        return;
    }
    bool fits = true;
    count = MP4::TableEntries(count, body, kStscEntrySize, clamped, fits);
    if (count == 0) {
        SP_LOG_ERROR("Stsc Box is Error" SP_MP4_BANG "\n");
        return;
    }
    m_entries.resize(count);
    for (Entry& e : m_entries)
        if (!body.ReadU32BE(e.chunks) || !body.ReadU32BE(e.samplesPerChunk) || !body.ReadU32BE(e.descriptionIndex))
            break;
    // First chunks to runs; a first chunk that does not rise covers nothing.
    for (size_t i = 0; i + 1 < m_entries.size(); ++i) {
        // For example, first chunks 1, 5, 9 become runs 4 and 4, and the last entry becomes
        // kAllChunks.
        const uint32_t next = m_entries[i + 1].chunks;
        m_entries[i].chunks = next > m_entries[i].chunks ? next - m_entries[i].chunks : 0;
    }
    m_entries.back().chunks = kAllChunks;
}

void CStscBox::Release() {
    std::vector<Entry>().swap(m_entries);
    m_entry = 0;
    m_taken = 0;
}

uint32_t CStscBox::Next() {
    if (m_entries.empty()) {
        SP_LOG_WARN("m_lsEntry is empty!\n");
        return 0;
    }
    // Runs already used up, including runs of length 0, are passed over; the last entry is never
    // left.
    while (m_entry + 1 < m_entries.size() && m_taken >= m_entries[m_entry].chunks) {
        ++m_entry;
        m_taken = 0;
    }
    // Capping at kAllChunks keeps the count from wrapping while the last entry repeats.
    if (m_taken < kAllChunks) ++m_taken;
    return m_entries[m_entry].samplesPerChunk;
}

uint32_t CStscBox::MaxSamplesPerChunk() const {
    uint32_t most = 0;
    for (const Entry& e : m_entries)
        if (e.samplesPerChunk > most) most = e.samplesPerChunk;
    return most;
}

}  // namespace StreamParser
}  // namespace Quolex
