#include "file/avi/AVIFile.h"

#include <new>

#include "stream/avi/AVIStream.h"

namespace Quolex {
namespace StreamParser {

CAVIFile::CAVIFile() : CFileParseBase(new (std::nothrow) CAVIStream) {}

CAVIStream* CAVIFile::AVIStream() const { return static_cast<CAVIStream*>(StreamParser()); }

uint32_t CAVIFile::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    const uint32_t result = ReadBack(entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    // The body read back is the chunk's data; only an AAC body was longer in the parse.
    const uint32_t stored = frame->nFrameDataLen - static_cast<uint32_t>(frame->pFrameBody - frame->pFrameData);
    frame->nFrameBodyLen = stored;
    if (frame->nFrameType == FRAME_TYPE_AUDIO && frame->nEncodeType == ENC_AUDIO_AAC && AVIStream() != nullptr &&
        AVIStream()->BuildAacBody(frame->pFrameBody, stored, m_body)) {
        frame->pFrameBody = m_body.data();
        frame->nFrameBodyLen = static_cast<uint32_t>(m_body.size());
    }
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex
