// Program-stream and transport-stream files through the exported file API: the frames of the
// stream parsers, index entries at the packs or packets that carry each frame, read-back of
// every entry, slices with absolute offsets, offsets past 4 GiB, packs past 1 MiB and the
// 5 MiB limit of a frame's container bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "support/CapturedLog.h"
#include "support/CaseName.h"
#include "support/FileCallbacks.h"
#include "support/PsBuilder.h"
#include "support/TestFileParser.h"
#include "support/TsBuilder.h"
#include "support/TsTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::FileCall;
using Testing::FileCallCollector;
using Testing::TempFile;

constexpr uint32_t kTypePS = SP_STREAM_TYPE_PS;
constexpr uint32_t kTypeTS = SP_STREAM_TYPE_TS;
constexpr size_t kTsPacket = 188;
constexpr uint32_t kMaxFrameData = 0x500000;

struct StreamFrame {
    SP_FRAME_INFO frame{};
    std::vector<uint8_t> body;
};

// Frames the stream parser gives for the bytes, those the file index keeps (validity 0, 4, 8).
std::vector<StreamFrame> StreamFrames(std::vector<uint8_t> bytes, uint32_t type) {
    std::vector<StreamFrame> frames;
    const SP_HANDLE h = SP_CreateStreamParserEx(type, 0);
    EXPECT_NE(h, 0u);
    auto take = [&] {
        SP_FRAME_INFO f{};
        while (SP_GetOneFrame(h, &f) == 0) {
            if (f.nValid != 0 && f.nValid != 4 && f.nValid != 8) continue;
            StreamFrame s;
            s.frame = f;
            s.body.assign(f.pFrameBody, f.pFrameBody + f.nFrameBodyLen);
            frames.push_back(std::move(s));
        }
    };
    constexpr size_t kBlock = 65536;
    for (size_t pos = 0; pos < bytes.size(); pos += kBlock) {
        const size_t n = bytes.size() - pos < kBlock ? bytes.size() - pos : kBlock;
        SP_ParseData(h, bytes.data() + pos, static_cast<uint32_t>(n));
        take();
    }
    SP_FlushBuffer(h);
    take();
    SP_Destroy(h);
    return frames;
}

struct FileParse {
    std::vector<FileCall> frames;
    uint32_t lastProgress = 0;
};

// Parses path as a whole file through the exported functions.
void ParseFile(const std::string& path, uint32_t type, FileParse& out) {
    FileCallCollector col;
    const SP_HANDLE h = SP_CreateFileParserEx(type, path.c_str(), &FileCallCollector::OnIndex, &col);
    ASSERT_NE(h, 0u);
    const bool ended = col.WaitForEnd();
    SP_Destroy(h);
    ASSERT_TRUE(ended);
    out.frames = col.Frames();
    out.lastProgress = col.calls.back().progress;
}

std::vector<uint8_t> FileBytes(const std::vector<uint8_t>& file, uint64_t at, size_t n) {
    if (at >= file.size()) return {};
    const size_t end = at + n < file.size() ? static_cast<size_t>(at + n) : file.size();
    return std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(end));
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n < bytes.size() ? n : bytes.size()));
}

void ExpectSameFrame(const SP_FRAME_INFO& want, const std::vector<uint8_t>& wantBody, const FileCall& got, size_t i) {
    EXPECT_EQ(got.frame.nFrameType, want.nFrameType) << i;
    EXPECT_EQ(got.frame.nFrameSubType, want.nFrameSubType) << i;
    EXPECT_EQ(got.frame.nEncodeType, want.nEncodeType) << i;
    EXPECT_EQ(got.frame.nTimeStamp, want.nTimeStamp) << i;
    EXPECT_EQ(got.frame.nFrameSeq, want.nFrameSeq) << i;
    EXPECT_EQ(got.frame.nWidth, want.nWidth) << i;
    EXPECT_EQ(got.frame.nHeight, want.nHeight) << i;
    EXPECT_EQ(got.frame.nFrameRate, want.nFrameRate) << i;
    EXPECT_EQ(got.frame.nSamplesPerSec, want.nSamplesPerSec) << i;
    EXPECT_EQ(got.frame.nValid, want.nValid) << i;
    EXPECT_TRUE(got.body == wantBody) << i;
}

