#include "core/StreamParseBase.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// The window of the four bytes ending at `end`; bytes before `resetAt` read as 0xFF (the
// window's value right after a reset).
uint32_t WindowEndingAt(const CLogicData& data, int32_t end, int32_t resetAt) {
    uint32_t window = 0xFFFFFFFF;
    for (int32_t q = end - 3; q <= end; ++q)
        window = (window << 8) | (q < resetAt ? 0xFFu : data.GetByte(q));
    return window;
}

}  // namespace

// Finds the next position where an accepted window can begin: memchr (one lead byte) or a
// two-byte search (lead and second byte) over the kept part and the block, or, for several
// lead bytes, the nearest of their memchr hits, each remembered so that a frequent and a
// rare lead byte together are still searched in linear time. Positions are logical and the
// logical content never changes during a parse, so remembered answers survive joins.
class CStreamParseBase::CandidateFinder {
public:
    explicit CandidateFinder(const LeadBytes& lead) : m_lead(lead) {
        for (int k = 0; k < 4; ++k) {
            m_found[k] = -1;
            m_searchedFrom[k] = INT32_MAX;
        }
    }
    bool Active() const { return m_lead.count > 0; }

    // Whether w is four lead bytes that every accepted window begins with twice (00 00 00 00
    // for MPEG start codes): inside a run of that byte every window equals w.
    bool IsRunWindow(uint32_t w) const {
        return m_lead.count == 1 && m_lead.hasSecond && m_lead.second == m_lead.bytes[0] &&
               w == m_lead.bytes[0] * 0x01010101u;
    }
    uint8_t RunByte() const { return m_lead.bytes[0]; }

    // First candidate start >= from, or -1.
    int32_t Next(const CLogicData& data, int32_t from, int32_t size) {
        // Kept small so that it inlines into the scanning loop: one lead byte is the common case.
        if (m_lead.count == 1) return NextSingle(data, from, size);
        return NextOfSeveral(data, from, size);
    }

private:
    int32_t NextOfSeveral(const CLogicData& data, int32_t from, int32_t size) {
        int32_t best = -1;
        for (int k = 0; k < m_lead.count; ++k) {
            if (from < m_searchedFrom[k] || (m_found[k] >= 0 && m_found[k] < from)) {
                m_found[k] = Search(data, from, size, m_lead.bytes[k], false);
                m_searchedFrom[k] = from;
            }
            if (m_found[k] >= 0 && (best < 0 || m_found[k] < best)) best = m_found[k];
        }
        return best;
    }

    int32_t NextSingle(const CLogicData& data, int32_t from, int32_t size) {
        return Search(data, from, size, m_lead.bytes[0], m_lead.hasSecond);
    }

    int32_t Search(const CLogicData& data, int32_t from, int32_t size, uint8_t lead, bool pair) const {
        return pair ? data.FindPair(from, size, lead, m_lead.second) : data.FindByte(from, size, lead);
    }

    LeadBytes m_lead;
    int32_t m_found[4];
    int32_t m_searchedFrom[4];
};

template <typename Accept>
int32_t CStreamParseBase::FindWindow(const CLogicData& data, int32_t from, int32_t size,
                                     int32_t resetAt, CandidateFinder& finder, Accept accept,
                                     uint32_t& window) {
    // Windows that still contain reset filler, or every window when no lead bytes are
    // known: exact byte-at-a-time test.
    const int32_t exactEnd = finder.Active() ? std::min(size, resetAt + 3) : size;
    if (from < exactEnd) {
        uint32_t w = WindowEndingAt(data, from - 1, resetAt);
        for (int32_t p = from; p < exactEnd; ++p) {
            w = (w << 8) | data.GetByte(p);
            if (accept(w)) {
                window = w;
                return p;
            }
        }
    }
    // Every later window consists of real bytes and can only be accepted when its first byte
    // is a lead byte.
    for (int32_t p = std::max(from, exactEnd); p < size;) {
        const int32_t start = finder.Next(data, p - 3, size);
        if (start < 0 || start > size - 4) return -1;
        p = start + 3;
        // start <= size - 4. Hot loop: a window inside one part is loaded in place; one cut by
        // the boundary between the kept part and the block is joined first.
        const ByteReader part = data.PartAt(start);
        uint32_t w;
        if (part.size() >= 4) {
            w = LoadU32BE(part.data());
        } else {
            uint8_t scratch[4];
            w = LoadU32BE(data.Peek(start, 4, scratch));
        }
        if (accept(w)) {
            window = w;
            return p;
        }
        if (finder.IsRunWindow(w)) {
            // Long zero runs: every window inside the run is this refused one; the next one
            // that can differ ends at the first other byte.
            const int32_t other = data.FindOtherThan(start + 4, size, finder.RunByte());
            if (other < 0) return -1;
            p = other;
            continue;
        }
        ++p;
    }
    return -1;
}

