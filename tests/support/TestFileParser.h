// File parsers over test container formats, registered with SetExtraFileParserFactory, and a
// writer of files in the "rich" test format whose body bytes choose the frame record:
//
//   frame = TestStreamParser frame (00 00 01 F0 | A5 | u16 BE length | body)
//   body  = frame type | sub-type | frame rate | validity | stream type | encryption kind |
//           flag position | payload...
//
// A frame whose encryption kind is 1 or 8 is reported as decrypted in place, with both flag
// positions set to the flag position byte. Key frames of stream types 8 and 13 carry an
// extended record whose nIFrameSeq is the frame's sequence number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestParserFactory.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

enum TestFileType : uint32_t {
    kRichFileType = 210,  // CFileParseBase over the rich test format
    kKeyFileType = 211,   // the rich format; records the key it is given (KeyRecord)
};

// What the last parser of kKeyFileType was given by SetDecryptKey.
struct KeyRecord {
    uint32_t kind = 0;
    std::string bytes;
    int calls = 0;
};
KeyRecord LastFileKey();

// Registers file parsers for kRichFileType and for every stream type of
// InstallTestParserFactory (a CFileParseBase over that stream parser). Idempotent.
void InstallTestFileParserFactory();

struct RichFrame {
    uint8_t frameType = 1;
    uint8_t subType = 0;
    uint8_t frameRate = 25;
    uint8_t valid = 0;
    uint8_t streamType = 200;
    uint8_t encryptKind = 0;
    uint8_t flagPos = 0;
    std::vector<uint8_t> payload;
};

constexpr size_t kRichBodyHeader = 7;

std::vector<uint8_t> MakeRichFrame(const RichFrame& frame);

// A temporary file that removes itself.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }
    void Rewrite(const std::vector<uint8_t>& bytes) const;

private:
    std::string m_path;
};

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
