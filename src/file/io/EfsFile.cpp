#include "file/io/EfsFile.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "core/ModuleHandle.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr size_t kMaxModulePath = 1024;
constexpr size_t kPrefixLength = 6;  // "efs://"
// An adapter that keeps delivering nothing is given up on after this many tries in a row
// (several seconds), so that a stalled store cannot hang the parse thread for ever.
constexpr uint32_t kMaxEmptyReads = 1000000;

// The directory of this library's module, with its trailing separator; "./" when unknown.
std::string ModuleDirectory() {
    Dl_info info{};
    const void* module = GetModuleHandle();
    if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) return "./";
    const std::string name(info.dli_fname, strnlen(info.dli_fname, kMaxModulePath));
    const size_t cut = name.find_last_of("/\\");
    if (cut == std::string::npos) return "./";
    return name.substr(0, cut + 1);
}

template <typename Fn>
void Resolve(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
}

// A short busy wait before asking an adapter that delivered nothing again.
void PauseBriefly() {
    for (volatile int i = 0; i < 100; ++i)
        for (volatile int j = 0; j < 100; ++j) {
        }
}

}  // namespace

bool SplitEfsUrl(const std::string& path, EfsUrl& url) {
    if (path.compare(0, kPrefixLength, "efs://") != 0) return false;
    const size_t c1 = path.find(':', 5 + 1);
    const size_t at = path.rfind('@');
    const size_t c2 = path.rfind(':');
    if (c1 == std::string::npos || at == std::string::npos || c2 == std::string::npos) return false;
    const size_t sl = path.find('/', c2);
    if (sl == std::string::npos) return false;
    if (!(kPrefixLength < c1 && c1 + 1 < at && at + 1 < c2 && c2 + 1 < sl)) return false;
    url.user = path.substr(kPrefixLength, c1 - kPrefixLength);
    url.password = path.substr(c1 + 1, at - c1 - 1);
    url.host = path.substr(at + 1, c2 - at - 1);
    url.port = static_cast<uint32_t>(std::atoi(path.substr(c2 + 1, sl - c2 - 1).c_str()));
    url.path = path.substr(sl + 1);
    return true;
}

CEFSFile::CEFSFile(const EfsLoginInfo& login) { LoadAdapter(login); }

void CEFSFile::LoadAdapter(const EfsLoginInfo& login) {
    const std::string full = ModuleDirectory() + kAdapterName;
    if (full.size() > kMaxModulePath) return;
    static constexpr char kSuffix[] = ".so";
    if (full.size() < sizeof(kSuffix) - 1 || full.compare(full.size() - (sizeof(kSuffix) - 1), std::string::npos, kSuffix) != 0)
        return;
    // RTLD_LOCAL keeps the adapter's symbols to itself; its own dependencies are found
    // through its run path.
    m_module = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr) {
        SP_LOG_ERROR("Load EFSAdapter library fail");
        return;
    }
    Resolve(m_module, "efsCreate", m_efsCreate);
    Resolve(m_module, "efsClose", m_efsClose);
    Resolve(m_module, "efsOpenFile", m_efsOpenFile);
    Resolve(m_module, "efsRead", m_efsRead);
    Resolve(m_module, "efsSeek", m_efsSeek);
    Resolve(m_module, "efsTell", m_efsTell);
    Resolve(m_module, "efsCloseFile", m_efsCloseFile);
    Resolve(m_module, "isEFSHandleValid", m_isEFSHandleValid);
    Resolve(m_module, "isEFSFileHandleValid", m_isEFSFileHandleValid);
    Resolve(m_module, "efsGetLastError", m_efsGetLastError);
    Resolve(m_module, "efsGetErrorMsg", m_efsGetErrorMsg);
    if (m_efsCreate == nullptr) return;
    m_store = m_efsCreate(&login);
    m_ready = true;
}

CEFSFile::~CEFSFile() {
    Close();
    if (m_efsClose != nullptr && m_isEFSHandleValid != nullptr && m_isEFSHandleValid(m_store) != 0) {
        m_efsClose(m_store);
        m_store = nullptr;
    }
    if (m_module != nullptr) dlclose(m_module);
}

bool CEFSFile::FileHandleValid() { return m_isEFSFileHandleValid != nullptr && m_isEFSFileHandleValid(m_file) == 1; }

bool CEFSFile::Open(const char* path, int32_t mode) {
    if (!m_ready || path == nullptr || mode != kModeRead) return false;
    if (m_efsOpenFile == nullptr || m_isEFSFileHandleValid == nullptr || m_isEFSHandleValid == nullptr ||
        m_isEFSHandleValid(m_store) == 0)
        return false;
    if (m_isEFSFileHandleValid(m_file) != 0) Close();
    m_path = path;
    EfsUrl url;
    SplitEfsUrl(m_path, url);
    m_file = m_efsOpenFile(m_store, url.path.c_str(), 1);
    return FileHandleValid();
}

bool CEFSFile::Close() {
    if (!m_ready) return false;
    if (m_efsCloseFile != nullptr && m_isEFSFileHandleValid != nullptr && m_isEFSFileHandleValid(m_file) != 0) {
        m_efsCloseFile(m_file);
        m_file = nullptr;
    }
    return true;
}

bool CEFSFile::IsOpen() { return m_ready && FileHandleValid(); }

uint64_t CEFSFile::Read(void* buffer, uint64_t length) {
    if (!m_ready || buffer == nullptr || m_efsRead == nullptr || !FileHandleValid()) return 0;
    uint64_t done = 0;
    uint32_t emptyReads = 0;
    while (done < length) {
        const uint64_t rest = length - done;
        const uint32_t ask = rest > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(rest);
        const int32_t r = m_efsRead(m_file, static_cast<uint8_t*>(buffer) + done, ask);
        if (r > 0) {
            emptyReads = 0;
            // An adapter that claims more than was asked for is taken at the asked count.
            done += static_cast<uint32_t>(r) > ask ? ask : static_cast<uint32_t>(r);
        } else if (r == 0) {
            if (++emptyReads > kMaxEmptyReads) break;
            PauseBriefly();
        } else {
            if (r == -1) Close();
            break;
        }
    }
    return done;
}

uint64_t CEFSFile::GetLength() {
    if (!m_ready) return ~uint64_t{0};
    if (m_length != ~uint64_t{0}) return m_length;
    if (m_efsSeek == nullptr || m_efsTell == nullptr || !FileHandleValid()) return ~uint64_t{0};
    const int64_t position = m_efsTell(m_file);
    m_efsSeek(m_file, 0, kSeekEnd);
    m_length = static_cast<uint64_t>(m_efsTell(m_file));
    m_efsSeek(m_file, position, kSeekBegin);
    return m_length;
}

bool CEFSFile::Seek(int64_t offset, int32_t origin) {
    if (!m_ready || m_efsSeek == nullptr || !FileHandleValid()) return false;
    return m_efsSeek(m_file, offset, origin) == 1;
}

}  // namespace StreamParser
}  // namespace Quolex
