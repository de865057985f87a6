#include "file/FileParserFactory.h"

#include <memory>
#include <new>

#include "file/FileParseBase.h"
#include "file/kxav/KXAVFile.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {
namespace {

FileParserFactory g_extraFactory = nullptr;

// Stream types whose files are nothing but their stream format, parsed by pushing the file
// through that format's container stream parser.
constexpr uint32_t kStreamBasedTypes[] = {
    1,    // MPEG-4 (old numbering)
    21,   // raw MPEG-4
    22,   // raw H.264
    23,   // raw H.265
    25,   // raw MPEG-2
    26,   // raw SVAC
    17,   // WAV
    129, 130, 131, 132, 133, 134, 137, 138, 139, 142, 143, 144,  // other vendors' streams
};

bool IsStreamBased(uint32_t streamType) {
    for (uint32_t type : kStreamBasedTypes)
        if (type == streamType) return true;
    return false;
}

}  // namespace

void SetExtraFileParserFactory(FileParserFactory factory) { g_extraFactory = factory; }

IFileAnalzyer* CreateFileParser(uint32_t streamType) {
    if (g_extraFactory != nullptr) {
        if (IFileAnalzyer* parser = g_extraFactory(streamType)) return parser;
    }
    if (streamType == STREAM_TYPE_KXAV) return new (std::nothrow) CKXAVFile;
    if (!IsStreamBased(streamType)) return nullptr;
    CFileTypeDetector detector;
    std::unique_ptr<IStreamAnalzyer> stream(detector.CreateStreamParser(streamType));
    if (!stream) return nullptr;  // no stream parser for the type in this build
    IFileAnalzyer* parser = new (std::nothrow) CFileParseBase(stream.get());
    if (parser != nullptr) stream.release();
    return parser;
}

}  // namespace StreamParser
}  // namespace Quolex
