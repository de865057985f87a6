#include "file/psts/MpegFileBase.h"

#include <cstring>
#include <new>

#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Length of an inclusive range, or 0 for one whose end lies before its start.
uint64_t RangeLength(const SP_POSRANGE& range) { return range.nEnd >= range.nStart ? range.nEnd - range.nStart + 1 : 0; }

}  // namespace

CMpegFileBase::CMpegFileBase(IStreamAnalzyer* streamParser, bool joinRanges)
    : CFileParseBase(streamParser), m_joinRanges(joinRanges) {
    SetSendsFileInfo(false);
    // The frame data buffers, whole from the start: reads into them never allocate.
    try {
        m_frameData.reserve(kMaxFrameData);
        m_readData.reserve(kMaxFrameData);
        m_buffersReady = true;
    } catch (const std::bad_alloc&) {
        m_buffersReady = false;
    }
}

uint32_t CMpegFileBase::ParseFile(FilePtr& file, IIndexCallBack* sink) {
    return m_buffersReady ? CFileParseBase::ParseFile(file, sink) : ERR_NO_MEMORY;
}

uint32_t CMpegFileBase::ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) {
    return m_buffersReady ? CFileParseBase::ParseSlice(file, sink, start, count) : ERR_NO_MEMORY;
}

CMpegFileBase::~CMpegFileBase() = default;

void CMpegFileBase::OnParseBegin() {
    m_unit = nullptr;
    m_unitLength = 0;
    m_pending.clear();
    m_lastQueue = nullptr;
    m_frameStarted = false;
}

void CMpegFileBase::OnUnit(const uint8_t* unit, uint32_t length, uint64_t offset) {
    m_unit = unit;
    m_unitLength = length;
    m_unitOffset = PushedFrom() + offset;
    m_unitFlags = UnitFlags(unit, length);
}

void CMpegFileBase::OnPayload(uint32_t key, const uint8_t* carrier, const uint8_t* payload, uint32_t length,
                              uint64_t esOffset) {
    // Only payloads inside the unit being walked can be placed in the file.
    if (m_unit == nullptr || length == 0 || carrier < m_unit || payload < carrier) return;
    const uint64_t carrierAt = static_cast<uint64_t>(carrier - m_unit);
    const uint64_t payloadAt = static_cast<uint64_t>(payload - m_unit);
    if (payloadAt > m_unitLength || length > m_unitLength - payloadAt) return;
    Pending pending;
    pending.range.nPesStart = m_unitOffset + carrierAt;
    pending.range.nStart = RangeStart(pending.range.nPesStart);
    pending.range.nEnd = m_unitOffset + payloadAt + length - 1;
    pending.nPayloadAt = m_unitOffset + payloadAt;
    pending.nEsBegin = esOffset;
    pending.nEsEnd = esOffset + length;
    pending.range.nFlags = m_unitFlags;
    try {
        Queue(key).items.push_back(pending);
    } catch (const std::bad_alloc&) {
        // The frame then gets no ranges: it is indexed without container bytes.
    }
}

