// The frame index of a parsed file: one entry per frame (its offsets, its number and a copy of
// its frame record) and, for key frames of KXAV and SVC streams, a copy of the extended
// key-frame record, so that any frame read back by number comes with the record of the key
// frame that governs it. Entries are added on the parse thread and read on the caller's
// thread at any time; every operation is atomic with respect to the others.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "StreamParser.h"
#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

// Class mask bits of GetIndexCount / GetAllIndex.
enum IndexMask : uint32_t {
    kMaskI = 0x01,
    kMaskP = 0x02,
    kMaskB = 0x04,
    kMaskAudio = 0x08,
    kMaskData = 0x10,
    kMaskAll = 0xFFFFFFFF,
};

// Frame classes: each one's mask above is 1 << class.
enum IndexClass : int { kClassI, kClassP, kClassB, kClassAudio, kClassData, kClassCount, kNoClass = -1 };
static_assert((1u << kClassI) == kMaskI && (1u << kClassP) == kMaskP && (1u << kClassB) == kMaskB &&
                  (1u << kClassAudio) == kMaskAudio && (1u << kClassData) == kMaskData,
              "one bit per class");

class CIndexList {
public:
    static constexpr uint64_t kFirstCapacity = 1024;

    CIndexList() = default;
    virtual ~CIndexList() = default;
    CIndexList(const CIndexList&) = delete;
    CIndexList& operator=(const CIndexList&) = delete;

    // Appends a frame; writes its number into entry.nIndexNumber. 6 when the frame's validity
    // code is not 0, 4 or 8 (the frame is not indexed); 13 when the arrays cannot grow (the
    // list stays as it was). `ext` may be null for frames without an extended record.
    uint32_t Add(indexInfo& entry, const FrameInfo& frame, const ExtKXAVIFrameInfo* ext);

    // Copies entry `number` out. 6 for a null entry or frame output; 14 when nothing was ever
    // added; 17 for a number past the end. `ext` (optional) receives the governing key
    // frame's extended record when there is one, and is left untouched otherwise.
    uint32_t GetEntry(uint64_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) const;

    // Counts the entries that match `mask`. 6 for a null output.
    uint32_t GetIndexCount(uint32_t mask, uint32_t* count) const;

    // Copies the first min(matching, maxCount) matching entries (and frame records, when
    // `frames` is not null) in index order; maxCount is read as signed, so a negative one
    // copies nothing. Their number goes to *count. 6 for a null count.
    uint32_t GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                         uint32_t* count) const;

    static bool Matches(uint32_t mask, const FrameInfo& frame);
    // The class of a frame: the bit number of its mask (I, P, B, audio, data), or kNoClass.
    static int ClassOf(const FrameInfo& frame);
    // Video frames of KXAV or SVC streams whose sub-type makes them key frames.
    static bool IsKeyFrame(const FrameInfo& frame);

    uint64_t Count() const;
    // Bytes held by the arrays (capacity, not use): entries, frame records and extended records.
    uint64_t MemoryBytes() const;

private:
    struct Slot {
        indexInfo entry;
        FrameInfo frame;
    };

    template <typename T>
    static bool Grow(std::unique_ptr<T[]>& array, uint64_t count, uint64_t& capacity);
    uint64_t CountLocked(uint32_t mask) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<Slot[]> m_slots;
    std::unique_ptr<ExtKXAVIFrameInfo[]> m_exts;
    std::map<uint64_t, uint64_t> m_extOfEntry;  // entry number -> extended record number
    uint64_t m_count = 0;
    uint64_t m_classCount[kClassCount] = {};  // entries per class, for counting by mask
    uint64_t m_extCount = 0;
    uint64_t m_capacity = kFirstCapacity;
    uint64_t m_extCapacity = kFirstCapacity;
};

// The buffers of frames read back by index entry; a frame stays valid until Clear.
class CFrameBufferList {
public:
    // Copies `length` bytes and returns the copy; null when memory runs out.
    uint8_t* Keep(const uint8_t* data, uint32_t length);
    // A kept buffer of `length` bytes to be filled by the caller; null when memory runs out.
    uint8_t* Allocate(uint32_t length);
    void Clear() { m_buffers.clear(); }
    size_t Size() const { return m_buffers.size(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

}  // namespace StreamParser
}  // namespace Quolex
