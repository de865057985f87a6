/*
 * Supplies the file-level test parsers that CreateTestFileParser hands out once installed as the
 * extra file parser factory, each a CFileParseBase over a stream parser. RichTestParser first
 * reads a plain test frame, then lets the first seven body bytes overwrite fields of the frame
 * record; MakeRichFrame writes that body layout inside a test frame. KeyRecordingFile copies each
 * SetDecryptKey call into one global that LastFileKey returns. TempFile makes a unique path under
 * /tmp, writes bytes there and removes the file when destroyed.
 */
#include "support/TestFileParser.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "file/FileParseBase.h"
#include "file/FileParserFactory.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {
namespace {

class RichTestParser : public TestStreamParser {
public:
    RichTestParser() : TestStreamParser(LeadMode::Pair, kRichFileType) {}

protected:
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override {
        if (!TestStreamParser::ParseHeader(data, framePos, frame, ext)) return false;
        // Damaged headers (nValid already nonzero) and bodies shorter than seven bytes keep the
        // record the base parser built, so only a sound, complete rich body is reinterpreted.
        if (frame.nValid != 0 || frame.nFrameBodyLen < kRichBodyHeader) return true;
        const uint8_t* body = frame.pFrameBody;
        frame.nFrameType = body[0];
        frame.nFrameSubType = body[1];
        frame.nFrameRate = body[2];
        // The body's validity byte replaces nValid, so a frame with a sound header can still be
        // reported with any validity.
        frame.nValid = body[3];
        frame.nStreamType = body[4];
        // Only kinds 1 and 8 set the decryption fields, with a fixed length of 16; any other kind
        // leaves them as the base set them.
        if (body[5] == 1 || body[5] == 8) {
            frame.bDecrypted = 1;
            frame.nEncryptType = body[5];
            frame.nEncryptLen = 16;
            frame.nEncryptFlagPos1 = body[6];
            frame.nEncryptFlagPos8 = body[6];
        }
        // Set for every reinterpreted frame, whatever its type or stream type.
        ext.nIFrameSeq = static_cast<uint32_t>(frame.nFrameSeq);
        ext.nCarrierSubType = frame.nFrameSubType;
        return true;
    }
};

// Shared by all KeyRecordingFile instances and never reset here: kind and bytes hold the last
// call, calls keeps counting.
KeyRecord g_lastKey;

class KeyRecordingFile : public CFileParseBase {
public:
    KeyRecordingFile() : CFileParseBase(new RichTestParser) {}
    uint32_t SetDecryptKey(uint32_t kind, const uint8_t* key, uint32_t length) override {
        g_lastKey.kind = kind;
        // A null key stores an empty string whatever length says.
        g_lastKey.bytes.assign(reinterpret_cast<const char*>(key), key == nullptr ? 0 : length);
        ++g_lastKey.calls;
        return ERR_SUCCESS;
    }
};

// kKeyFileType is built with plain new, the rich type with nothrow; types 200 to 204 come from the
// detector, and any other type gets null.
IFileAnalzyer* CreateTestFileParser(uint32_t streamType) {
    IStreamAnalzyer* stream = nullptr;
    if (streamType == kKeyFileType) return new KeyRecordingFile;
    if (streamType == kRichFileType) {
        stream = new (std::nothrow) RichTestParser;
    } else if (streamType >= kTestType && streamType <= kThrowingType) {
        stream = CFileTypeDetector().CreateStreamParser(streamType);
    }
    if (stream == nullptr) return nullptr;
    return new CFileParseBase(stream);
}

}  // namespace

// Returns a copy, so later calls do not change what a test already holds.
KeyRecord LastFileKey() { return g_lastKey; }

void InstallTestFileParserFactory() {
    // The stream factory goes in first, because CreateTestFileParser asks the detector for types
    // 200 to 204.
    InstallTestParserFactory();
    SetExtraFileParserFactory(&CreateTestFileParser);
}

std::vector<uint8_t> MakeRichFrame(const RichFrame& frame) {
    std::vector<uint8_t> body(kRichBodyHeader + frame.payload.size());
    // Array order is the body layout ParseHeader reads. Example: default fields and a 3-byte
    // payload give a 10-byte body inside a 17-byte test frame.
    const uint8_t header[kRichBodyHeader] = {frame.frameType,  frame.subType,     frame.frameRate, frame.valid,
                                             frame.streamType, frame.encryptKind, frame.flagPos};
    std::copy(header, header + kRichBodyHeader, body.begin());
    std::copy(frame.payload.begin(), frame.payload.end(), body.begin() + kRichBodyHeader);
    return MakeTestFrame(body);
}

TempFile::TempFile(const std::vector<uint8_t>& bytes) {
    char pattern[] = "/tmp/sp_test_XXXXXX";
    const int fd = mkstemp(pattern);
    // Only the unique name is kept; the descriptor is closed at once and Rewrite reopens the file
    // by path.
    if (fd >= 0) close(fd);
    m_path = pattern;
    Rewrite(bytes);
}

TempFile::~TempFile() { std::remove(m_path.c_str()); }

void TempFile::Rewrite(const std::vector<uint8_t>& bytes) const {
    // trunc drops the old content, so a shorter rewrite leaves no trailing bytes behind.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
