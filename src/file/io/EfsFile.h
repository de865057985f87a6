// Files on the remote file store, named "efs://user:password@host:port/path" and read through
// the store's adapter library, libEFSAdapter64.so, loaded at run time from the directory of
// this library's own module. Read only. The password never reaches a log line.
#pragma once

#include <cstdint>
#include <string>

#include "core/SPMutex.h"
#include "file/io/FileManipulate.h"

namespace Quolex {
namespace StreamParser {

// The parts of an "efs://" path.
struct EfsUrl {
    std::string host;
    uint32_t port = 0;
    std::string user;
    std::string password;
    std::string path;  // path on the store: everything after the slash that follows the port
};

// Splits "efs://" user ":" password "@" host ":" port "/" path. User, password, host and
// port must each be at least one character; the user holds no ':', host and port hold
// neither '@' nor ':', the password may hold both. The port is read like strtol reads it.
// False (and `url` unchanged) when the path does not have that form.
bool SplitEfsUrl(const std::string& path, EfsUrl& url);

// The login record handed to the adapter's efsCreate; its layout is the adapter's.
// The strings belong to the caller and need only live through the CEFSFile constructor.
#pragma pack(push, 1)
struct EfsLoginInfo {
    const char* pHost;
    uint32_t nPort;
    uint32_t nReserved1;
    const char* pUser;
    const char* pPassword;
    uint8_t abyReserved[120];
};
#pragma pack(pop)
static_assert(sizeof(EfsLoginInfo) == 152, "the adapter's login record is 152 bytes");

// The adapter's functions (C calling convention).
extern "C" {
typedef void* (*EfsCreateFn)(const EfsLoginInfo* login);
typedef void (*EfsCloseFn)(void* store);
typedef void* (*EfsOpenFileFn)(void* store, const char* path, int32_t flags);
// > 0 bytes delivered; 0: try again after a moment; -1: the file failed; other < 0: stop.
typedef int32_t (*EfsReadFn)(void* file, void* buffer, uint32_t length);
typedef int32_t (*EfsSeekFn)(void* file, int64_t offset, int32_t origin);  // 1 = success
typedef int64_t (*EfsTellFn)(void* file);
typedef void (*EfsCloseFileFn)(void* file);
typedef int32_t (*EfsHandleValidFn)(void* handle);
typedef int32_t (*EfsGetLastErrorFn)();
typedef const char* (*EfsGetErrorMsgFn)();
}

class CEFSFile : public IFileManipulate {
public:
    static constexpr const char* kAdapterName = "libEFSAdapter64.so";

    // Loads the adapter and logs in to the store. Failures leave the object not ready: every
    // operation then fails.
    explicit CEFSFile(const EfsLoginInfo& login);
    ~CEFSFile() override;
    CEFSFile(const CEFSFile&) = delete;
    CEFSFile& operator=(const CEFSFile&) = delete;

    // Only mode 0; `path` is the whole "efs://" path.
    bool Open(const char* path, int32_t mode) override;
    bool Close() override;
    bool IsOpen() override;
    uint64_t Write(const void*, uint64_t) override { return 0; }  // the store is read-only
    // Reads until `length` arrived: repeats after a short wait while the adapter delivers 0,
    // closes the file on -1 and stops on other negative results.
    uint64_t Read(void* buffer, uint64_t length) override;
    // Measured once (the position is restored) and cached; all ones when unknown.
    uint64_t GetLength() override;
    bool Seek(int64_t offset, int32_t origin) override;
    const char* GetFileName() override { return m_path.c_str(); }

    bool IsReady() const { return m_ready; }

private:
    void LoadAdapter(const EfsLoginInfo& login);
    bool FileHandleValid();

    void* m_module = nullptr;
    bool m_ready = false;
    std::string m_path;
    uint64_t m_length = ~uint64_t{0};
    CSPMutex m_mutex;
    void* m_store = nullptr;
    void* m_file = nullptr;

    EfsCreateFn m_efsCreate = nullptr;
    EfsCloseFn m_efsClose = nullptr;
    EfsOpenFileFn m_efsOpenFile = nullptr;
    EfsReadFn m_efsRead = nullptr;
    EfsSeekFn m_efsSeek = nullptr;
    EfsTellFn m_efsTell = nullptr;
    EfsCloseFileFn m_efsCloseFile = nullptr;
    EfsHandleValidFn m_isEFSHandleValid = nullptr;
    EfsHandleValidFn m_isEFSFileHandleValid = nullptr;
    EfsGetLastErrorFn m_efsGetLastError = nullptr;
    EfsGetErrorMsgFn m_efsGetErrorMsg = nullptr;
};

}  // namespace StreamParser
}  // namespace Quolex
