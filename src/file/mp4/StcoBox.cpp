/*
 * Loads a chunk offset table of 32- or 64-bit entries into 64-bit values and hands them out in
 * order through Next. Both Release and Parse reset the cursor that Next moves.
 */
#include "file/mp4/StcoBox.h"

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint32_t kStcoWidth = 4;
}

void CStcoBox::Parse(ByteReader body, bool clamped, uint32_t entryWidth) {
    Release();
    uint32_t versionFlags = 0;
    uint32_t count = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(count)) {
        SP_LOG_WARN("Stco has no enough data. %d \n", static_cast<int>(body.size()));
        return;
    }
    bool fits = true;
    count = MP4::TableEntries(count, body, entryWidth, clamped, fits);
    if (!fits && count == 0) {
        SP_LOG_ERROR("stco box error" SP_MP4_BANG "\n");
        return;
    }
    m_offsets.resize(count);
    for (uint64_t& offset : m_offsets) {
        uint32_t offset32 = 0;
        // A 4-byte entry is read into a 32-bit temporary and widened below; an 8-byte entry is
        // read straight into the slot.
        const bool ok = entryWidth == kStcoWidth ? body.ReadU32BE(offset32) : body.ReadU64BE(offset);
        if (!ok) break;
        if (entryWidth == kStcoWidth) offset = offset32;
    }
}

void CStcoBox::Release() {
    // Swapping with an empty vector frees the capacity, so MemoryBytes reports 0 afterwards.
    std::vector<uint64_t>().swap(m_offsets);
    m_next = 0;
}

uint64_t CStcoBox::Next() {
    if (m_next >= m_offsets.size()) {
        SP_LOG_DUMP("Stco end nIndex = %d, EntryCount = %d\n", static_cast<int>(m_next),
                    static_cast<int>(m_offsets.size()));
        return kExhausted;
    }
    return m_offsets[m_next++];
}

}  // namespace StreamParser
}  // namespace Quolex
