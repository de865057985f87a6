#include "stream/raw/RawStreamBase.h"

#include <algorithm>
#include <cstring>

#include "core/ByteSearch.h"

namespace Quolex {
namespace StreamParser {

uint32_t CRawStreamBase::FlushBytes(const uint8_t*& bytes) const {
    bytes = nullptr;
    return 0;
}

uint32_t CRawStreamBase::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    const uint8_t* bytes = nullptr;
    const uint32_t count = std::min<uint32_t>(FlushBytes(bytes), sizeof(m_flushBlock));
    if (count > 0) std::memcpy(m_flushBlock, bytes, count);
    // An empty block still commits what the last parse kept.
    uint32_t result = data.SetData(m_flushBlock, count);
    if (result != ERR_SUCCESS) return result;
    m_atEnd = true;
    m_appended = static_cast<int32_t>(count);
    result = ParseData(data, sink);
    m_atEnd = false;
    m_appended = 0;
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
    if (frame.nFrameType == FRAME_TYPE_VIDEO) frame.nFrameSeq = NextVideoSeq();
    if (frame.nFrameType == FRAME_TYPE_AUDIO) frame.nFrameSeq = NextAudioSeq();
    CStreamParseBase::OutputFrame(frame, ext);
}

const uint8_t* CRawStreamBase::PeekBytes(const CLogicData& data, int32_t pos, int32_t len,
                                         uint8_t (&scratch)[kPeekBytes]) {
    if (!data.HasBlock() || pos < 0 || len < 0 || len > kPeekBytes || len > data.GetSize() - pos) return nullptr;
    const int32_t keptSize = data.KeptSize();
    if (pos >= keptSize) return data.BlockData() + (pos - keptSize);
    if (len <= keptSize - pos) return data.KeptData() + pos;
    for (int32_t k = 0; k < len; ++k) scratch[k] = data.GetByte(pos + k);
    return scratch;
}

int32_t CRawStreamBase::FindStartCode(const CLogicData& data, int32_t from, int32_t end) {
    end = std::min(end, data.GetSize());
    // The pair 00 01 is searched at from + 1 onwards; the byte before it must be 00 too.
    for (int32_t q = std::max(from, 0) + 1; q + 1 < end;) {
        const int32_t keptSize = data.KeptSize();
        int32_t hit = -1;
        if (q < keptSize) {
            const int32_t stop = std::min(keptSize, end);
            const size_t n = static_cast<size_t>(stop - q);
            const size_t at = FindBytePair(data.KeptData() + q, n, 0x00, 0x01);
            if (at < n) {
                hit = q + static_cast<int32_t>(at);
            } else if (stop == keptSize && stop < end && data.GetByte(stop - 1) == 0 &&
                       data.GetByte(stop) == 1) {
                hit = stop - 1;  // the pair is cut by the boundary of the two parts
            } else {
                q = stop;
                continue;
            }
        } else {
            const size_t n = static_cast<size_t>(end - q);
            const size_t at = FindBytePair(data.BlockData() + (q - keptSize), n, 0x00, 0x01);
            if (at >= n) return -1;
            hit = q + static_cast<int32_t>(at);
        }
        if (data.GetByte(hit - 1) == 0) return hit - 1;
        q = hit + 1;
    }
    return -1;
}

CRawStreamBase::FrameEndSearch CRawStreamBase::ResumeSearch(const CLogicData& data, int32_t framePos) const {
    const uint64_t base = data.BaseOffset();
    if (base + static_cast<uint64_t>(framePos) == m_searchFrame && m_searchResume >= base &&
        m_searchResume - base <= static_cast<uint64_t>(data.GetSize()))
        return {static_cast<int32_t>(m_searchResume - base), m_searchSeenPicture};
    return {framePos + 4, false};
}

void CRawStreamBase::RememberSearch(const CLogicData& data, int32_t framePos, const FrameEndSearch& search) {
    m_searchFrame = data.BaseOffset() + static_cast<uint64_t>(framePos);
    m_searchResume = data.BaseOffset() + static_cast<uint64_t>(std::max(search.resumeAt, framePos + 4));
    m_searchSeenPicture = search.seenPicture;
}

}  // namespace StreamParser
}  // namespace Quolex
