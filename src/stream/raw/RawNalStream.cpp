#include "stream/raw/RawNalStream.h"

#include <algorithm>

#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
uint32_t CRawNalStream::SubTypeOfBits(uint32_t typeBits) {
    if (typeBits & kHasIntra) return SUB_TYPE_I;
    if (typeBits & kHasBi) return SUB_TYPE_B;
    return SUB_TYPE_P;
}

uint32_t CRawNalStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    m_sink = sink;
    const int32_t size = data.GetSize();
    if (size > 0 && m_scanPos >= size) {
        SP_LOG_ERROR("m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
        Restart();
        return data.KeepFrom(size - 1);
    }
    int32_t i = m_scanPos;
    for (;;) {
        const int32_t p = FindStartCode(data, i, size);
        if (p < 0) {
            i = std::max(i, size - 2);  // a start code cut by the end of the data
            break;
        }
        const int32_t header = p + 3;
        NalHead head;
        if (header < size) head.headerSize = NalHeaderSize(data.GetByte(header));
        // The header and the first payload byte must be visible to classify the unit.
        if (header >= size || size - header < static_cast<int32_t>(head.headerSize) + 1) {
            i = p;
            break;
        }
        for (uint32_t k = 0; k <= head.headerSize; ++k) head.bytes[k] = data.GetByte(header + static_cast<int32_t>(k));
        if (m_frameStart >= 0) EndFrameBeforeZeros(data, p);
        // In the four-byte form the leading zero belongs to the new unit.
        const int32_t start = (p > 0 && p - 1 > m_nalStart && data.GetByte(p - 1) == 0) ? p - 1 : p;
        OnNal(data, start, head);
        i = header;
    }
    if (m_atEnd) {
        FinishAtEnd(data, std::max(size - m_appended, 0));
        Restart();
        return data.KeepFrom(size);
    }
    if (m_frameStart >= 0) EndFrameAtZeroTail(data, size);
    // A frame (or the units in front of the first one) still open past the hold limit goes;
    // the next unit that can begin a frame starts one again.
    const int32_t held = m_frameStart >= 0 ? m_frameStart : m_leadStart;
    if (held >= 0 && int64_t{size} - held > HoldLimit(data)) {
        LogDroppedFrame(data, held, int64_t{size} - held, HoldLimit(data), true);
        DropOpenFrame();
    }
    // Keep the frame being collected; before synchronisation only what may begin a start code.
    const int32_t keep = m_frameStart >= 0 ? m_frameStart : m_leadStart >= 0 ? m_leadStart : std::max(i - 1, 0);
    m_scanPos = i - keep;
    m_tailFrom = size - keep;
    if (m_zeroFrom >= 0) m_zeroFrom = std::max(m_zeroFrom - keep, -1);
    if (m_leadStart >= 0) m_leadStart -= keep;
    if (m_frameStart >= 0) {
        m_frameStart -= keep;
        m_nalStart -= keep;
        if (m_picStart >= 0) m_picStart -= keep;
        if (m_pendingLead >= 0) m_pendingLead -= keep;
    }
    return data.KeepFrom(keep);
}

void CRawNalStream::OnNal(CLogicData& data, int32_t start, const NalHead& head) {
    const NalRole role = Classify(head);
    if (role == NalRole::Skip) return;
    if (m_frameStart < 0) {
        // After a dropped frame, any picture's first slice resynchronises too.
        const bool resyncs = m_resync && role == NalRole::Slice && head.bytes[head.headerSize] >= 0x80;
        if (!Synchronises(head) && !resyncs) {
            // Delimiters and SEI right before the synchronising unit open its frame; slices
            // before it are dropped.
            if (role != NalRole::Boundary)
                m_leadStart = -1;
            else if (m_leadStart < 0)
                m_leadStart = start;
            return;
        }
        StartFrame(m_leadStart >= 0 ? m_leadStart : start);
        m_leadStart = -1;
        m_resync = false;
        if (role == NalRole::Slice) m_picStart = start;
        m_nalStart = start;
        m_nalHead = head;
        return;
    }
    ExamineCurrent(data, start);
    if (role == NalRole::Boundary) {
        if (m_hasSlice) EndAccessUnit(data, start);
    } else if (role == NalRole::Slice) {
        // first_mb_in_slice (first_slice_segment_in_pic_flag) 0 is a leading 1 bit.
        if (head.bytes[head.headerSize] >= 0x80) {
            StartPicture(data, start);
        } else if (m_picStart < 0) {
            m_picStart = m_pendingLead >= 0 ? m_pendingLead : start;
            m_pendingLead = -1;
        }
    }
    m_nalStart = start;
    m_nalHead = head;
}

