#include "file/io/FileManipulate.h"

#include <new>

#include "file/io/EfsFile.h"
#include "file/io/SPFile.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr char kEfsPrefix[] = "efs://";

// Byte comparison, case-sensitive: "EFS://" is a local path.
bool HasEfsPrefix(const char* path) {
    for (size_t i = 0; i + 1 < sizeof(kEfsPrefix); ++i)
        if (path[i] != kEfsPrefix[i]) return false;  // also stops at a shorter path's NUL
    return true;
}

FilePtr NullFile() { return FilePtr(new (std::nothrow) CNullFileManip); }

}  // namespace

FilePtr CreateFileManipulate(const char* path, int32_t mode) {
    try {
        if (path == nullptr) return NullFile();
        if (!HasEfsPrefix(path)) {
            FilePtr file(new CSPFile);
            if (file->Open(path, mode)) return file;
            return NullFile();
        }
        if (mode != kModeRead) return NullFile();
        EfsUrl url;
        SplitEfsUrl(path, url);  // a path that does not split logs in with empty names
        EfsLoginInfo login{};
        login.pHost = url.host.c_str();
        login.nPort = url.port;
        login.pUser = url.user.c_str();
        login.pPassword = url.password.c_str();
        FilePtr file(new CEFSFile(login));
        if (file->Open(path, kModeRead)) return file;
        return NullFile();
    } catch (...) {
        return NullFile();
    }
}

}  // namespace StreamParser
}  // namespace Quolex
