#include "file/io/EfsFile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <ostream>
#include <vector>

#include "StreamParser.h"
#include "core/ModuleHandle.h"
#include "file/io/FileManipulate.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

struct SplitCase {
    const char* name;
    const char* path;
    bool splits;
    const char* user;
    const char* password;
    const char* host;
    uint32_t port;
    const char* storePath;
};

const SplitCase kSplitCases[] = {
    {"full_form", "efs://admin:secret@store.local:8000/video/a.kxav", true, "admin", "secret", "store.local", 8000,
     "video/a.kxav"},
    {"one_letter_parts_empty_path", "efs://u:p@h:80/", true, "u", "p", "h", 80, ""},
    {"no_slash_after_port", "efs://u:p@h:80", false, "", "", "", 0, ""},
    {"password_holds_colon_and_at", "efs://u:p:a@b@h:80/x", true, "u", "p:a@b", "h", 80, "x"},
    {"port_read_up_to_non_digit", "efs://u:p@h:12ab/x", true, "u", "p", "h", 12, "x"},
    {"port_without_digits_is_0", "efs://u:p@h:ab/x", true, "u", "p", "h", 0, "x"},
    {"missing_user", "efs://:p@h:80/x", false, "", "", "", 0, ""},
    {"missing_password", "efs://u:@h:80/x", false, "", "", "", 0, ""},
    {"missing_host", "efs://u:p@:80/x", false, "", "", "", 0, ""},
    {"missing_port", "efs://u:p@h:/x", false, "", "", "", 0, ""},
    {"missing_at", "efs://u:p:80/x", false, "", "", "", 0, ""},
    {"prefix_in_upper_case", "EFS://u:p@h:80/x", false, "", "", "", 0, ""},
    {"not_efs", "/tmp/u:p@h:80/x", false, "", "", "", 0, ""},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class EfsUrlSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(EfsUrlSplit, SplitsIntoParts) {
    const SplitCase& c = GetParam();
    EfsUrl url;
    ASSERT_EQ(SplitEfsUrl(c.path, url), c.splits);
    EXPECT_EQ(url.user, c.user);
    EXPECT_EQ(url.password, c.password);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.storePath);
}

INSTANTIATE_TEST_SUITE_P(Cases, EfsUrlSplit, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Serves a temporary directory through the test adapter beside the library, with the module
// handle pointed into that directory.
class EfsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sp_efs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv("EFS_TEST_ROOT", m_root.c_str(), 1);
        m_adapter = dlopen(SP_EFS_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_adapter, nullptr) << dlerror();
        m_savedModule = GetModuleHandle();
        const void* record[2] = {nullptr, dlsym(m_adapter, "efsCreate")};
        SP_LoadLibrary(record);
        m_content.resize(100000);
        for (size_t i = 0; i < m_content.size(); ++i) m_content[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        Write("clip.bin", m_content);
        Write("fail.bin", m_content);
    }
    void TearDown() override {
        SetModuleHandle(m_savedModule);
        if (m_adapter != nullptr) {
            EXPECT_EQ(Call<int>("efsTestOpenFiles"), 0);
            EXPECT_EQ(Call<int>("efsTestOpenStores"), 0);
            dlclose(m_adapter);
        }
        std::remove((m_root + "/clip.bin").c_str());
        std::remove((m_root + "/fail.bin").c_str());
        std::remove(m_root.c_str());
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    template <typename R>
    R Call(const char* name) {
        auto fn = reinterpret_cast<R (*)()>(dlsym(m_adapter, name));
        return fn();
    }
    std::string LastLogin() {
        char text[256];
        reinterpret_cast<void (*)(char*, size_t)>(dlsym(m_adapter, "efsTestLastLogin"))(text, sizeof(text));
        return text;
    }
    std::string LastPath() {
        char text[256];
        reinterpret_cast<void (*)(char*, size_t)>(dlsym(m_adapter, "efsTestLastPath"))(text, sizeof(text));
        return text;
    }

    std::string m_root;
    void* m_adapter = nullptr;
    const void* m_savedModule = nullptr;
    std::vector<uint8_t> m_content;
};

TEST_F(EfsFileTest, ReadsWholeFileWaitingThroughEmptyReads) {
    const int zeroBefore = Call<int>("efsTestZeroReads");
    FilePtr file = CreateFileManipulate("efs://user:pa:ss@store:8000/clip.bin", kModeRead);
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(LastLogin(), "store|8000|user|pa:ss");
    EXPECT_EQ(LastPath(), "clip.bin");
    EXPECT_STREQ(file->GetFileName(), "efs://user:pa:ss@store:8000/clip.bin");
    std::vector<uint8_t> got(m_content.size());
    EXPECT_EQ(file->Read(got.data(), got.size()), m_content.size());
    EXPECT_EQ(got, m_content);
    EXPECT_GT(Call<int>("efsTestZeroReads"), zeroBefore);
    EXPECT_EQ(file->Write(got.data(), 10), 0u);
}

TEST_F(EfsFileTest, LengthLeavesPositionAndSeekWorks) {
    FilePtr file = CreateFileManipulate("efs://u:p@h:1/clip.bin", kModeRead);
    ASSERT_TRUE(file->IsOpen());
    ASSERT_TRUE(file->Seek(1000, kSeekBegin));
    EXPECT_EQ(file->GetLength(), m_content.size());
    uint8_t byte = 0;
    ASSERT_EQ(file->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, m_content[1000]);
    EXPECT_TRUE(file->Seek(-1, kSeekEnd));
    ASSERT_EQ(file->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, m_content.back());
}

TEST_F(EfsFileTest, ReadFailureClosesTheFile) {
    FilePtr file = CreateFileManipulate("efs://u:p@h:1/fail.bin", kModeRead);
    ASSERT_TRUE(file->IsOpen());
    std::vector<uint8_t> got(m_content.size());
    const uint64_t n = file->Read(got.data(), got.size());
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, got.size());
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->Read(got.data(), got.size()), 0u);
}

