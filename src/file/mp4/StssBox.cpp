/*
 * Loads the sync sample numbers into a vector and hands them out in order through Next. A count of
 * 0 gives an empty table without an error.
 */
#include "file/mp4/StssBox.h"

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint32_t kStssEntrySize = 4;
}

void CStssBox::Parse(ByteReader body, bool clamped) {
    Release();
    uint32_t versionFlags = 0;
    uint32_t count = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(count)) return;
    bool fits = true;
    count = MP4::TableEntries(count, body, kStssEntrySize, clamped, fits);
    if (!fits && count == 0) {
        SP_LOG_ERROR("stss box is error" SP_MP4_BANG "\n");
        return;
    }
    m_samples.resize(count);
    for (uint32_t& sample : m_samples)
        if (!body.ReadU32BE(sample)) break;
}

void CStssBox::Release() {
    std::vector<uint32_t>().swap(m_samples);
    m_next = 0;
}

uint32_t CStssBox::Next() {
    // 0 marks the end, since sample numbers in this table start at 1.
    if (m_next >= m_samples.size()) return 0;
    return m_samples[m_next++];
}

}  // namespace StreamParser
}  // namespace Quolex
