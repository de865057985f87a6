// The interfaces between the file front and the file-format parsers.
#pragma once

#include <cstdint>

#include "StreamParser.h"
#include "core/FrameInfo.h"
#include "file/io/FileManipulate.h"

namespace Quolex {
namespace StreamParser {

// Where a file-format parser delivers its frames and its totals (the file front).
class IIndexCallBack {
public:
    virtual ~IIndexCallBack() = default;
    // One indexed frame; `ext` may be null. The result is the caller's callback result.
    virtual uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) = 0;
    virtual uint32_t OnFileInfo(FileInfo* info) = 0;
};

// A file-format parser. Parse runs once, on the front's thread; Stop and the index queries
// may come from any thread while it runs.
class IFileAnalzyer {
public:
    virtual ~IFileAnalzyer() = default;
    virtual uint32_t ParseFile(FilePtr& file, IIndexCallBack* sink) = 0;
    virtual uint32_t ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) = 0;
    virtual uint32_t GetProcess(uint32_t* percent) = 0;
    // Reads the frame of an entry back from the file; the frame stays valid until the next
    // read-back on this parser.
    virtual uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) = 0;
    virtual uint32_t GetIndexCount(uint32_t mask, uint32_t* count) = 0;
    virtual uint32_t GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                                 uint32_t* count) = 0;
    virtual uint32_t SetDecryptKey(uint32_t /*kind*/, const uint8_t* /*key*/, uint32_t /*length*/) {
        return ERR_SUCCESS;
    }
};

}  // namespace StreamParser
}  // namespace Quolex
