// A local file over the large-file class (64-bit offsets and lengths).
#pragma once

#include <string>

#include "core/SPMutex.h"
#include "file/io/FileManipulate.h"
#include "rodir/LfsFile.h"

namespace Quolex {
namespace StreamParser {

class CSPFile : public IFileManipulate {
public:
    CSPFile() = default;
    ~CSPFile() override;
    CSPFile(const CSPFile&) = delete;
    CSPFile& operator=(const CSPFile&) = delete;

    // Closes a file that is open first. Modes 0..4; any other opens nothing.
    bool Open(const char* path, int32_t mode) override;
    // True when an open file was closed.
    bool Close() override;
    bool IsOpen() override { return m_file.IsOpen(); }
    uint64_t Write(const void* data, uint64_t length) override;
    uint64_t Read(void* buffer, uint64_t length) override;
    uint64_t GetLength() override;
    // True whenever the file is open, even when the offset was refused: callers detect a bad
    // position by the read that follows.
    bool Seek(int64_t offset, int32_t origin) override;
    const char* GetFileName() override { return m_path.c_str(); }

private:
    std::string m_path;
    CSPMutex m_mutex;
    Rodir::CLfsFile m_file;
};

}  // namespace StreamParser
}  // namespace Quolex
