#include "file/flv/FLVFile.h"

#include <new>

#include "stream/flv/FlvStream.h"

namespace Quolex {
namespace StreamParser {

CFLVFile::CFLVFile() : CFileParseBase(new (std::nothrow) CFlvStream) {}

CFlvStream* CFLVFile::FlvStream() const { return static_cast<CFlvStream*>(StreamParser()); }

uint32_t CFLVFile::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    const uint32_t result = ReadBack(entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    // Bodies kept in the tag as they are run to its end; converted ones are built again.
    frame->nFrameBodyLen = frame->nFrameDataLen - static_cast<uint32_t>(frame->pFrameBody - frame->pFrameData);
    if (FlvStream() != nullptr) FlvStream()->RebuildBody(*frame, entry->nFrameStartPos, m_body);
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex
