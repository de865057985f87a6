// The file access layer: every file-format parser reads its file through IFileManipulate and
// never through the operating system directly. CreateFileManipulate picks the implementation
// by the path: "efs://" paths go to the remote store adapter, anything else is a local file;
// whatever cannot be opened becomes a CNullFileManip, so the caller always holds an object.
#pragma once

#include <cstdint>

#include "file/io/SPSmartPtr.h"

namespace Quolex {
namespace StreamParser {

// Open modes; only kModeRead is used inside the library.
enum FileMode : int32_t {
    kModeRead = 0,
    kModeWrite = 1,
    kModeReadWrite = 2,
    kModeReadWriteTruncate = 3,
    kModeWriteTruncate = 4,
};

// Seek origins.
enum SeekOrigin : int32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class IFileManipulate {
public:
    virtual ~IFileManipulate() = default;
    virtual bool Open(const char* path, int32_t mode) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    virtual uint64_t Write(const void* data, uint64_t length) = 0;
    // Bytes read; 0 on failure or at the end.
    virtual uint64_t Read(void* buffer, uint64_t length) = 0;
    virtual uint64_t GetLength() = 0;
    virtual bool Seek(int64_t offset, int32_t origin) = 0;
    // The path given to the last Open; owned by the object.
    virtual const char* GetFileName() = 0;
};

using FilePtr = CSPSmartPtr<IFileManipulate>;

// Opens nothing and reads nothing. Its length is 1, not 0.
class CNullFileManip : public IFileManipulate {
public:
    bool Open(const char*, int32_t) override { return false; }
    bool Close() override { return false; }
    bool IsOpen() override { return false; }
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t Read(void*, uint64_t) override { return 0; }
    uint64_t GetLength() override { return 1; }
    bool Seek(int64_t, int32_t) override { return false; }
    const char* GetFileName() override { return "Null"; }
};

// Opens `path` with `mode`; never returns an empty pointer (a CNullFileManip when nothing
// could be opened, or when memory ran out).
FilePtr CreateFileManipulate(const char* path, int32_t mode);

}  // namespace StreamParser
}  // namespace Quolex
