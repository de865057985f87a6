// AVI files: pushed through the AVI stream parser. A frame read back by its index entry is the
// chunk as stored; AAC audio gets its ADTS header again, built from the file's
// AAC configuration, so that the body equals the body of the parse.
#pragma once

#include <cstdint>
#include <vector>

#include "file/FileParseBase.h"

namespace Quolex {
namespace StreamParser {

class CAVIStream;

class CAVIFile : public CFileParseBase {
public:
    CAVIFile();
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

private:
    CAVIStream* AVIStream() const;
    std::vector<uint8_t> m_body;  // the rebuilt AAC body of the last read-back
};

}  // namespace StreamParser
}  // namespace Quolex