TEST_F(EfsFileTest, UnopenablePathsEndInNullFile) {
    const struct {
        const char* path;
        int32_t mode;
    } kCases[] = {
        {"efs://u:p@h:1/missing.bin", kModeRead},   // the store has no such file
        {"efs://u:reject@h:1/clip.bin", kModeRead},  // the login gives no valid store
        {"efs://u:p@h:1/clip.bin", kModeWrite},      // the store is read-only
        {"efs://garbage", kModeRead},                // does not split: empty names, no file
    };
    for (const auto& c : kCases) {
        FilePtr file = CreateFileManipulate(c.path, c.mode);
        EXPECT_FALSE(file->IsOpen()) << c.path;
        EXPECT_STREQ(file->GetFileName(), "Null") << c.path;
    }
}

TEST_F(EfsFileTest, PasswordNeverLogged) {
    std::vector<std::string> lines;
    Rodir::setLogSink([&](const Rodir::LogRecord& record) { lines.push_back(record.message); });
    SetModuleHandle(&m_root);  // inside the test program: no adapter beside it
    FilePtr missing = CreateFileManipulate("efs://u:topsecret@h:1/clip.bin", kModeRead);
    SP_LOG_INFO("done\n");
    Rodir::setLogSink({});
    EXPECT_FALSE(missing->IsOpen());
    ASSERT_FALSE(lines.empty());
    bool sawLoadFailure = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
        if (line.find("Load EFSAdapter library fail") != std::string::npos) sawLoadFailure = true;
    }
    EXPECT_TRUE(sawLoadFailure);
}

// Without any module-handle override, the shared library finds the adapter beside itself.
TEST_F(EfsFileTest, SharedLibraryFindsAdapterBesideItself) {
    // Kept mapped after dlclose: its process-wide tables live until the process ends.
    void* library = dlopen(SP_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    auto createHandle = reinterpret_cast<SP_HANDLE (*)(uint32_t, const char*)>(dlsym(library, "SP_CreateFileHandle"));
    auto destroy = reinterpret_cast<uint32_t (*)(SP_HANDLE)>(dlsym(library, "SP_Destroy"));
    ASSERT_NE(createHandle, nullptr);
    const SP_HANDLE handle = createHandle(8, "efs://u:p@h:1/clip.bin");
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(destroy(handle), 0u);
    EXPECT_EQ(createHandle(8, "efs://u:p@h:1/missing.bin"), 0u);
    dlclose(library);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
