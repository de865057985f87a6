#include "file/io/FileManipulate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "file/io/SPFile.h"

namespace Quolex {
namespace StreamParser {
namespace {

std::string TempFile(const std::vector<uint8_t>& bytes) {
    char pattern[] = "/tmp/sp_file_XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    std::ofstream(pattern, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return pattern;
}

TEST(FileManipulate, NullAndUnopenablePathsGiveNullFile) {
    const char* kPaths[] = {
        nullptr,                   // no path at all
        "/nonexistent/dir/x.bin",  // a local path that cannot be opened
        "EFS://u:p@h:1/x",         // upper-case prefix: a (missing) local path
        "/tmp",                    // a directory is no file
    };
    for (const char* path : kPaths) {
        FilePtr file = CreateFileManipulate(path, kModeRead);
        ASSERT_TRUE(file) << (path ? path : "null");
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ(file->GetLength(), 1u);
        EXPECT_STREQ(file->GetFileName(), "Null");
        uint8_t byte;
        EXPECT_EQ(file->Read(&byte, 1), 0u);
        EXPECT_FALSE(file->Seek(0, kSeekBegin));
    }
}

TEST(FileManipulate, LocalFileReadsSeeksAndMeasures) {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    const std::string path = TempFile(bytes);
    FilePtr file = CreateFileManipulate(path.c_str(), kModeRead);
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(file->GetLength(), bytes.size());
    EXPECT_EQ(std::string(file->GetFileName()), path);
    std::vector<uint8_t> got(bytes.size() + 10);
    EXPECT_EQ(file->Read(got.data(), got.size()), bytes.size());  // short at the end
    EXPECT_TRUE(file->Seek(4000, kSeekBegin));
    uint8_t byte = 0;
    ASSERT_EQ(file->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, bytes[4000]);
    // A refused offset still reports success; the read after it shows the position kept.
    EXPECT_TRUE(file->Seek(-100000, kSeekBegin));
    EXPECT_TRUE(file->Seek(0, 7));  // unknown origin: nothing done
    ASSERT_EQ(file->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, bytes[4001]);
    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->Close());
    EXPECT_STREQ(file->GetFileName(), "");
    EXPECT_EQ(file->GetLength(), 0u);
    std::remove(path.c_str());
}

TEST(FileManipulate, ModesOutsideTheTableOpenNothing) {
    const std::string path = TempFile({1, 2, 3});
    CSPFile file;
    EXPECT_FALSE(file.Open(path.c_str(), 5));
    EXPECT_FALSE(file.Open(path.c_str(), -1));
    EXPECT_TRUE(file.Open(path.c_str(), kModeRead));
    EXPECT_EQ(file.Write("x", 1), 0u);  // opened for reading only
    std::remove(path.c_str());
}

TEST(SPSmartPtr, CountsSharedReferencesAndDeletesOnLast) {
    struct Probe : IFileManipulate {
        explicit Probe(int* deleted) : m_deleted(deleted) {}
        ~Probe() override { ++*m_deleted; }
        bool Open(const char*, int32_t) override { return false; }
        bool Close() override { return false; }
        bool IsOpen() override { return false; }
        uint64_t Write(const void*, uint64_t) override { return 0; }
        uint64_t Read(void*, uint64_t) override { return 0; }
        uint64_t GetLength() override { return 0; }
        bool Seek(int64_t, int32_t) override { return false; }
        const char* GetFileName() override { return ""; }
        int* m_deleted;
    };
    int deleted = 0;
    auto* raw = new Probe(&deleted);
    {
        FilePtr a(raw);
        FilePtr b = a;
        FilePtr c;
        c = b;
        EXPECT_EQ(FilePtr::CountOf(raw), 3);
        FilePtr d(std::move(c));
        EXPECT_EQ(FilePtr::CountOf(raw), 3);
        b.Reset();
        EXPECT_EQ(FilePtr::CountOf(raw), 2);
        a = a;  // self-assignment keeps the count
        EXPECT_EQ(FilePtr::CountOf(raw), 2);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(FilePtr::CountOf(raw), 0);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