void CRawNalStream::EndAccessUnit(CLogicData& data, int32_t start) {
    if (m_flags != 0 && (m_sameStructure || m_frameNumChanged) && m_picStart > m_frameStart) {
        SplitOffLastPicture(data);
        // The last picture stays unjoined: it may still find its partner.
        m_flags = 0;
        m_picBits = m_frameBits;
        m_frameBits = 0;
        m_picStart = m_frameStart;
    }
    if (m_flags == 0 && (m_lastStructure == PIC_TOP_FIELD || m_lastStructure == PIC_BOTTOM_FIELD)) {
        // A first field: its partner may follow in an access unit of its own, whose
        // delimiter and SEI then stay in front of it inside the pair's frame.
        if (m_pendingLead < 0) m_pendingLead = start;
        return;
    }
    Deliver(data, start, 0, m_frameBits | m_picBits);
    StartFrame(start);
}

void CRawNalStream::SplitOffLastPicture(CLogicData& data) {
    // The joined field never got its partner: it leaves alone and the last picture begins
    // the next frame.
    Deliver(data, m_picStart, kValidSingleField, m_frameBits);
    const uint32_t lastBits = m_picBits;
    StartFrame(m_picStart);
    m_hasSlice = true;
    m_flags = m_lastStructure;
    m_frameBits = lastBits;
}

void CRawNalStream::StartPicture(CLogicData& data, int32_t start) {
    // The picture begins with the delimiter or SEI held back after a first field.
    const int32_t lead = m_pendingLead >= 0 ? m_pendingLead : start;
    m_pendingLead = -1;
    if (!m_hasSlice) {  // the frame's first picture, behind its parameter sets
        m_picStart = lead;
        return;
    }
    if ((m_flags | m_lastStructure) == PIC_FRAME && !m_frameNumChanged) {
        Deliver(data, lead, 0, m_frameBits | m_picBits);
        StartFrame(lead);
        m_picStart = lead;
        return;
    }
    if (m_flags != 0 && (m_sameStructure || m_frameNumChanged) && m_picStart > m_frameStart) {
        SplitOffLastPicture(data);
        m_picStart = lead;
        return;
    }
    m_flags |= m_lastStructure;  // the second field joins the first
    m_frameBits |= m_picBits;
    m_picBits = 0;
    m_picStart = lead;
}

void CRawNalStream::NoteSlice(const SliceNote& note) {
    m_sameStructure = note.nStructure == m_flags ||
                      (note.nStructure == PIC_FRAME && (m_flags == PIC_TOP_FIELD || m_flags == PIC_BOTTOM_FIELD));
    m_frameNumChanged = m_flags != 0 && note.nFrameNum != m_lastFrameNum;
    m_lastStructure = note.nStructure;
    m_lastFrameNum = note.nFrameNum;
    m_picBits |= note.nTypeBits;
    m_hasSlice = true;
}

void CRawNalStream::ExamineCurrent(CLogicData& data, int32_t end) {
    SliceNote note;
    if (m_nalStart >= 0 && end > m_nalStart && Examine(data, m_nalStart, end, m_nalHead, note)) NoteSlice(note);
}