uint32_t CStreamParseBase::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    m_sink = sink;
    OnParseBegin();
    const int32_t size = data.GetSize();
    CandidateFinder finder(StartCodeLeadBytes());
    auto match = [this](uint32_t w) { return MatchStartCode(w); };

    int32_t pos = ScanStart(data);
    if (pos < 0 || pos > size) pos = 0;
    int32_t resetAt = pos;
    for (;;) {
        uint32_t window = 0;
        const int32_t codeEnd = FindWindow(data, pos, size, resetAt, finder, match, window);
        if (codeEnd < 0) break;
        const int32_t framePos = codeEnd - 3;
        int32_t resumeAt = codeEnd + 1;
        const FrameResult result = framePos < 0 ? FrameResult::Rejected
                                                : HandleFrame(data, framePos, size, resumeAt);
        if (result == FrameResult::Incomplete) {
            OnParseEnd();
            const uint32_t limit = HoldLimit(data);
            if (int64_t{size} - framePos <= limit) return data.KeepFrom(framePos);
            // The frame passed the hold limit before its end came: it goes, and the scan
            // resynchronises on the data to come (the last bytes may begin a start code).
            LogDroppedFrame(data, framePos, int64_t{size} - framePos, limit, true);
            return data.KeepFrom(std::max(size - 4, framePos + 1));
        }
        pos = resumeAt;
        if (result == FrameResult::Delivered || result == FrameResult::Dropped) resetAt = resumeAt;
    }
    OnParseEnd();
    // Keep the last four bytes: they may begin a start code that the next block completes.
    // With fewer than four bytes in all, keep them all; never keep bytes of a frame already
    // delivered, or the next call would scan them again and could find a start code inside
    // it that a single large block would never have shown.
    if (size == 0) return ERR_SUCCESS;
    return data.KeepFrom(std::max({size - 4, resetAt, 0}));
}

CStreamParseBase::FrameResult CStreamParseBase::HandleFrame(CLogicData& data, int32_t framePos,
                                                            int32_t size, int32_t& resumeAt) {
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ClearFrame(frame);
    ClearExt(ext);
    if (!ParseHeader(data, framePos, frame, ext)) return FrameResult::Incomplete;
    if (frame.nValid == 0) VerifyFrame(data, framePos, frame, ext);
    const uint32_t limit = HoldLimit(data);
    if (frame.nValid == kValidDamagedHeader) {
        if (!Resync(data, framePos, frame)) return FrameResult::Incomplete;
        // A span past the hold limit is dropped below without being joined.
        uint8_t* whole = frame.nFrameDataLen > limit
                             ? nullptr
                             : data.GetPointer(framePos, static_cast<int32_t>(frame.nFrameDataLen));
        frame.pFrameData = whole;
        frame.pFrameBody = whole;
        frame.nFrameBodyLen = frame.nFrameDataLen;
    }
    const int64_t length = frame.nFrameDataLen;
    if (length < 4 || length > int64_t{size} - framePos) {
        SP_LOG_WARN("frame at %d has length %u outside the data (size %d), skipped", framePos,
                    frame.nFrameDataLen, size);
        return FrameResult::Rejected;
    }
    resumeAt = framePos + static_cast<int32_t>(length);
    if (length > limit) {
        LogDroppedFrame(data, framePos, length, limit, false);
        return FrameResult::Dropped;
    }

    int64_t headerLength = 0;
    if (frame.pFrameData != nullptr && frame.pFrameBody != nullptr) {
        headerLength = static_cast<int64_t>(reinterpret_cast<uintptr_t>(frame.pFrameBody) -
                                            reinterpret_cast<uintptr_t>(frame.pFrameData));
        if (headerLength < 0 || headerLength > length) headerLength = 0;
    }
    data.SetIndex(framePos + static_cast<int32_t>(headerLength), framePos);
    OutputFrame(frame, ext);
    return FrameResult::Delivered;
}

void CStreamParseBase::LogDroppedFrame(const CLogicData& data, int32_t framePos, int64_t length, uint32_t limit,
                                       bool stillOpen) {
    SP_LOG_WARN("frame at stream offset %llu %s %lld bytes, over the hold limit of %u: dropped, resynchronising\n",
                static_cast<unsigned long long>(data.BaseOffset() + static_cast<uint64_t>(framePos)),
                stillOpen ? "still open after" : "of", static_cast<long long>(length), limit);
}

void CStreamParseBase::OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    if (m_sink != nullptr) m_sink->OnFrame(&frame, &ext);
}

int32_t CStreamParseBase::GetLengthToCode(int32_t framePos, uint32_t /*code*/, int32_t codeEndPos,
                                          FrameInfo& frame) {
    const int32_t length = codeEndPos - 3 - framePos;
    frame.nFrameDataLen = static_cast<uint32_t>(length);
    return length;
}

bool CStreamParseBase::Resync(CLogicData& data, int32_t framePos, FrameInfo& frame) {
    CandidateFinder finder(StartCodeLeadBytes());
    auto isCode = [this](uint32_t w) { return IsStartCode(w); };
    uint32_t window = 0;
    const int32_t from = framePos + 4;
    const int32_t size = data.GetSize();
    // A damaged frame still waiting for its end is searched on from where the last call
    // stopped, so that waiting costs each call only its new bytes.
    const uint64_t base = data.BaseOffset();
    const uint64_t frameAt = base + static_cast<uint64_t>(framePos);
    int32_t resumeAt = from;
    if (frameAt == m_resyncFrame && m_resyncEnd >= base + static_cast<uint64_t>(from) &&
        m_resyncEnd <= base + static_cast<uint64_t>(size))
        resumeAt = static_cast<int32_t>(m_resyncEnd - base);
    const int32_t codeEnd = FindWindow(data, resumeAt, size, from, finder, isCode, window);
    if (codeEnd < 0) {
        m_resyncFrame = frameAt;
        m_resyncEnd = base + static_cast<uint64_t>(std::max(size, from));
        return false;
    }
    m_resyncFrame = UINT64_MAX;
    GetLengthToCode(framePos, window, codeEnd, frame);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
