/*
 * Implements the machinery shared by the raw-stream parsers: the end-of-input flush, filling video
 * frame records, numbering frames, peeking at headers within a size bound, and a search for a
 * frame's end that can resume where it stopped. FlushBuffer copies the codec's closing bytes into
 * the data and runs ParseData once more with m_atEnd and m_appended set, so that FindFrameEnd
 * closes a still-open frame at the end of the data. Afterwards it resets those flags and the
 * remembered search. ResumeSearch and RememberSearch share three members keyed by the frame's
 * absolute offset, so a search resumes only for the same frame.
 */
#include "stream/raw/RawStreamBase.h"

#include <algorithm>
#include <cstring>


namespace Quolex {
namespace StreamParser {

uint32_t CRawStreamBase::FlushBytes(const uint8_t*& bytes) const {
    bytes = nullptr;
    return 0;
}

uint32_t CRawStreamBase::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    const uint8_t* bytes = nullptr;
    // At most the 8 bytes of m_flushBlock are used; a longer FlushBytes result is cut.
    const uint32_t count = std::min<uint32_t>(FlushBytes(bytes), sizeof(m_flushBlock));
    if (count > 0) std::memcpy(m_flushBlock, bytes, count);
    // An empty block still commits what the last parse kept.
    uint32_t result = data.SetData(m_flushBlock, count);
    if (result != ERR_SUCCESS) return result;
    // The flags must hold only during this ParseData call; left set, later input would see open
    // frames as ending at the data end.
    m_atEnd = true;
    m_appended = static_cast<int32_t>(count);
    result = ParseData(data, sink);
    m_atEnd = false;
    m_appended = 0;
    // UINT64_MAX matches no frame offset, so the next ResumeSearch restarts at framePos + 4.
    m_searchFrame = UINT64_MAX;
    // Nothing follows: an unfinished tail (a cut header) is dropped, not kept for later input.
    if (result == ERR_SUCCESS) result = data.KeepFrom(data.GetSize());
    return result;
}

CStreamParseBase::LeadBytes CRawStreamBase::StartCodeLeadBytes() const { return LeadPair(0x00, 0x00); }

void CRawStreamBase::FillVideoFrame(FrameInfo& frame, uint8_t* p, uint32_t length) {
    frame.pFrameData = p;
    frame.pFrameBody = p;
    frame.nFrameDataLen = length;
    frame.nFrameBodyLen = length;
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nStreamType = m_streamType;
    frame.nEncodeType = m_encodeType;
    frame.nDeinterlace = 2;
}

void CRawStreamBase::OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    // Video and audio keep separate counters; records of any other type keep their nFrameSeq.
    if (frame.nFrameType == FRAME_TYPE_VIDEO) frame.nFrameSeq = NextVideoSeq();
    if (frame.nFrameType == FRAME_TYPE_AUDIO) frame.nFrameSeq = NextAudioSeq();
    CStreamParseBase::OutputFrame(frame, ext);
}

const uint8_t* CRawStreamBase::PeekBytes(const CLogicData& data, int32_t pos, int32_t len,
                                         uint8_t (&scratch)[kPeekBytes]) {
    if (len > kPeekBytes) return nullptr;
    return data.Peek(pos, len, scratch);
}

int32_t CRawStreamBase::FindStartCode(const CLogicData& data, int32_t from, int32_t end) {
    return data.FindStartCodePrefix(from, end);
}

CRawStreamBase::FrameEndSearch CRawStreamBase::ResumeSearch(const CLogicData& data, int32_t framePos) const {
    const uint64_t base = data.BaseOffset();
    // The resume point is reused only for the same absolute frame start and only while it lies
    // inside the current data. Example: base 1000, framePos 20, stored frame 1020, resume 1050
    // gives resumeAt 50, provided GetSize() is at least 50.
    if (base + static_cast<uint64_t>(framePos) == m_searchFrame && m_searchResume >= base &&
        m_searchResume - base <= static_cast<uint64_t>(data.GetSize()))
        return {static_cast<int32_t>(m_searchResume - base), m_searchSeenPicture};
    // framePos + 4 skips the frame's own 00 00 01 xx start code.
    return {framePos + 4, false};
}

void CRawStreamBase::RememberSearch(const CLogicData& data, int32_t framePos, const FrameEndSearch& search) {
    m_searchFrame = data.BaseOffset() + static_cast<uint64_t>(framePos);
    // The max keeps the resume point from falling inside the frame's own start code.
    m_searchResume = data.BaseOffset() + static_cast<uint64_t>(std::max(search.resumeAt, framePos + 4));
    m_searchSeenPicture = search.seenPicture;
}

}  // namespace StreamParser
}  // namespace Quolex
