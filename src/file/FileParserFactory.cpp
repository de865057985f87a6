/*
 * Picks a file parser for a stream type. A registered extra factory is asked first and any
 * non-null answer from it wins. After that, container formats map to their own parsers, and the
 * listed plain stream types get a CFileParseBase wrapped around the detector's stream parser. Any
 * other type yields null.
 */
#include "file/FileParserFactory.h"

#include <memory>
#include <new>

#include "file/FileParseBase.h"
#include "file/avi/AVIFile.h"
#include "file/flv/FLVFile.h"
#include "file/kxav/KXAVFile.h"
#include "file/mp4/MP4File.h"
#include "file/psts/PSFile.h"
#include "file/psts/TSFile.h"
#include "file/wav/WavFile.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {
namespace {

FileParserFactory g_extraFactory = nullptr;

// Stream types whose files are nothing but their stream format, parsed by pushing the file
// through that format's container stream parser.
constexpr uint32_t kStreamBasedTypes[] = {
    STREAM_TYPE_MPEG4_OLD, STREAM_TYPE_MPEG4,    STREAM_TYPE_H264,    STREAM_TYPE_H265,    STREAM_TYPE_MPEG2,
    STREAM_TYPE_SVAC,
    // other vendors' streams
    STREAM_TYPE_HENGYI,    STREAM_TYPE_HUANGHE,  STREAM_TYPE_LANGCHI, STREAM_TYPE_TDWY,    STREAM_TYPE_DALI,
    STREAM_TYPE_LVFF,      STREAM_TYPE_MDVRX,    STREAM_TYPE_PU8000,  STREAM_TYPE_DVR,     STREAM_TYPE_ZWSJ,
    STREAM_TYPE_SANLI,     STREAM_TYPE_HIKPRIV,
};

// A linear scan of the fixed table; types not listed fall through to null in CreateFileParser.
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
    // If allocating a built-in parser fails, the call returns null, the same answer as for an
    // unknown type.
    if (streamType == STREAM_TYPE_KXAV) return new (std::nothrow) CKXAVFile;
    if (streamType == STREAM_TYPE_PS || streamType == STREAM_TYPE_HIKPS) return new (std::nothrow) CPSFile(streamType);
    if (streamType == STREAM_TYPE_TS) return new (std::nothrow) CTSFile;
    if (streamType == STREAM_TYPE_MP4) return new (std::nothrow) CMP4File;
    if (streamType == STREAM_TYPE_AVI) return new (std::nothrow) CAVIFile;
    if (streamType == STREAM_TYPE_WAV) return new (std::nothrow) CWavFile;
    if (streamType == STREAM_TYPE_FLV) return new (std::nothrow) CFLVFile;
    if (!IsStreamBased(streamType)) return nullptr;
    CFileTypeDetector detector;
    std::unique_ptr<IStreamAnalzyer> stream(detector.CreateStreamParser(streamType));
    if (!stream) return nullptr;  // no stream parser for the type in this build
    // The stream parser stays owned by the unique_ptr until the wrapper exists, so a failed
    // allocation still deletes it. On success, release hands it to CFileParseBase, whose
    // constructor takes ownership.
    IFileAnalzyer* parser = new (std::nothrow) CFileParseBase(stream.get());
    if (parser != nullptr) stream.release();
    return parser;
}

}  // namespace StreamParser
}  // namespace Quolex
