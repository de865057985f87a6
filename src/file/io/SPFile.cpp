#include "file/io/SPFile.h"

namespace Quolex {
namespace StreamParser {
namespace {

// The large file's open flags for the modes 0..4.
constexpr uint32_t kModeFlags[] = {
    Rodir::CLfsFile::kRead,
    Rodir::CLfsFile::kWrite,
    Rodir::CLfsFile::kReadWrite,
    Rodir::CLfsFile::kReadWrite | Rodir::CLfsFile::kTruncate,
    Rodir::CLfsFile::kWrite | Rodir::CLfsFile::kTruncate,
};

}  // namespace

CSPFile::~CSPFile() { Close(); }

bool CSPFile::Open(const char* path, int32_t mode) {
    m_path = path != nullptr ? path : "";
    if (m_file.IsOpen()) m_file.Close();
    if (path != nullptr && mode >= 0 && mode < static_cast<int32_t>(sizeof(kModeFlags) / sizeof(kModeFlags[0])))
        m_file.Open(path, kModeFlags[mode]);
    return m_file.IsOpen();
}

bool CSPFile::Close() {
    m_path.clear();
    CSPAutoMutexLock lock(&m_mutex);
    if (!m_file.IsOpen()) return false;
    m_file.Close();
    return true;
}

uint64_t CSPFile::Write(const void* data, uint64_t length) {
    return m_file.IsOpen() ? m_file.Write(data, length) : 0;
}

uint64_t CSPFile::Read(void* buffer, uint64_t length) { return m_file.IsOpen() ? m_file.Read(buffer, length) : 0; }

uint64_t CSPFile::GetLength() { return m_file.IsOpen() ? m_file.GetLength() : 0; }

bool CSPFile::Seek(int64_t offset, int32_t origin) {
    if (!m_file.IsOpen()) return false;
    if (origin >= kSeekBegin && origin <= kSeekEnd) m_file.Seek(offset, origin);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
