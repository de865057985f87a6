#include "file/kxav/KXAVFile.h"

#include <new>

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
    const uint64_t flag = uint64_t{frame.nEncryptFlagPos1} + 1;
    if (flag < frame.nFrameDataLen) frame.pFrameData[flag] = 0xFF;
    frame.nEncryptType = 0;
    frame.nEncryptLen = 0;
}

void CKXAVFile::DecryptKind8(FrameInfo& frame) {
    const uint32_t headerEnd = frame.nFrameDataLen > KXAV::kExtLengthOffset
                                   ? KXAV::kHeaderSize + frame.pFrameData[KXAV::kExtLengthOffset]
                                   : frame.nFrameDataLen + 1;
    if (frame.nFrameType == FRAME_TYPE_DATA) {
        // The body of a data frame starts right after the header's extension area.
        // The recorded body had its inner header removed by the parse; the stored bytes are
        // encrypted from the start of the body up to the trailer.
        if (headerEnd + KXAV::kTrailerSize > frame.nFrameDataLen) return;
        frame.pFrameBody = frame.pFrameData + headerEnd;
        frame.nFrameBodyLen = frame.nFrameDataLen - headerEnd - KXAV::kTrailerSize;
    }
    if (KXAVStream() == nullptr || !KXAVStream()->DecryptFrame(frame)) return;
    const uint64_t flag = uint64_t{frame.nEncryptFlagPos8} + 2;
    if (flag < frame.nFrameDataLen) frame.pFrameData[flag] = 0;
    frame.nEncryptType = 0;
    frame.nEncryptLen = 0;
    if (frame.nFrameType != FRAME_TYPE_DATA) return;
    // A decrypted data body begins with an inner header of its own; skip it when it fits.
    uint32_t skip = 0;
    const uint32_t available = frame.nFrameBodyLen;
    switch (frame.nFrameSubType) {
        case 21:
            if (available >= 1) skip = frame.pFrameBody[0];
            break;
        case 22:
            if (available >= 2) skip = frame.pFrameBody[0] | (uint32_t{frame.pFrameBody[1]} << 8);
            break;
        case 4:
        case 5:
        case 6:
            skip = 12;
            break;
        default:
            break;
    }
    if (skip > available) return;
    frame.pFrameBody += skip;
    frame.nFrameBodyLen -= skip;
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
