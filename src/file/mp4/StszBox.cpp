/*
 * Holds sample sizes either as one constant size for every sample or as a table, along with the
 * largest size seen. Next yields sizes one at a time and Advance skips several at once; both move
 * the same cursor.
 */
#include "file/mp4/StszBox.h"

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint32_t kStszEntrySize = 4;
}

void CStszBox::Parse(ByteReader body, bool clamped) {
    Release();
    m_constantSize = 0;
    m_sampleCount = 0;
    m_largest = 0;
    uint32_t versionFlags = 0;
    uint32_t count = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(m_constantSize) || !body.ReadU32BE(count)) return;
    // With a constant size there is no table to read, so the count is kept as declared and the
    // constant is also the largest size.
    if (m_constantSize != 0) {
        m_sampleCount = count;
        m_largest = m_constantSize;
        return;
    }
    bool fits = true;
    count = MP4::TableEntries(count, body, kStszEntrySize, clamped, fits);
    if (!fits && count == 0) {
        SP_LOG_ERROR("stsz box is error" SP_MP4_BANG "\n");
        return;
    }
    m_sizes.resize(count);
    for (uint32_t& size : m_sizes) {
        if (!body.ReadU32BE(size)) break;
        if (size > m_largest) m_largest = size;
    }
    m_sampleCount = count;
}

void CStszBox::Release() {
    std::vector<uint32_t>().swap(m_sizes);
    m_next = 0;
}

uint32_t CStszBox::Next() {
    if (m_next >= m_sampleCount) return kExhausted;
    if (m_constantSize != 0) {
        ++m_next;
        return m_constantSize;
    }
    if (m_next >= m_sizes.size()) return kExhausted;  // released
    return m_sizes[m_next++];
}

uint64_t CStszBox::Advance(uint64_t n, uint64_t& total) {
    // In the table case the limit is the shorter of the table and the count, so a released table
    // yields nothing.
    const uint64_t limit = m_constantSize != 0 ? m_sampleCount : (m_sizes.size() < m_sampleCount ? m_sizes.size() : m_sampleCount);
    const uint64_t left = m_next < limit ? limit - m_next : 0;
    // For example, with constant size 100, count 10, cursor 8 and n 5, only 2 samples are left.
    // Advance returns 2 and total grows by 200.
    if (n > left) n = left;
    if (m_constantSize != 0) {
        total += n * m_constantSize;
    } else {
        for (uint64_t i = 0; i < n; ++i) total += m_sizes[m_next + i];
    }
    m_next += static_cast<uint32_t>(n);
    return n;
}

}  // namespace StreamParser
}  // namespace Quolex