// Every entry read back gives the bytes and the body handed over during the parse.
void ExpectReadBack(SP_HANDLE h, const std::vector<FileCall>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        indexInfo entry = frames[i].entry;
        SP_FRAME_INFO frame{};
        ASSERT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u) << i;
        EXPECT_EQ(std::memcmp(&entry, &frames[i].entry, sizeof(entry)), 0) << i;
        ASSERT_EQ(frame.nFrameDataLen, frames[i].data.size()) << i;
        ASSERT_EQ(frame.nFrameBodyLen, frames[i].body.size()) << i;
        EXPECT_EQ(std::memcmp(frame.pFrameData, frames[i].data.data(), frame.nFrameDataLen), 0) << i;
        EXPECT_EQ(std::memcmp(frame.pFrameBody, frames[i].body.data(), frame.nFrameBodyLen), 0) << i;
    }
}

// ---- Fixtures: the stream parsers' frames, entries, read-back ----

struct FixtureCase {
    const char* file;
    const char* dir;
    uint32_t type;
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c) { return out << c.file; }

constexpr FixtureCase kFixtures[] = {
    {"h264_aac.ts", "ts", kTypeTS},          {"h265_aac.ts", "ts", kTypeTS},
    {"mpeg2_mp2.ts", "ts", kTypeTS},         {"mpeg2_mp2_24k.ts", "ts", kTypeTS},
    {"two_programs.ts", "ts", kTypeTS},      {"h264_aac_204.ts", "ts", kTypeTS},
    {"h264_ac3.m2ts", "ts", kTypeTS},        {"h264_aac_cut.ts", "ts", kTypeTS},
    {"h264_bframes_25.ts", "ts", kTypeTS},   {"h264_mp3_gst.ts", "ts", kTypeTS},
    {"mpeg2_mp2.mpg", "ps", kTypePS},        {"h264_ac3.mpg", "ps", kTypePS},
    {"mpeg2_mp2_nomap.mpg", "ps", kTypePS},  {"h264_mp2_nomap.mpg", "ps", kTypePS},
    {"h265_mp2_nomap.mpg", "ps", kTypePS},   {"mpeg2_ac3_nomap.vob", "ps", kTypePS},
    {"h264_bframes_25.mpg", "ps", kTypePS},  {"h264_mp3_gst.mpg", "ps", kTypePS},
};

class MpegFileFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// The file API gives the stream parser's frames, each entry at the pack or packet that carries
// its first payload byte, and every entry reads back as delivered.
void CheckAgainstStream(const std::vector<uint8_t>& bytes, uint32_t type) {
    const std::vector<StreamFrame> want = StreamFrames(bytes, type);
    ASSERT_FALSE(want.empty());

    TempFile file(bytes);
    FileCallCollector col;
    const SP_HANDLE h =
        SP_CreateFileParserEx1(type, file.Path().c_str(), &FileCallCollector::OnIndex, &FileCallCollector::OnInfo, &col);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> got = col.Frames();
    EXPECT_EQ(col.summaries, 0);  // no file summary for these files
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ExpectSameFrame(want[i].frame, want[i].body, got[i], i);
        const indexInfo& e = got[i].entry;
        EXPECT_EQ(e.nIndexNumber, i);
        // The frame starts at the pack or packet that carries its first payload byte, and its
        // container bytes begin there.
        const std::vector<uint8_t> at = FileBytes(bytes, e.nFrameStartPos, kTsPacket);
        ASSERT_GE(at.size(), 4u) << i;
        if (type == kTypeTS) {
            EXPECT_EQ(at[0], 0x47) << i;
        } else {
            EXPECT_TRUE(at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] >= 0xBA) << i;
        }
        EXPECT_EQ(Head(got[i].data, kTsPacket), Head(at, got[i].data.size())) << i;
        ASSERT_FALSE(got[i].body.empty()) << i;
        EXPECT_GE(e.nStreamStartPos, e.nFrameStartPos) << i;
        EXPECT_EQ(FileBytes(bytes, e.nStreamStartPos, 1)[0], got[i].body[0]) << i;
        EXPECT_GE(got[i].data.size(), got[i].body.size()) << i;
    }
    ExpectReadBack(h, got);
    SP_Destroy(h);
}

TEST_P(MpegFileFixtureTest, FramesEntriesAndReadBack) {
    const FixtureCase& c = GetParam();
    const std::vector<uint8_t> bytes = Quolex::Testing::ReadTsFixture(c.file, c.dir);
    ASSERT_FALSE(bytes.empty());
    CheckAgainstStream(bytes, c.type);
}

// Type 145: a 40-byte HIK media header ("IMKH", system format 2) in front of the stream.
TEST(MpegFileTest, ProgramStreamBehindAHikMediaHeader) {
    std::vector<uint8_t> bytes = {'I', 'M', 'K', 'H', 0, 0, 0, 0, 2, 0};
    bytes.resize(40, 0);
    const std::vector<uint8_t> ps = Quolex::Testing::ReadTsFixture("mpeg2_mp2.mpg", "ps");
    bytes.insert(bytes.end(), ps.begin(), ps.end());
    CheckAgainstStream(bytes, SP_STREAM_TYPE_HIKPS);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MpegFileFixtureTest, ::testing::ValuesIn(kFixtures), Testing::FileName());

// ---- The file's last packet ----

TEST(MpegFileTest, LastPacketOfAFileEndingOnAPacketBoundaryIsRead) {
    const std::vector<uint8_t> bytes = Quolex::Testing::ReadTsFixture("h264_aac.ts");
    ASSERT_EQ(bytes.size() % kTsPacket, 0u);
    TempFile file(bytes);
    FileParse parse;
    ParseFile(file.Path(), kTypeTS, parse);
    const std::vector<uint8_t> last = FileBytes(bytes, bytes.size() - kTsPacket, kTsPacket);
    size_t carriers = 0;
    for (const FileCall& f : parse.frames)
        if (f.data.size() >= kTsPacket && std::equal(last.begin(), last.end(), f.data.end() - kTsPacket)) ++carriers;
    EXPECT_EQ(carriers, 1u);
    EXPECT_EQ(parse.lastProgress, 100u);
}

// ---- Slices ----

struct SliceCase {
    const char* intent;
    const char* file;
    const char* dir;
    int64_t start;
    int64_t count;
    size_t partial = 0;  // bytes of a packet cut by the slice's end: not read
};

// The transport slices begin before a PAT and PMT (GStreamer repeats them with each key
// frame); GStreamer's program stream is two packs, the first one 33 KB long.
constexpr SliceCase kSlices[] = {
    {"ts slice from inside a packet to a packet end", "h264_mp3_gst.ts", "ts", 15001, 188 * 144 - 15001},
    {"ts slice ending inside a packet", "h264_mp3_gst.ts", "ts", 15001, 188 * 144 - 15001 + 100, 100},
    {"ts slice to the end of the file", "h264_mp3_gst.ts", "ts", 15001, 1 << 30},
    {"ps slice from inside a pack", "mpeg2_mp2_nomap.mpg", "ps", 20001, 40000},
    {"ps slice of one long pack", "h264_mp3_gst.mpg", "ps", 0, 20000},
};

class MpegFileSliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(MpegFileSliceTest, FramesOfTheSliceBytesAtAbsoluteOffsets) {
    const SliceCase& c = GetParam();
    const std::vector<uint8_t> bytes = Quolex::Testing::ReadTsFixture(c.file, c.dir);
    TempFile file(bytes);
    const uint32_t type = std::string(c.dir) == "ts" ? kTypeTS : kTypePS;
    // What the stream parser gives for the slice's bytes; a frame cut by the slice's end
    // comes with the part of its body the slice holds.
    const std::vector<StreamFrame> want = StreamFrames(FileBytes(bytes, static_cast<uint64_t>(c.start),
                                                                 static_cast<size_t>(c.count) - c.partial),
                                                       type);
    ASSERT_FALSE(want.empty());

    FileCallCollector col;
    const SP_HANDLE h = SP_CreateSliceParser(file.Path().c_str(), &FileCallCollector::OnIndex, &col, c.start, c.count);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> slice = col.Frames();
    ASSERT_EQ(slice.size(), want.size());
    const uint64_t end = static_cast<uint64_t>(c.start) + static_cast<uint64_t>(c.count);
    for (size_t i = 0; i < slice.size(); ++i) {
        ExpectSameFrame(want[i].frame, want[i].body, slice[i], i);
        const indexInfo& e = slice[i].entry;
        EXPECT_GE(e.nFrameStartPos, static_cast<uint64_t>(c.start)) << i;
        EXPECT_LT(e.nStreamStartPos, end) << i;
        EXPECT_EQ(Head(slice[i].data, 64), Head(FileBytes(bytes, e.nFrameStartPos, 64), slice[i].data.size())) << i;
    }
    ExpectReadBack(h, slice);
    SP_Destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Slices, MpegFileSliceTest, ::testing::ValuesIn(kSlices), Testing::IntentName());

// ---- Offsets past 4 GiB ----

TEST(MpegFileTest, FramesPastFourGiBReadBack) {
    const std::vector<uint8_t> bytes = Quolex::Testing::ReadTsFixture("h264_aac.ts");
    const std::vector<StreamFrame> want = StreamFrames(bytes, kTypeTS);
    constexpr uint64_t kFar = (uint64_t{1} << 32) + 1000;  // a sparse file: nothing before
    char name[] = "/tmp/sp_psts_farXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The head of the file tells the type; the slice reads the far part only.
        std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.seekp(static_cast<std::streamoff>(kFar));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    FileCallCollector col;
    const SP_HANDLE h = SP_CreateSliceParser(name, &FileCallCollector::OnIndex, &col, static_cast<int64_t>(kFar) - 100,
                                             static_cast<int64_t>(bytes.size()) + 100);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> got = col.Frames();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectSameFrame(want[i].frame, want[i].body, got[i], i);
    EXPECT_GE(got.back().entry.nFrameStartPos, kFar);
    ExpectReadBack(h, {got.back()});
    SP_Destroy(h);
    std::remove(name);
}

// ---- Large packs and frames ----

// The I frame (with its parameter sets) and the next picture of h264_aac.ts.
void TwoPictures(std::vector<uint8_t>& first, std::vector<uint8_t>& second) {
    const std::vector<StreamFrame> frames = StreamFrames(Quolex::Testing::ReadTsFixture("h264_aac.ts"), kTypeTS);
    std::vector<const StreamFrame*> video;
    for (const StreamFrame& f : frames)
        if (f.frame.nFrameType == SP_FRAME_TYPE_VIDEO) video.push_back(&f);
    ASSERT_GE(video.size(), 2u);
    first = video[0]->body;
    second = video[1]->body;
}

// An H.264 filler-data unit (nal_unit_type 12) of n bytes: it grows a picture without ending it.
void AddFiller(std::vector<uint8_t>& picture, size_t n) {
    const uint8_t head[] = {0, 0, 0, 1, 0x0C};
    picture.insert(picture.end(), head, head + sizeof(head));
    picture.insert(picture.end(), n, 0xFF);
    picture.push_back(0x80);
}

TEST(MpegFileTest, PackPastOneMiBGivesItsWholeFrame) {
    std::vector<uint8_t> big, next;
    TwoPictures(big, next);
    AddFiller(big, 1500000);
    Quolex::Testing::PsWriter ps;
    ps.Pack().Map({{0x1B, 0xE0, {}}});
    // One pack: the whole key frame in PES packets of at most 0xFF00 bytes.
    for (size_t pos = 0; pos < big.size(); pos += 0xFF00) {
        const size_t n = big.size() - pos < 0xFF00 ? big.size() - pos : 0xFF00;
        ps.Pes(0xE0, 3600, std::vector<uint8_t>(big.begin() + static_cast<long>(pos), big.begin() + static_cast<long>(pos + n)),
               pos == 0, pos == 0);
    }
    ps.Pack().Pes(0xE0, 7200, next).Pack().Pes(0xE0, 10800, next);
    ASSERT_GT(ps.out.size(), size_t{0x100000});
    const std::vector<StreamFrame> want = StreamFrames(ps.out, kTypePS);
    ASSERT_GE(want.size(), 2u);
    ASSERT_EQ(want[0].body, big);

    TempFile file(ps.out);
    FileCallCollector col;
    const SP_HANDLE h = SP_CreateFileParserEx(kTypePS, file.Path().c_str(), &FileCallCollector::OnIndex, &col);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> got = col.Frames();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ExpectSameFrame(want[i].frame, want[i].body, got[i], i);
    EXPECT_EQ(got[0].entry.nFrameStartPos, 0u);
    ExpectReadBack(h, got);
    SP_Destroy(h);
}

TEST(MpegFileTest, FrameOverFiveMiBOfPacketsKeepsWhatFitsAndSaysSo) {
    std::vector<uint8_t> big, next;
    TwoPictures(big, next);
    AddFiller(big, kMaxFrameData + 100000);
    Quolex::Testing::TsWriter ts;
    ts.Pat({{1, 0x1000}});
    ts.Pmt(0x1000, 1, {{0x1B, 0x100}});
    ts.Pes(0x100, Quolex::Testing::BuildPes(0xE0, 3600, big));
    ts.Pes(0x100, Quolex::Testing::BuildPes(0xE0, 7200, next));
    const std::vector<StreamFrame> want = StreamFrames(ts.out, kTypeTS);
    ASSERT_EQ(want.size(), 2u);

    TempFile file(ts.out);
    Quolex::Testing::CapturedLog log;
    FileCallCollector col;
    const SP_HANDLE h = SP_CreateFileParserEx(kTypeTS, file.Path().c_str(), &FileCallCollector::OnIndex, &col);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> got = col.Frames();
    ASSERT_EQ(got.size(), 2u);
    ExpectSameFrame(want[0].frame, want[0].body, got[0], 0);
    EXPECT_EQ(log.LevelOf("FrameLen is more than 5M."), 2);
    // Whole packets up to the limit, from the frame's first packet on.
    EXPECT_LE(got[0].data.size(), kMaxFrameData);
    EXPECT_GT(got[0].data.size(), kMaxFrameData - kTsPacket);
    EXPECT_EQ(got[0].data, FileBytes(ts.out, got[0].entry.nFrameStartPos, got[0].data.size()));
    ExpectReadBack(h, got);
    SP_Destroy(h);
}

// ---- Fuzz findings ----

// Inputs of fuzz/psts_file_fuzz.cpp (byte 0: bit 0 TS rather than PS; the file follows).
struct RegressCase {
    const char* intent;
    const char* file;
};

constexpr RegressCase kRegressions[] = {
    // MPEG-1 and MPEG-2 packs mixed in one frame: each range is demultiplexed again in the
    // layout of its own pack.
    {"packs of both layouts in one frame", "psts-mixed-pack-kinds.bin"},
};

class MpegFileRegressTest : public ::testing::TestWithParam<RegressCase> {};

TEST_P(MpegFileRegressTest, EveryEntryReadsBackAsDelivered) {
    const std::vector<uint8_t> input = Quolex::Testing::ReadTsFixture(GetParam().file, "regress");
    ASSERT_GT(input.size(), 1u);
    TempFile file(std::vector<uint8_t>(input.begin() + 1, input.end()));
    FileCallCollector col;
    const SP_HANDLE h = SP_CreateFileParserEx((input[0] & 1) ? kTypeTS : kTypePS, file.Path().c_str(),
                                              &FileCallCollector::OnIndex, &col);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<FileCall> frames = col.Frames();
    EXPECT_FALSE(frames.empty());
    ExpectReadBack(h, frames);
    SP_Destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Regressions, MpegFileRegressTest, ::testing::ValuesIn(kRegressions), Testing::IntentName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
