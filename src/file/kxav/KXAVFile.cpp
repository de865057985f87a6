#include "file/kxav/KXAVFile.h"

#include <new>

#include "stream/kxav/KXAVFrameBody.h"
#include "stream/kxav/KXAVFrameHeader.h"
#include "stream/kxav/KXAVItems.h"
#include "stream/kxav/KXAVStream.h"

namespace Quolex {
namespace StreamParser {

CKXAVFile::CKXAVFile() : CFileParseBase(new (std::nothrow) CKXAVStream) {}

CKXAVStream* CKXAVFile::KXAVStream() const { return static_cast<CKXAVStream*>(StreamParser()); }

uint32_t CKXAVFile::SetDecryptKey(uint32_t kind, const uint8_t* key, uint32_t length) {
    if (KXAVStream() == nullptr) return ERR_NO_MEMORY;
    return KXAVStream()->SetDecryptKey(kind, key, length);
}

void CKXAVFile::DecryptKind1(FrameInfo& frame) {
    if (KXAVStream() == nullptr || !KXAVStream()->DecryptFrame(frame)) return;
    KXAV::MarkDecrypted(frame);
}

void CKXAVFile::DecryptKind8(FrameInfo& frame) {
    KXAV::FrameHeader header;
    const bool haveHeader = KXAV::ReadFrameHeader(frame.pFrameData, frame.nFrameDataLen, header);
    if (frame.nFrameType == FRAME_TYPE_DATA) {
        // The body of a data frame starts right after the header's extension area.
        // The recorded body had its inner header removed by the parse; the stored bytes are
        // encrypted from the start of the body up to the trailer.
        const uint64_t bodyEnd = uint64_t{header.BodyOffset()} + KXAV::kTrailerSize;
        if (!haveHeader || bodyEnd > frame.nFrameDataLen) return;
        frame.pFrameBody = frame.pFrameData + header.BodyOffset();
        frame.nFrameBodyLen = frame.nFrameDataLen - static_cast<uint32_t>(bodyEnd);
    }
    if (KXAVStream() == nullptr || !KXAVStream()->DecryptFrame(frame)) return;
    KXAV::MarkDecrypted(frame);
    if (frame.nFrameType != FRAME_TYPE_DATA) return;
    // A decrypted data body begins with an inner header of its own, as in the parse.
    KXAV::BodyPrefix prefix;
    if (KXAV::IsPictureSubType(frame.nFrameSubType))
        KXAV::SkipBodyPrefix(frame, KXAV::kPictureHeaderSize);
    else if (KXAV::ReadBodyPrefix(frame.nFrameSubType, frame.pFrameBody, frame.nFrameBodyLen, prefix))
        KXAV::SkipBodyPrefix(frame, prefix.length);
}

uint32_t CKXAVFile::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    const uint32_t result = ReadBack(entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    if (frame->nEncryptType == 1 && frame->nEncryptLen != 0) DecryptKind1(*frame);
    else if (frame->nEncryptType == 8 && frame->nEncryptLen != 0) DecryptKind8(*frame);
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex
