// The infrastructure layer's large-file class: one file descriptor with 64-bit offsets and
// lengths over POSIX I/O.
#pragma once

#include <cstdint>

namespace Quolex {
namespace Rodir {

class CLfsFile {
public:
    // Open flags. The low two bits choose the access, the others add creation behaviour.
    enum : uint32_t {
        kRead = 0x80,
        kWrite = 0x81,
        kReadWrite = 0x82,
        kTruncate = 0x1000,  // create the file if missing and empty it
    };

    CLfsFile() = default;
    ~CLfsFile();
    CLfsFile(const CLfsFile&) = delete;
    CLfsFile& operator=(const CLfsFile&) = delete;

    // Opens an existing file for reading (kRead) or opens/creates one for writing. False when
    // it cannot be opened or the flags name no known access.
    bool Open(const char* path, uint32_t flags);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads until `length` bytes arrived, the end of the file, or an error; returns the count
    // read (interrupted calls are repeated).
    uint64_t Read(void* buffer, uint64_t length);
    uint64_t Write(const void* data, uint64_t length);

    // origin: 0 from the start, 1 from the current position, 2 from the end.
    bool Seek(int64_t offset, int origin);
    // Length in bytes; 0 when it cannot be had.
    uint64_t GetLength() const;

private:
    int m_fd = -1;
};

}  // namespace Rodir
}  // namespace Quolex
