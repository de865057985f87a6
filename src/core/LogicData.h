// The logical input of a container parser: the bytes kept from earlier calls followed by the
// caller's current block, addressed by signed 32-bit logical positions. The caller's block is
// never copied wholesale; a range that straddles the two parts is joined on demand by moving
// just the needed head of the block onto the kept part.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"
#include "core/ByteSearch.h"
#include "core/DataBuffer.h"

namespace Quolex {
namespace StreamParser {

class CLogicData {
public:
    CLogicData() = default;
    virtual ~CLogicData() = default;
    CLogicData(const CLogicData&) = delete;
    CLogicData& operator=(const CLogicData&) = delete;

    // Both buffers reserve 16 KiB. 0, or 13 on allocation failure.
    uint32_t Reserve();

    // Commits what the last parse kept, then attaches the caller's block (not copied; the
    // block must stay unchanged until the next SetData). 13 for a null block, for a failed
    // commit, or when the logical size would pass 2^31 - 1 bytes.
    uint32_t SetData(uint8_t* block, uint32_t length);

    // kept := what the last parse kept; the base offset advances by the consumed position.
    uint32_t Commit();

    int32_t GetSize() const { return static_cast<int32_t>(m_kept.Size() + m_newLength); }

    // Byte at a logical position; 0 when there is no block or pos is out of range.
    uint8_t GetByte(int32_t pos) const {
        if (m_newBlock == nullptr || pos < 0 || pos >= GetSize()) return 0;
        int32_t keptSize = static_cast<int32_t>(m_kept.Size());
        return pos < keptSize ? m_kept.Data()[pos] : m_newBlock[pos - keptSize];
    }

    // Pointer to len contiguous bytes at pos, joining the two parts when the range straddles
    // them; null when there is no block, the range is not wholly inside the data, or joining
    // failed. The single "not complete yet" signal of the parsers. The pointer stays valid
    // until the next SetData or Reset (and through one further growth of the kept part).
    uint8_t* GetPointer(int32_t pos, int32_t len);

    bool ReadU16BE(int32_t pos, uint16_t& out);

    // Searches over the two parts without joining them (positions are logical; end is clipped
    // to the size; -1 when nothing is found). The one place scanning loops cross the boundary
    // between the kept bytes and the caller's block.
    // First p in [from, end) holding the byte b.
    int32_t FindByte(int32_t from, int32_t end, uint8_t b) const {
        // The scanning loops call this once per candidate: a search inside the block, the
        // common case, goes straight to the byte search.
        const int32_t keptSize = KeptSize();
        if (m_newBlock != nullptr && from >= keptSize && end <= GetSize())
            return SearchSpan(m_newBlock, keptSize, from, end, ByteSearch{b});
        return FindByteInParts(from, end, b);
    }
    // First p in [from, end - 1) holding the pair first, second at p and p + 1, a pair cut by
    // the boundary included.
    int32_t FindPair(int32_t from, int32_t end, uint8_t first, uint8_t second) const {
        const int32_t keptSize = KeptSize();
        if (m_newBlock != nullptr && from >= keptSize && end <= GetSize())
            return SearchSpan(m_newBlock, keptSize, from, end, PairSearch{first, second});
        return FindPairInParts(from, end, first, second);
    }
    // First p in [from, end) whose byte is not b.
    int32_t FindOtherThan(int32_t from, int32_t end, uint8_t b) const;
    // First p in [from, end - 2) holding the start-code prefix 00 00 01.
    int32_t FindStartCodePrefix(int32_t from, int32_t end) const;
    // The contiguous part that holds pos (the kept part or the block), from pos to that
    // part's end; an empty reader when pos is outside the data. Never joins.
    ByteReader PartAt(int32_t pos) const {
        if (m_newBlock == nullptr || pos < 0 || pos >= GetSize()) return ByteReader();
        const int32_t keptSize = KeptSize();
        if (pos < keptSize) return ByteReader(m_kept.Data() + pos, static_cast<size_t>(keptSize - pos));
        return ByteReader(m_newBlock + (pos - keptSize), static_cast<size_t>(GetSize() - pos));
    }
    // The len bytes at pos without joining: a pointer into the part that holds them all, or,
    // for a range cut by the boundary, the bytes copied into scratch (len bytes long). Null
    // when the range is not wholly inside the data. The pointer is valid as GetPointer's.
    const uint8_t* Peek(int32_t pos, int32_t len, uint8_t* scratch) const {
        if (m_newBlock == nullptr || pos < 0 || len < 0 || len > GetSize() - pos) return nullptr;
        const int32_t keptSize = KeptSize();
        if (pos >= keptSize) return m_newBlock + (pos - keptSize);
        if (len <= keptSize - pos) return m_kept.Data() + pos;
        return JoinInto(pos, len, scratch);
    }

