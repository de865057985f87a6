/*
 * Keeps one logical byte sequence across parsing calls: the kept part followed by the caller's
 * current block. Each call begins with SetData, which commits the previous call's KeepFrom before
 * attaching the new block; the parser then reads through GetPointer, Peek and the searches, and
 * may call KeepFrom to mark where the next call resumes. Commit turns that mark into the new kept
 * part and advances the base offset that GetIndex adds to frame positions. Only GetPointer moves
 * the boundary between the parts, and the logical content stays the same when it does.
 */
#include "core/LogicData.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ByteSearch.h"
#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

uint32_t CLogicData::Reserve() {
    uint32_t result = m_kept.Reserve(CDataBuffer::kFirstCapacity);
    if (result != ERR_SUCCESS) return result;
    return m_nextKept.Reserve(CDataBuffer::kFirstCapacity);
}

uint32_t CLogicData::Commit() {
    uint32_t result = ERR_SUCCESS;
    if (m_keepKeptFrom < 0) {
        m_kept.Clear();
    } else {
        // The kept bytes before the keep position go without moving the others; the block's
        // kept bytes are appended (or, with nothing else kept, take the kept part's place).
        m_kept.DropFront(static_cast<uint32_t>(m_keepKeptFrom));
        m_kept.ReleasePrevious();
        if (m_kept.Size() == 0)
            m_kept.Swap(m_nextKept);
        else if (m_nextKept.Size() > 0 && m_kept.Append(m_nextKept.Data(), m_nextKept.Size(), false) != ERR_SUCCESS)
            result = ERR_NO_MEMORY;
    }
    m_nextKept.Clear();
    m_keepKeptFrom = -1;
    // Example: with kept 100, block 50 and KeepFrom(120), bytes 20..49 of the block were copied;
    // here the 100 kept bytes are dropped, the 30 swapped in, and the base grows by 120, so new
    // position 0 is old position 120.
    m_baseOffset += m_consumed;
    m_consumed = 0;
    return result;
}