void CMpegFileBase::PendingQueue::pop_front() {
    constexpr size_t kCompactAt = 256;
    if (++head == items.size()) {
        items.clear();
        head = 0;
    } else if (head >= kCompactAt && head * 2 >= items.size()) {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

CMpegFileBase::PendingQueue& CMpegFileBase::Queue(uint32_t key) {
    // Payloads of one stream come in runs: the last queue looked up is kept (map nodes stay put).
    if (m_lastQueue == nullptr || m_lastKey != key) {
        m_lastQueue = &m_pending[key];
        m_lastKey = key;
    }
    return *m_lastQueue;
}

void CMpegFileBase::OnFrameStart(uint32_t key, uint64_t esOffset) {
    m_frameStarted = true;
    m_frameKey = key;
    m_frameEs = esOffset;
}

bool CMpegFileBase::ReadPiece(const SP_POSRANGE& piece, std::vector<uint8_t>& data,
                              std::vector<uint8_t>* es, std::vector<uint8_t>& scratch, bool& overflow) {
    const uint64_t length = RangeLength(piece);
    const uint8_t* bytes = nullptr;
    if (length <= kMaxFrameData - data.size()) {
        const size_t at = data.size();
        data.resize(at + length);
        if (ReadFileAt(piece.nStart, data.data() + at, length) != length) return false;
        bytes = data.data() + at;
    } else {
        // Not part of the frame data; a read-back still needs its payload for the body.
        if (!overflow) SP_LOG_ERROR("FrameLen is more than 5M.\n");
        overflow = true;
        if (es == nullptr) return true;
        if (length > kMaxFrameData) return false;
        scratch.resize(length);
        if (ReadFileAt(piece.nStart, scratch.data(), length) != length) return false;
        bytes = scratch.data();
    }
    return es == nullptr || AppendPayload(piece, bytes, static_cast<uint32_t>(length), *es);
}

bool CMpegFileBase::ReadRanges(const SP_POSRANGE* ranges, size_t count, std::vector<uint8_t>& data,
                               std::vector<uint8_t>* es, std::vector<uint8_t>& scratch) {
    data.clear();
    if (es != nullptr) es->clear();
    bool overflow = false;
    const uint64_t unit = SplitUnit();
    size_t i = 0;
    while (i < count) {
        // Ranges that follow one another are read with one read, when they fit.
        size_t j = i + 1;
        while (j < count && ranges[j].nStart == ranges[j - 1].nEnd + 1 && ranges[j].nStart > ranges[j - 1].nStart) ++j;
        SP_POSRANGE run{ranges[i].nStart, ranges[i].nPesStart, ranges[j - 1].nEnd, ranges[i].nFlags};
        if (j > i + 1 && RangeLength(run) <= kMaxFrameData - data.size()) {
            const size_t at = data.size();
            if (!ReadPiece(run, data, nullptr, scratch, overflow)) return false;
            if (es != nullptr) {
                for (size_t k = i; k < j; ++k) {
                    const uint8_t* bytes = data.data() + at + (ranges[k].nStart - run.nStart);
                    if (!AppendPayload(ranges[k], bytes, static_cast<uint32_t>(RangeLength(ranges[k])), *es))
                        return false;
                }
            }
            i = j;
            continue;
        }
        // One range at a time; a range of whole units (transport packets) is cut into pieces,
        // so that the frame data takes all the units that fit.
        const SP_POSRANGE& range = ranges[i++];
        if (unit == 0 || RangeLength(range) % unit != 0) {
            if (!ReadPiece(range, data, es, scratch, overflow)) return false;
            continue;
        }
        for (uint64_t pos = range.nStart; pos <= range.nEnd;) {
            const uint64_t rest = range.nEnd - pos + 1;
            uint64_t take = (kMaxFrameData - data.size()) / unit * unit;
            if (take == 0) take = kMaxFrameData / unit * unit;
            if (take > rest) take = rest;
            if (!ReadPiece(SP_POSRANGE{pos, pos, pos + take - 1, range.nFlags}, data, es, scratch, overflow)) return false;
            pos += take;
        }
    }
    return true;
}

uint32_t CMpegFileBase::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (frame == nullptr) return ERR_NULL_PARAM;
    try {
        return IndexFrame(*frame, ext);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

uint32_t CMpegFileBase::IndexFrame(FrameInfo& frame, ExtKXAVIFrameInfo* ext) {
    const bool started = m_frameStarted;
    m_frameStarted = false;
    m_frameRanges.clear();
    uint32_t skip = 0;
    indexInfo entry{};
    const uint64_t esBegin = m_frameEs;
    const uint64_t esEnd = esBegin + frame.nFrameBodyLen;
    if (started) {
        // The payloads that overlap the body, in order; those wholly before its end are used up.
        PendingQueue& pending = Queue(m_frameKey);
        uint64_t covered = esBegin;  // the body is placed up to here
        for (const Pending& p : pending) {
            if (p.nEsBegin >= esEnd) break;
            if (p.nEsEnd <= esBegin) continue;
            if (m_frameRanges.empty()) {
                skip = static_cast<uint32_t>(esBegin > p.nEsBegin ? esBegin - p.nEsBegin : 0);
                entry.nFrameStartPos = p.range.nStart;
                entry.nStreamStartPos = p.nPayloadAt + skip;
            }
            if (p.nEsBegin > covered) break;  // a gap: the body cannot be found in the file again
            covered = p.nEsEnd;
            m_frameRanges.push_back(p.range);
        }
        while (!pending.empty() && pending.front().nEsEnd <= esEnd) pending.pop_front();
        if (covered < esEnd) m_frameRanges.clear();
    }
    // The container bytes of the frame, re-read from the file.
    frame.pFrameData = nullptr;
    frame.nFrameDataLen = 0;
    if (!m_frameRanges.empty() &&
        ReadRanges(m_frameRanges.data(), m_frameRanges.size(), m_frameData, nullptr, m_parseScratch)) {
        frame.pFrameData = m_frameData.data();
        frame.nFrameDataLen = static_cast<uint32_t>(m_frameData.size());
    }
    const uint32_t result = AddToIndex(entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    StorePositions(entry.nIndexNumber, m_frameRanges, skip);
    return HandToSink(entry, &frame, ext);
}

void CMpegFileBase::StorePositions(uint64_t number, const std::vector<SP_POSRANGE>& ranges, uint32_t skip) {
    std::lock_guard<std::mutex> lock(m_positionLock);
    if (number != m_positions.size()) return;  // entries are numbered in the order they are added
    Positions positions{m_ranges.size(), 0, skip};
    for (const SP_POSRANGE& range : ranges) {
        if (m_joinRanges && positions.nCount > 0 && range.nStart == m_ranges.back().nEnd + 1 &&
            range.nFlags == m_ranges.back().nFlags) {
            m_ranges.back().nEnd = range.nEnd;
            continue;
        }
        m_ranges.push_back(range);
        ++positions.nCount;
    }
    m_positions.push_back(positions);
}

uint64_t CMpegFileBase::PositionMapBytes() const {
    std::lock_guard<std::mutex> lock(m_positionLock);
    return m_ranges.capacity() * sizeof(SP_POSRANGE) + m_positions.capacity() * sizeof(Positions);
}

uint32_t CMpegFileBase::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    std::lock_guard<std::mutex> readBack(m_readBackLock);
    if (!m_buffersReady) return ERR_NO_MEMORY;
    if (entry == nullptr || frame == nullptr) return ERR_NULL_PARAM;
    try {
        return ReadBackFrame(*entry, *frame, ext);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

uint32_t CMpegFileBase::ReadBackFrame(indexInfo& entryRef, FrameInfo& frameRef, ExtKXAVIFrameInfo* ext) {
    indexInfo* entry = &entryRef;
    FrameInfo* frame = &frameRef;
    const uint32_t result = GetIndexList().GetEntry(entry->nIndexNumber, entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    // The stored record's pointers led into buffers of the parse.
    frame->pFrameData = nullptr;
    frame->pFrameBody = nullptr;
    frame->pExtraData = nullptr;
    std::vector<SP_POSRANGE> ranges;
    Positions positions{};
    {
        std::lock_guard<std::mutex> lock(m_positionLock);
        if (entry->nIndexNumber >= m_positions.size()) return ERR_SUCCESS;
        positions = m_positions[entry->nIndexNumber];
        ranges.assign(m_ranges.begin() + static_cast<std::ptrdiff_t>(positions.nFirst),
                      m_ranges.begin() + static_cast<std::ptrdiff_t>(positions.nFirst + positions.nCount));
    }
    // A frame whose payloads could not all be placed in the file has no ranges.
    if (ranges.empty()) return frame->nFrameBodyLen == 0 ? ERR_SUCCESS : ERR_BAD_FORMAT;
    if (!ReadRanges(ranges.data(), ranges.size(), m_readData, &m_readBody, m_readScratch))
        return ERR_FILE_READ;
    if (positions.nSkip > m_readBody.size() || frame->nFrameBodyLen > m_readBody.size() - positions.nSkip)
        return ERR_BAD_FORMAT;
    frame->pFrameData = m_readData.data();
    frame->nFrameDataLen = static_cast<uint32_t>(m_readData.size());
    frame->pFrameBody = m_readBody.data() + positions.nSkip;
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex
