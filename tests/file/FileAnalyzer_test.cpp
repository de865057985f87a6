// Probing a file's type ends: a pre-allocated recording that was never written (zeros) is
// given up after the probe limit, a slice is probed within its own range, and a recording
// whose tail was never written gives the frames it would give without that tail.
#include "file/FileAnalyzer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "support/CaseName.h"
#include "support/FileCallbacks.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;
using Collector = Testing::FileCallCollector;

// A file of `bytes` followed by a hole of `zeros` bytes (read back as zeros, stored as
// nothing), optionally after a hole of `leadingZeros`; removed at the end of the scope.
class SparseFile {
public:
    SparseFile(uint64_t leadingZeros, const Bytes& bytes, uint64_t zeros) {
        char pattern[] = "/tmp/sp_sparse_XXXXXX";
        const int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        m_path = pattern;
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(leadingZeros)),
                  static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(leadingZeros + bytes.size() + zeros)), 0);
        close(fd);
    }
    ~SparseFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Bytes this process has read from files so far (the kernel's count of read calls).
uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileProbe, TwoGiBOfZerosIsGivenUpAfterTheProbeLimit) {
    SparseFile zeros(0, {}, uint64_t{2} << 30);
    Collector col;
    uint64_t before = BytesReadByProcess();
    EXPECT_EQ(SP_CreateFileParser(zeros.Path().c_str(), &Collector::OnIndex, &col), 0u);
    EXPECT_LE(BytesReadByProcess() - before, CFileAnalyzer::kProbeLimit + CFileAnalyzer::kProbeBlock);

    CFileAnalyzer front;
    ASSERT_EQ(front.OpenOnly(0, zeros.Path().c_str()), 0u);
    before = BytesReadByProcess();
    EXPECT_EQ(front.GetFileStreamType(), 0u);
    EXPECT_EQ(front.GetErrorCode(), 15u);
    EXPECT_EQ(front.Start(&Collector::OnIndex, nullptr, &col), 2u);
    EXPECT_LE(BytesReadByProcess() - before, CFileAnalyzer::kProbeLimit + CFileAnalyzer::kProbeBlock);
    EXPECT_TRUE(col.calls.empty());
}

// A raw H.264 recording behind more zeros than the probe limit: the whole file is not
// recognised, a slice over the recording is, and gives its frames at their file offsets.
TEST(FileProbe, ASliceIsProbedWithinItsRange) {
    const Bytes h264 = ReadFile(std::string(SP_TEST_DATA_DIR) + "/es/h264_cif_b.264");
    const uint64_t at = CFileAnalyzer::kProbeLimit + (6u << 20);
    SparseFile file(at, h264, 0);
    Collector col;
    EXPECT_EQ(SP_CreateFileParser(file.Path().c_str(), &Collector::OnIndex, &col), 0u);

    Collector slice;
    const SP_HANDLE h = SP_CreateSliceParser(file.Path().c_str(), &Collector::OnIndex, &slice,
                                             static_cast<int64_t>(at), static_cast<int64_t>(h264.size()));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(slice.WaitForEnd());
    const std::vector<Testing::FileCall> frames = slice.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].entry.nFrameStartPos, at);
    EXPECT_EQ(frames[0].frame.nStreamType, STREAM_TYPE_H264);
    SP_Destroy(h);
}

struct TailCase {
    const char* intent;
    const char* path;  // relative to the test data directory
};

const TailCase kTailCases[] = {
    {"KXAV sample", "/../../samples/demo.kxav"},
    {"raw H.264", "/es/h264_cif_b.264"},
};

class ZeroTail : public ::testing::TestWithParam<TailCase> {};

struct Entry {
    uint64_t start;
    uint32_t length;
    uint32_t type;
    uint32_t subType;
    Bytes data;
    bool operator==(const Entry& o) const {
        return start == o.start && length == o.length && type == o.type && subType == o.subType && data == o.data;
    }
};
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{@" << e.start << " len " << e.length << " type " << e.type << "/" << e.subType << "}";
}

std::vector<Entry> ParseFile(const std::string& path) {
    Collector col;
    const SP_HANDLE h = SP_CreateFileParser(path.c_str(), &Collector::OnIndex, &col);
    EXPECT_NE(h, 0u);
    if (h == 0) return {};
    EXPECT_TRUE(col.WaitForEnd());
    std::vector<Entry> entries;
    for (const Testing::FileCall& c : col.Frames())
        entries.push_back({c.entry.nFrameStartPos, c.frame.nFrameDataLen, c.frame.nFrameType,
                           c.frame.nFrameSubType, c.data});
    SP_Destroy(h);
    return entries;
}

TEST_P(ZeroTail, ARecordingWithAZeroTailGivesTheSameFrames) {
    const Bytes recording = ReadFile(std::string(SP_TEST_DATA_DIR) + GetParam().path);
    ASSERT_FALSE(recording.empty());
    SparseFile plain(0, recording, 0);
    SparseFile tailed(0, recording, 300u << 20);
    const std::vector<Entry> expected = ParseFile(plain.Path());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ParseFile(tailed.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ZeroTail, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