    // Keeps the bytes from pos to the end for the next parse (pos == size keeps nothing).
    // 0; 6 when pos is outside 0..size; 13 when there is no block or appending fails. May be
    // called again in the same parse with another position; the last call counts. Only the
    // block's bytes are copied here (the caller may reuse its block after the call); kept
    // bytes stay where they are and the next Commit drops the ones before pos, so holding a
    // frame over many calls costs each call only its new bytes.
    uint32_t KeepFrom(int32_t pos);

    // The bytes a parser may keep for one frame that has not ended: the larger of the
    // caller's buffer size and kDefaultHoldLimit. The scanning base drops a frame that passes
    // it (CStreamParseBase).
    static constexpr uint32_t kDefaultHoldLimit = 16u << 20;
    void SetHoldLimit(uint32_t bytes) { m_holdLimit = bytes > kDefaultHoldLimit ? bytes : kDefaultHoldLimit; }
    uint32_t HoldLimit() const { return m_holdLimit; }

    // Logical positions of the current frame's body and start; GetIndex turns them into
    // absolute stream offsets.
    void SetIndex(int32_t bodyPos, int32_t framePos);
    void SetIndex64(int64_t bodyPos, int64_t framePos);
    void GetIndex(uint64_t& bodyOffset, uint64_t& frameOffset) const;

    // Empties everything, the absolute offsets start again at 0.
    void Reset();

    // The bytes kept for the next parse (after KeepFrom). NextKeptData joins them into one
    // piece on first use (a copy of the kept ones, for callers that ask for the remainder);
    // the current logical data stays as it is.
    const uint8_t* NextKeptData();
    uint32_t NextKeptSize() const {
        const uint32_t fromKept = m_keepKeptFrom >= 0 ? m_kept.Size() - static_cast<uint32_t>(m_keepKeptFrom) : 0;
        return fromKept + m_nextKept.Size();
    }

    // The two contiguous parts, for scanning loops: kept = positions 0..KeptSize()-1,
    // block = positions KeptSize()..GetSize()-1. Joins move the boundary but never change
    // the logical content.
    const uint8_t* KeptData() const { return m_kept.Data(); }
    int32_t KeptSize() const { return static_cast<int32_t>(m_kept.Size()); }
    const uint8_t* BlockData() const { return m_newBlock; }
    int32_t BlockSize() const { return static_cast<int32_t>(m_newLength); }
    bool HasBlock() const { return m_newBlock != nullptr; }

    bool Grown() const { return m_grown; }
    uint64_t BaseOffset() const { return m_baseOffset; }
    const CDataBuffer& Kept() const { return m_kept; }

private:
    struct ByteSearch {
        uint8_t byte;
        size_t operator()(const uint8_t* p, size_t n) const { return ::Quolex::StreamParser::FindByte(p, n, byte); }
    };
    struct OtherSearch {
        uint8_t byte;
        size_t operator()(const uint8_t* p, size_t n) const { return FindByteOtherThan(p, n, byte); }
    };
    struct PairSearch {
        uint8_t first, second;
        size_t operator()(const uint8_t* p, size_t n) const { return FindBytePair(p, n, first, second); }
    };
    // search(p, n) -> index or n over logical positions [from, end) of a part that starts at
    // logical position spanStart; the logical position found, or -1.
    template <typename SpanSearch>
    static int32_t SearchSpan(const uint8_t* span, int32_t spanStart, int32_t from, int32_t end, SpanSearch search) {
        if (from >= end) return -1;
        const size_t n = static_cast<size_t>(end - from);
        const size_t at = search(span + (from - spanStart), n);
        return at < n ? from + static_cast<int32_t>(at) : -1;
    }
    const uint8_t* JoinInto(int32_t pos, int32_t len, uint8_t* scratch) const;
    int32_t FindByteInParts(int32_t from, int32_t end, uint8_t b) const;
    int32_t FindPairInParts(int32_t from, int32_t end, uint8_t first, uint8_t second) const;
    template <typename SpanSearch>
    int32_t SearchParts(int32_t from, int32_t end, SpanSearch search, int32_t pairLead, uint8_t pairSecond) const;

    bool m_grown = false;
    uint8_t* m_newBlock = nullptr;
    uint32_t m_newLength = 0;
    CDataBuffer m_kept;
    // The block's bytes to keep; the kept bytes from m_keepKeptFrom on precede them (-1: no
    // KeepFrom in this parse, nothing is kept).
    CDataBuffer m_nextKept;
    int32_t m_keepKeptFrom = -1;
    uint32_t m_holdLimit = kDefaultHoldLimit;
    uint32_t m_consumed = 0;
    uint64_t m_framePos = 0;
    uint64_t m_bodyPos = 0;
    uint64_t m_baseOffset = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
