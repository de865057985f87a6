// FLV files: pushed through the FLV stream parser. A frame read back by its index entry is the
// tag as stored; AVC and AAC bodies are converted again (start-code form with the parameter
// sets, ADTS header) so that the body equals the body of the parse.
#pragma once

#include <cstdint>
#include <vector>

#include "file/FileParseBase.h"

namespace Quolex {
namespace StreamParser {

class CFlvStream;

class CFLVFile : public CFileParseBase {
public:
    CFLVFile();
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

private:
    CFlvStream* FlvStream() const;
    std::vector<uint8_t> m_body;  // the converted body of the last read-back
};

}  // namespace StreamParser
}  // namespace Quolex
