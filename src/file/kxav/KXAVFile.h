// KXAV files: nothing but KXAV frames one after another, parsed by pushing the file through
// the KXAV stream parser. Frames read back by index entry are decrypted again with the file's
// key, since the bytes in the file are still encrypted.
#pragma once

#include <cstdint>

#include "file/FileParseBase.h"

namespace Quolex {
namespace StreamParser {

class CKXAVStream;

class CKXAVFile : public CFileParseBase {
public:
    CKXAVFile();

    // Reads the frame back and decrypts kinds 1 and 8 with the file's key. A frame that
    // cannot be decrypted comes back as stored, with its encryption fields still set.
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    // Hands the key to the KXAV stream parser, for the parse and every later read-back.
    uint32_t SetDecryptKey(uint32_t kind, const uint8_t* key, uint32_t length) override;

private:
    CKXAVStream* KXAVStream() const;
    void DecryptKind1(FrameInfo& frame);
    void DecryptKind8(FrameInfo& frame);
};

}  // namespace StreamParser
}  // namespace Quolex