uint32_t CLogicData::SetData(uint8_t* block, uint32_t length) {
    uint32_t result = Commit();
    if (result != ERR_SUCCESS) return result;
    // The block is detached before the null check, so after a failed call GetByte, GetPointer and
    // the searches see no block.
    m_newBlock = nullptr;
    m_newLength = 0;
    if (block == nullptr) return ERR_NO_MEMORY;
    if (uint64_t{m_kept.Size()} + length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return ERR_NO_MEMORY;
    m_newBlock = block;
    m_newLength = length;
    return ERR_SUCCESS;
}

uint8_t* CLogicData::GetPointer(int32_t pos, int32_t len) {
    if (m_newBlock == nullptr || pos < 0 || len < 0) return nullptr;
    const int64_t size = GetSize();
    if (int64_t{pos} + len > size) return nullptr;
    const int32_t keptSize = static_cast<int32_t>(m_kept.Size());
    if (pos >= keptSize) return m_newBlock + (pos - keptSize);
    if (int64_t{pos} + len <= keptSize) return m_kept.Data() + pos;

    // Straddles the boundary: move the head of the block that the range needs.
    const int32_t needed = len - (keptSize - pos);
    // m_grown is set when the join does not fit the kept buffer's room, and nothing in this file
    // clears it, Reset included.
    if (static_cast<uint32_t>(needed) > m_kept.Room()) m_grown = true;
    if (m_kept.Append(m_newBlock, needed, m_grown) != ERR_SUCCESS) return nullptr;
    m_newBlock += needed;
    m_newLength -= static_cast<uint32_t>(needed);
    return m_kept.Data() + pos;
}

bool CLogicData::ReadU16BE(int32_t pos, uint16_t& out) {
    const uint8_t* p = GetPointer(pos, 2);
    if (p == nullptr) return false;
    out = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
}

uint32_t CLogicData::KeepFrom(int32_t pos) {
    if (m_newBlock == nullptr) return ERR_NO_MEMORY;
    if (pos < 0 || pos > GetSize()) return ERR_NULL_PARAM;
    // Earlier KeepFrom results of this parse are discarded first; if the copy fails the keep
    // position stays -1, so Commit keeps nothing.
    m_nextKept.Clear();
    m_keepKeptFrom = -1;
    const int32_t keptSize = static_cast<int32_t>(m_kept.Size());
    // A pos inside the kept part copies the whole block; a pos in the block skips its first pos -
    // keptSize bytes.
    const int32_t blockFrom = pos >= keptSize ? pos - keptSize : 0;
    if (m_nextKept.Append(m_newBlock + blockFrom, m_newLength - static_cast<uint32_t>(blockFrom), false) !=
        ERR_SUCCESS)
        return ERR_NO_MEMORY;
    m_keepKeptFrom = std::min(pos, keptSize);
    m_consumed = static_cast<uint32_t>(pos);
    return ERR_SUCCESS;
}

const uint8_t* CLogicData::NextKeptData() {
    if (m_keepKeptFrom >= 0 && static_cast<uint32_t>(m_keepKeptFrom) < m_kept.Size()) {
        // Join once: the kept bytes first, then the block's; from now on all are in m_nextKept.
        CDataBuffer joined;
        const uint32_t fromKept = m_kept.Size() - static_cast<uint32_t>(m_keepKeptFrom);
        if (joined.Append(m_kept.Data() + m_keepKeptFrom, fromKept, false) != ERR_SUCCESS ||
            (m_nextKept.Size() > 0 && joined.Append(m_nextKept.Data(), m_nextKept.Size(), false) != ERR_SUCCESS))
            return nullptr;
        m_nextKept.Swap(joined);
        // The keep position now equals the kept size, so NextKeptSize is unchanged and the next
        // Commit drops every kept byte and swaps the joined copy in.
        m_keepKeptFrom = static_cast<int32_t>(m_kept.Size());
    }
    return m_nextKept.Data();
}

void CLogicData::SetIndex(int32_t bodyPos, int32_t framePos) {
    // A negative position is sign-extended, so GetIndex wraps to an offset before the base: base
    // 1000 and framePos -5 give 995.
    m_bodyPos = static_cast<uint64_t>(static_cast<int64_t>(bodyPos));
    m_framePos = static_cast<uint64_t>(static_cast<int64_t>(framePos));
}

void CLogicData::SetIndex64(int64_t bodyPos, int64_t framePos) {
    if (bodyPos >= 0) m_bodyPos = static_cast<uint64_t>(bodyPos);
    if (framePos >= 0) m_framePos = static_cast<uint64_t>(framePos);
}

void CLogicData::GetIndex(uint64_t& bodyOffset, uint64_t& frameOffset) const {
    bodyOffset = m_baseOffset + m_bodyPos;
    frameOffset = m_baseOffset + m_framePos;
}

// The hold limit and m_grown keep their values.
void CLogicData::Reset() {
    m_kept.Clear();
    m_nextKept.Clear();
    m_keepKeptFrom = -1;
    m_consumed = 0;
    m_framePos = 0;
    m_bodyPos = 0;
    m_baseOffset = 0;
    m_newBlock = nullptr;
    m_newLength = 0;
}

// Runs search(span, n) -> index or n over the kept part and then over the block, restricted to
// [from, end); pairLead, when not negative, is the first byte of a two-byte pattern whose
// second byte is pairSecond, so that a pattern cut by the boundary is found too.
template <typename SpanSearch>
int32_t CLogicData::SearchParts(int32_t from, int32_t end, SpanSearch search, int32_t pairLead,
                                uint8_t pairSecond) const {
    if (m_newBlock == nullptr) return -1;
    end = std::min(end, GetSize());
    from = std::max(from, 0);
    const int32_t keptSize = KeptSize();
    if (from < keptSize) {
        const int32_t stop = std::min(end, keptSize);
        const int32_t hit = SearchSpan(m_kept.Data(), 0, from, stop, search);
        if (hit >= 0) return hit;
        // A pair cut by the boundary: the last kept byte is pairLead and the block's first byte,
        // still before end, is pairSecond.
        if (pairLead >= 0 && stop == keptSize && from <= keptSize - 1 && keptSize < end &&
            m_kept.Data()[keptSize - 1] == pairLead && m_newBlock[0] == pairSecond)
            return keptSize - 1;
        from = keptSize;
    }
    return SearchSpan(m_newBlock, keptSize, from, end, search);
}

int32_t CLogicData::FindByteInParts(int32_t from, int32_t end, uint8_t b) const {
    return SearchParts(from, end, ByteSearch{b}, -1, 0);
}

int32_t CLogicData::FindPairInParts(int32_t from, int32_t end, uint8_t first, uint8_t second) const {
    return SearchParts(from, end, PairSearch{first, second}, first, second);
}

int32_t CLogicData::FindOtherThan(int32_t from, int32_t end, uint8_t b) const {
    return SearchParts(from, end, OtherSearch{b}, -1, 0);
}

int32_t CLogicData::FindStartCodePrefix(int32_t from, int32_t end) const {
    end = std::min(end, GetSize());
    // The pair 00 01 is searched from from + 1 onwards; the byte before it must be 00 too.
    for (int32_t q = std::max(from, 0) + 1; q + 1 < end;) {
        const int32_t hit = FindPair(q, end, 0x00, 0x01);
        if (hit < 0) return -1;
        if (GetByte(hit - 1) == 0) return hit - 1;
        q = hit + 1;
    }
    return -1;
}

const uint8_t* CLogicData::JoinInto(int32_t pos, int32_t len, uint8_t* scratch) const {
    // Only for ranges cut by the boundary, as Peek ensures; scratch gets the kept tail, then the
    // block head, and nothing moves (kept 10, pos 8, len 6: 2 and 4 bytes).
    const int32_t head = KeptSize() - pos;
    std::memcpy(scratch, m_kept.Data() + pos, static_cast<size_t>(head));
    std::memcpy(scratch + head, m_newBlock, static_cast<size_t>(len - head));
    return scratch;
}

}  // namespace StreamParser
}  // namespace Quolex
