/*
 * Keeps the frame index in two growable arrays: one slot per frame, and one extended record per
 * key frame that arrived with one. A map from entry number to record number ties the two arrays
 * together. Add appends under the mutex and keeps per-class counts, so counting by mask needs no
 * walk. GetEntry and GetAllIndex copy records out under the same mutex. CFrameBufferList owns the
 * byte buffers that frames are read back into.
 */
#include "file/IndexList.h"

#include <cstring>
#include <new>

namespace Quolex {
namespace StreamParser {

bool CIndexList::IsKeyFrame(const FrameInfo& frame) {
    if (frame.nFrameType != FRAME_TYPE_VIDEO) return false;
    if (frame.nStreamType != 8 && frame.nStreamType != 13) return false;
    switch (frame.nFrameSubType) {
        case 0:
        case 8:
        case 18:
        case 19:
        case 20:
            return true;
        default:
            return false;
    }
}

int CIndexList::ClassOf(const FrameInfo& frame) {
    if (frame.nFrameType == FRAME_TYPE_VIDEO) {
        switch (frame.nFrameSubType) {
            case SUB_TYPE_I:
                return kClassI;
            case SUB_TYPE_P:
                return kClassP;
            case SUB_TYPE_B:
                return kClassB;
            default:
                return kNoClass;
        }
    }
    if (frame.nFrameType == FRAME_TYPE_AUDIO) return kClassAudio;
    if (frame.nFrameType == FRAME_TYPE_DATA) return kClassData;
    return kNoClass;
}

bool CIndexList::Matches(uint32_t mask, const FrameInfo& frame) {
    if (mask == kMaskAll) return true;
    const int frameClass = ClassOf(frame);
    return frameClass != kNoClass && (mask & (1u << frameClass)) != 0;
}

template <typename T>
bool CIndexList::Grow(std::unique_ptr<T[]>& array, uint64_t count, uint64_t& capacity) {
    // The first call allocates the starting capacity, and later calls double it only once count
    // has reached capacity, for example from 1024 to 2048 on the 1025th add. memcpy moves the old
    // elements, so T must be trivially copyable.
    if (!array) {
        array.reset(new (std::nothrow) T[capacity]);
        return array != nullptr;
    }
    if (count < capacity) return true;
    const uint64_t bigger = capacity * 2;
    std::unique_ptr<T[]> grown(new (std::nothrow) T[bigger]);
    if (!grown) return false;
    std::memcpy(grown.get(), array.get(), sizeof(T) * count);
    array = std::move(grown);
    capacity = bigger;
    return true;
}

uint32_t CIndexList::Add(indexInfo& entry, const FrameInfo& frame, const ExtKXAVIFrameInfo* ext) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (frame.nValid != 0 && frame.nValid != 4 && frame.nValid != 8) return ERR_NULL_PARAM;
    const bool key = IsKeyFrame(frame) && ext != nullptr;
    // Both arrays grow before anything is written, so running out of memory returns with the count
    // and the stored contents unchanged.
    if (!Grow(m_slots, m_count, m_capacity)) return ERR_NO_MEMORY;
    if (key && !Grow(m_exts, m_extCount, m_extCapacity)) return ERR_NO_MEMORY;
    // The number is written into the caller's entry before the entry is copied, so the stored slot
    // carries its own number.
    entry.nIndexNumber = m_count;
    Slot& slot = m_slots[m_count];
    std::memcpy(&slot.entry, &entry, sizeof(entry));
    std::memcpy(&slot.frame, &frame, sizeof(frame));
    if (key) {
        std::memcpy(&m_exts[m_extCount], ext, sizeof(*ext));
        try {
            // If the map insertion throws, m_extCount and m_count stay as they were, and the next
            // Add overwrites the slot and record written here.
            m_extOfEntry[m_count] = m_extCount;
        } catch (...) {
            return ERR_NO_MEMORY;  // the entry is not counted: the list stays as it was
        }
        ++m_extCount;
    }
    const int frameClass = ClassOf(frame);
    if (frameClass != kNoClass) ++m_classCount[frameClass];
    ++m_count;
    return ERR_SUCCESS;
}

uint32_t CIndexList::GetEntry(uint64_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (entry == nullptr || frame == nullptr) return ERR_NULL_PARAM;
    if (!m_slots) return ERR_LIST_EMPTY;
    if (number >= m_count) return ERR_IVS_PARSE_TYPE;  // 17: the entry number is out of range
    const Slot& slot = m_slots[number];
    std::memcpy(frame, &slot.frame, sizeof(*frame));
    std::memcpy(entry, &slot.entry, sizeof(*entry));
    if (ext == nullptr || !m_exts || m_extOfEntry.empty()) return ERR_SUCCESS;
    if (slot.frame.nFrameType != FRAME_TYPE_VIDEO) return ERR_SUCCESS;
    if (slot.frame.nStreamType != 8 && slot.frame.nStreamType != 13) return ERR_SUCCESS;
    const uint32_t subType = slot.frame.nFrameSubType;
    // These key-frame sub-types use their own stored record when there is one; sub-type 8 and
    // every non-key frame take the path below.
    if (subType == 0 || subType == 18 || subType == 19 || subType == 20) {
        auto it = m_extOfEntry.find(number);
        if (it != m_extOfEntry.end()) std::memcpy(ext, &m_exts[it->second], sizeof(*ext));
        return ERR_SUCCESS;
    }
    // The nearest key frame before the entry governs it.
    auto it = m_extOfEntry.lower_bound(number);
    // lower_bound finds the first mapped entry at or after number, and stepping back gives the
    // last one before it, so an entry's own record is never used here. With records at entries 0
    // and 50, entry 73 takes entry 50's record.
    if (it == m_extOfEntry.begin()) return ERR_SUCCESS;
    --it;
    std::memcpy(ext, &m_exts[it->second], sizeof(*ext));
    // Only the copy has its reference sequence cleared when the carrier sub-type is 19; the stored
    // record keeps its value.
    if (ext->nCarrierSubType == 19) ext->nRefFrameSeq = 0;
    return ERR_SUCCESS;
}

// From the per-class counts kept by Add: callers poll the count while the parse adds entries,
// and a walk over every entry under the lock would hold the parse back for as long.
uint64_t CIndexList::CountLocked(uint32_t mask) const {
    if (mask == kMaskAll) return m_count;
    uint64_t n = 0;
    for (int frameClass = 0; frameClass < kClassCount; ++frameClass)
        if (mask & (1u << frameClass)) n += m_classCount[frameClass];
    return n;
}

uint32_t CIndexList::GetIndexCount(uint32_t mask, uint32_t* count) const {
    if (count == nullptr) return ERR_NULL_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t n = CountLocked(mask);
    *count = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    return ERR_SUCCESS;
}

uint32_t CIndexList::GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                                 uint32_t* count) const {
    if (count == nullptr) return ERR_NULL_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A maxCount of 0x80000000 or more reads as negative, and the copy count is then clamped to 0.
    const int32_t limit = static_cast<int32_t>(maxCount);
    uint64_t n = CountLocked(mask);
    if (limit <= 0) n = 0;
    else if (n > static_cast<uint64_t>(limit)) n = static_cast<uint64_t>(limit);
    *count = static_cast<uint32_t>(n);
    uint64_t copied = 0;
    // Entries and frames are each optional, and with both null the call only reports the count. It
    // returns ERR_NULL_PARAM when fewer matches were copied than *count announced.
    for (uint64_t i = 0; i < m_count && copied < n; ++i) {
        const Slot& slot = m_slots[i];
        if (!Matches(mask, slot.frame)) continue;
        if (frames != nullptr) std::memcpy(&frames[copied], &slot.frame, sizeof(FrameInfo));
        if (entries != nullptr) std::memcpy(&entries[copied], &slot.entry, sizeof(indexInfo));
        ++copied;
    }
    return copied < n ? ERR_NULL_PARAM : ERR_SUCCESS;
}

uint64_t CIndexList::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

uint64_t CIndexList::MemoryBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t bytes = 0;
    if (m_slots) bytes += m_capacity * sizeof(Slot);
    if (m_exts) bytes += m_extCapacity * sizeof(ExtKXAVIFrameInfo);
    // A map node holds two 64-bit values plus the tree's links and colour.
    bytes += m_extOfEntry.size() * (2 * sizeof(uint64_t) + 4 * sizeof(void*));
    return bytes;
}

uint8_t* CFrameBufferList::Allocate(uint32_t length) {
    // A zero length still allocates one byte, so a successful call never returns null. If
    // push_back throws, the unique_ptr frees the buffer before null is returned.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
    if (!buffer) return nullptr;
    try {
        m_buffers.push_back(std::move(buffer));
    } catch (...) {
        return nullptr;
    }
    return m_buffers.back().get();
}

uint8_t* CFrameBufferList::Keep(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return nullptr;
    uint8_t* copy = Allocate(length);
    if (copy != nullptr) std::memcpy(copy, data, length);
    return copy;
}

}  // namespace StreamParser
}  // namespace Quolex
