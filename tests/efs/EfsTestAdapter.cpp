// A stand-in for the remote file store's adapter library, built as libEFSAdapter64.so beside
// the library. It serves the files of the directory named by the environment variable
// EFS_TEST_ROOT, delivers at most 4 KiB per read and nothing on every third read (the caller
// must wait and ask again), and fails with -1 after the first read of a file whose store path
// contains "fail". A login whose password is "reject" gives no store handle.
// efsTest* functions let tests look inside.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Layout of the login block efsCreate receives. Only host, port, user and password are read; the
// other fields are not touched here.
struct LoginInfo {
    const char* pHost;
    uint32_t nPort;
    uint32_t nReserved1;
    const char* pUser;
    const char* pPassword;
    uint8_t abyReserved[120];
};

// Heap object whose address serves as the store handle. valid is set true on creation and read by
// isEFSHandleValid.
struct Store {
    bool valid;
};

// Heap object behind a file handle: the open stream, whether the store path contained "fail", and
// how many reads have reached fread.
struct File {
    FILE* stream;
    bool failing;
    int reads;
};

std::mutex g_mutex;
// Registries of live handles. Every validity check and close looks the pointer up here, so a
// closed or unknown pointer reads as invalid and a second close does nothing.
std::set<void*> g_files;
std::set<void*> g_stores;
std::string g_lastLogin;
std::string g_lastPath;
// g_readCalls counts efsRead calls on valid handles across all files, so the zero read on every
// third call is shared rather than per file. g_zeroReads counts those zero results for
// efsTestZeroReads.
int g_zeroReads = 0;
int g_readCalls = 0;

bool FileValid(void* file) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return file != nullptr && g_files.count(file) != 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* efsCreate(const LoginInfo* login) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Stored as host|port|user|password, with "(null)" for a missing string. For example, host
    // "h", port 21, user "u" and no password give "h|21|u|(null)". It is stored before the reject
    // test, so refused logins are recorded too.
    g_lastLogin = std::string(login->pHost ? login->pHost : "(null)") + "|" + std::to_string(login->nPort) + "|" +
                  (login->pUser ? login->pUser : "(null)") + "|" + (login->pPassword ? login->pPassword : "(null)");
    if (login->pPassword != nullptr && std::strcmp(login->pPassword, "reject") == 0) return nullptr;
    auto* store = new Store{true};
    g_stores.insert(store);
    return store;
}

__attribute__((visibility("default"))) void efsClose(void* store) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_stores.erase(store) != 0) delete static_cast<Store*>(store);
}

__attribute__((visibility("default"))) int32_t isEFSHandleValid(void* store) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stores.count(store) != 0 && static_cast<Store*>(store)->valid ? 1 : 0;
}

// The store handle is ignored, and only a flags value of 1 is accepted.
__attribute__((visibility("default"))) void* efsOpenFile(void* /*store*/, const char* path, int32_t flags) {
    const char* root = std::getenv("EFS_TEST_ROOT");
    if (root == nullptr || path == nullptr || *path == '\0' || flags != 1) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The path is recorded before fopen, so efsTestLastPath also reports paths whose file does
        // not exist.
        g_lastPath = path;
    }
    FILE* stream = std::fopen((std::string(root) + "/" + path).c_str(), "rb");
    if (stream == nullptr) return nullptr;
    auto* file = new File{stream, std::strstr(path, "fail") != nullptr, 0};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_files.insert(file);
    return file;
}

__attribute__((visibility("default"))) int32_t isEFSFileHandleValid(void* file) { return FileValid(file) ? 1 : 0; }

__attribute__((visibility("default"))) void efsCloseFile(void* file) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_files.erase(file) == 0) return;
    std::fclose(static_cast<File*>(file)->stream);
    delete static_cast<File*>(file);
}

__attribute__((visibility("default"))) int32_t efsRead(void* handle, void* buffer, uint32_t length) {
    // -2 means an unknown handle here and end of file further down.
    if (!FileValid(handle)) return -2;
    auto* file = static_cast<File*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The shared counter advances before the failing-file test, so a zero read can also fall
        // on a failing file, and it does not count as that file's read.
        if (++g_readCalls % 3 == 0) {
            ++g_zeroReads;
            return 0;
        }
    }
    // A failing file's first read succeeds because reads is still 0. Every later read that is not
    // a zero read returns -1.
    if (file->failing && file->reads > 0) return -1;
    ++file->reads;
    // Requests above 4096 bytes are cut, so a 10000-byte request returns at most 4096.
    const size_t ask = length < 4096 ? length : 4096;
    const size_t got = std::fread(buffer, 1, ask, file->stream);
    return got == 0 ? -2 : static_cast<int32_t>(got);
}

__attribute__((visibility("default"))) int32_t efsSeek(void* file, int64_t offset, int32_t origin) {
    if (!FileValid(file)) return 0;
    // Origin 0 means start, 1 means current, and any other value means end. Success returns 1 and
    // failure 0.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(static_cast<File*>(file)->stream, offset, whence) == 0 ? 1 : 0;
}

__attribute__((visibility("default"))) int64_t efsTell(void* file) {
    if (!FileValid(file)) return -1;
    return ftello(static_cast<File*>(file)->stream);
}

__attribute__((visibility("default"))) int32_t efsGetLastError() { return 0; }
__attribute__((visibility("default"))) const char* efsGetErrorMsg() { return ""; }

// Test inspection.
__attribute__((visibility("default"))) int efsTestZeroReads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_zeroReads;
}
__attribute__((visibility("default"))) int efsTestOpenFiles() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(g_files.size());
}
__attribute__((visibility("default"))) int efsTestOpenStores() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(g_stores.size());
}
__attribute__((visibility("default"))) void efsTestLastLogin(char* out, size_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // snprintf truncates to size and ends with a NUL whenever size is nonzero.
    std::snprintf(out, size, "%s", g_lastLogin.c_str());
}
__attribute__((visibility("default"))) void efsTestLastPath(char* out, size_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::snprintf(out, size, "%s", g_lastPath.c_str());
}

}  // extern "C"