void CRawNalStream::StartFrame(int32_t start) {
    m_frameStart = start;
    m_picStart = -1;
    m_pendingLead = -1;
    m_hasSlice = false;
    m_flags = 0;
    m_frameBits = 0;
    m_picBits = 0;
}

void CRawNalStream::Deliver(CLogicData& data, int32_t end, uint32_t valid, uint32_t typeBits) {
    if (end <= m_frameStart) return;
    if (static_cast<uint32_t>(end - m_frameStart) > HoldLimit(data)) {
        LogDroppedFrame(data, m_frameStart, end - m_frameStart, HoldLimit(data), false);
        return;
    }
    m_deliverLength = static_cast<uint32_t>(end - m_frameStart);
    m_deliverBits = typeBits;
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ClearFrame(frame);
    ClearExt(ext);
    // Bytes that cannot be had as one block (out of memory) are not delivered.
    if (!ParseHeader(data, m_frameStart, frame, ext)) return;
    frame.nValid = valid;
    data.SetIndex(m_frameStart, m_frameStart);
    OutputFrame(frame, ext);
}

bool CRawNalStream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo&) {
    uint8_t* p = data.GetPointer(framePos, static_cast<int32_t>(m_deliverLength));
    if (p == nullptr) return false;
    FillVideoFrame(frame, p, m_deliverLength);
    FillPicture(frame, m_deliverBits);
    return true;
}

void CRawNalStream::FinishAtEnd(CLogicData& data, int32_t end) {
    if (m_frameStart < 0 || end <= m_frameStart) return;
    if (m_nalStart < end) ExamineCurrent(data, end);
    if (m_hasSlice) Deliver(data, end, 0, m_frameBits | m_picBits);
}

void CRawNalStream::EndFrameAtZeroTail(CLogicData& data, int32_t size) {
    // Only the bytes new in this call are looked at: the run found last time is remembered.
    const int32_t from = std::max(m_tailFrom, m_nalStart + kMinUnitBytes);
    int32_t zeroStart = size;
    while (zeroStart > from && data.GetByte(zeroStart - 1) == 0) --zeroStart;
    if (zeroStart == m_tailFrom && m_zeroFrom >= 0) zeroStart = m_zeroFrom;  // the run goes on
    m_zeroFrom = zeroStart < size ? zeroStart : -1;
    // The last two zeros may begin a start code: they do not count, as they would not before
    // one (EndFrameBeforeZeros), so that the frames do not depend on where blocks end.
    if (size - kStartCodePrefixZeros - zeroStart < kZeroTail) return;
    EndFrameAt(data, zeroStart);
}

void CRawNalStream::EndFrameBeforeZeros(CLogicData& data, int32_t codePos) {
    const int32_t floor = std::max(m_nalStart + kMinUnitBytes, 0);
    if (codePos - kZeroTail < floor || data.GetByte(codePos - 1) != 0) return;
    int32_t zeroStart = codePos;
    while (zeroStart > floor && data.GetByte(zeroStart - 1) == 0) --zeroStart;
    if (codePos - zeroStart >= kZeroTail) EndFrameAt(data, zeroStart);
}

void CRawNalStream::EndFrameAt(CLogicData& data, int32_t zeroStart) {
    // A unit never holds three zeros in a row (emulation prevention), so the frame ended where
    // the zeros began: it is delivered now, and the zeros are not kept for it.
    FinishAtEnd(data, zeroStart);
    DropOpenFrame();
}

void CRawNalStream::DropOpenFrame() {
    m_leadStart = -1;
    m_nalStart = -1;
    StartFrame(-1);
    m_resync = true;
    m_zeroFrom = -1;
}

void CRawNalStream::Restart() {
    m_scanPos = 0;
    m_leadStart = -1;
    m_nalStart = -1;
    StartFrame(-1);
    m_lastStructure = 0;
    m_lastFrameNum = 0;
    m_sameStructure = false;
    m_frameNumChanged = false;
    m_resync = false;
    m_zeroFrom = -1;
    m_tailFrom = 0;
}

}  // namespace StreamParser
}  // namespace Quolex
