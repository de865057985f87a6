/*
 * Wraps one POSIX file descriptor. Open maps the class's flag values to open() access bits and
 * rejects directories. Read and Write loop in chunks of at most kMaxChunk until the length has
 * been moved. The destructor closes the descriptor. m_fd is -1 whenever no file is open, and every
 * method checks it before touching the descriptor.
 */
#include "rodir/LfsFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quolex {
namespace Rodir {
namespace {

// One read or write call moves at most this much, below every platform's per-call limit.
constexpr uint64_t kMaxChunk = 1u << 30;

}  // namespace

CLfsFile::~CLfsFile() { Close(); }

bool CLfsFile::Open(const char* path, uint32_t flags) {
    // Closes first so that reopening never leaks the previous descriptor.
    Close();
    if (path == nullptr) return false;
    int access;
    // kTruncate is masked off before matching, so kWrite|kTruncate (0x1081) still matches kWrite.
    // Any other extra bit falls to default and fails.
    switch (flags & ~uint32_t{kTruncate}) {
        case kRead:
            access = O_RDONLY;
            break;
        case kWrite:
            access = O_WRONLY | O_CREAT;
            break;
        case kReadWrite:
            access = O_RDWR | O_CREAT;
            break;
        default:
            return false;
    }
    if ((flags & kTruncate) != 0) {
        // Truncation needs write access, so kRead|kTruncate is refused rather than opened.
        if (access == O_RDONLY) return false;
        access |= O_TRUNC;
    }
    do {
        m_fd = ::open(path, access | O_CLOEXEC, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) return false;
    struct stat info;
    // A directory opens for reading on POSIX but is no file to parse.
    if (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        Close();
        return false;
    }
    return true;
}

void CLfsFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

uint64_t CLfsFile::Read(void* buffer, uint64_t length) {
    if (m_fd < 0 || buffer == nullptr) return 0;
    uint64_t done = 0;
    while (done < length) {
        const uint64_t chunk = length - done < kMaxChunk ? length - done : kMaxChunk;
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means end of file. Any error other than EINTR also ends the loop, so the
        // count can be short of length and callers must compare the two.
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

uint64_t CLfsFile::Write(const void* data, uint64_t length) {
    if (m_fd < 0 || data == nullptr) return 0;
    uint64_t done = 0;
    while (done < length) {
        const uint64_t chunk = length - done < kMaxChunk ? length - done : kMaxChunk;
        const ssize_t n = ::write(m_fd, static_cast<const char*>(data) + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

bool CLfsFile::Seek(int64_t offset, int origin) {
    if (m_fd < 0) return false;
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return false;
    }
    // The new offset from lseek is discarded; only success or failure is returned.
    return ::lseek(m_fd, static_cast<off_t>(offset), whence) >= 0;
}

uint64_t CLfsFile::GetLength() const {
    if (m_fd < 0) return 0;
    struct stat info;
    // A failed fstat or a negative size both read as length 0.
    if (::fstat(m_fd, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace Rodir
}  // namespace Quolex
