// Files that are nothing but a stream format (bare elementary video streams), parsed through the
// exported file functions: the parse thread reads 1 MiB blocks through the format's stream
// parser, so it must give the frames the stream API gives for the same bytes, and every index
// entry must lead back to those bytes in the file.
#include "file/FileParseBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "support/RawStreamTestSupport.h"
#include "support/CaseName.h"
#include "support/FileCallbacks.h"
#include "support/TestFileParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::Bytes;
using Testing::FileCall;
using Testing::FileCallCollector;
using Testing::TempFile;

// A frame as a caller sees it: the public record with its pointers replaced by the body's
// position inside the frame data, and the frame bytes.
struct Frame {
    SP_FRAME_INFO record{};
    int64_t bodyShift = -1;
    Bytes data;
};

// Pointers are compared as the body's place in the frame data only.
Frame Normalise(Frame f) {
    f.record.pFrameData = nullptr;
    f.record.pFrameBody = nullptr;
    f.record.pSignEncDec = nullptr;
    f.record.pB0Data = nullptr;
    f.record.pExtraData = nullptr;
    f.record.pB1Data = nullptr;
    return f;
}

// The record's pointers must still be valid.
Frame Capture(const SP_FRAME_INFO& info) {
    Frame f;
    f.record = info;
    if (info.pFrameData != nullptr) {
        f.data.assign(info.pFrameData, info.pFrameData + info.nFrameDataLen);
        if (info.pFrameBody != nullptr) f.bodyShift = info.pFrameBody - info.pFrameData;
    }
    return Normalise(f);
}

// A callback's record outlives its pointers: the bytes were copied during the call.
Frame Capture(const FileCall& call) {
    Frame f;
    f.record = call.frame;
    f.data = call.data;
    const auto data = reinterpret_cast<uintptr_t>(call.frame.pFrameData);
    const auto body = reinterpret_cast<uintptr_t>(call.frame.pFrameBody);
    if (data != 0 && body != 0) f.bodyShift = static_cast<int64_t>(body - data);
    return Normalise(f);
}

::testing::AssertionResult SameFrame(const Frame& a, const Frame& b) {
    if (a.data != b.data) return ::testing::AssertionFailure() << "frame bytes differ";
    if (a.bodyShift != b.bodyShift)
        return ::testing::AssertionFailure() << "body at " << a.bodyShift << ", expected " << b.bodyShift;
    const auto* x = reinterpret_cast<const uint8_t*>(&a.record);
    const auto* y = reinterpret_cast<const uint8_t*>(&b.record);
    for (size_t i = 0; i < sizeof(a.record); ++i)
        if (x[i] != y[i])
            return ::testing::AssertionFailure() << "record byte " << i << ": " << +x[i] << ", expected " << +y[i];
    return ::testing::AssertionSuccess();
}

// The stream API over the whole file in one block, then flushed.
std::vector<Frame> ThroughStreamApi(uint32_t streamType, const Bytes& bytes) {
    const SP_HANDLE h = streamType == 0 ? SP_CreateStreamParser(0) : SP_CreateStreamParserEx(streamType, 0);
    EXPECT_NE(h, SP_HANDLE{0});
    std::vector<Frame> frames;
    Bytes copy = bytes;
    // The library leaves the record's reserved bytes alone: start each one zeroed.
    auto drain = [&] {
        SP_FRAME_INFO info;
        while (std::memset(&info, 0, sizeof(info)), SP_GetOneFrame(h, &info) == 0) frames.push_back(Capture(info));
    };
    EXPECT_EQ(SP_ParseData(h, copy.data(), static_cast<uint32_t>(copy.size())), 0u);
    drain();
    EXPECT_EQ(SP_FlushBuffer(h), 0u);
    drain();
    SP_Destroy(h);
    return frames;
}

bool Indexed(const Frame& f) { return f.record.nValid == 0 || f.record.nValid == 4 || f.record.nValid == 8; }

// The totals a whole-file parse must report for these frames.
FileInfo ExpectedInfo(const std::vector<Frame>& frames, uint64_t fileLength) {
    FileInfo info{};
    info.nFileLength = static_cast<uint32_t>(fileLength);
    uint32_t rate = 0;
    uint64_t ms = 0;
    for (const Frame& f : frames) {
        info.nMaxFrameSize = std::max(info.nMaxFrameSize, f.record.nFrameDataLen);
        if (f.record.nValid != 0) continue;
        ++info.nFrameCount;
        if (f.record.nFrameType == SP_FRAME_TYPE_AUDIO) ++info.nAudioCount;
        if (f.record.nFrameType != SP_FRAME_TYPE_VIDEO) continue;
        ++info.nVideoCount;
        if (f.record.nFrameSubType == 0) {
            ++info.nKeyFrameCount;
            rate = f.record.nFrameRate;
        }
        if (rate > 0) ms += 1000 / rate;  // 40 ms per frame at 25 fps; nothing before a key frame
    }
    info.nFileDuration = static_cast<uint32_t>(ms / 1000);
    return info;
}

struct FileCase {
    const char* name;
    uint32_t openType;      // 0: probed from the file
    uint32_t expectedType;  // what the file's frames and SP_GetFileStreamType report
    const char* fixture;
    int copies;  // the fixture repeated, so that frames straddle the 1 MiB reads
};

constexpr FileCase kCases[] = {
    {"h264_b_frames", STREAM_TYPE_H264, STREAM_TYPE_H264, "es/h264_cif_b.264", 1},
    {"h264_mbaff", STREAM_TYPE_H264, STREAM_TYPE_H264, "es/h264_tff_mbaff.264", 1},
    {"h264_1080_across_reads", STREAM_TYPE_H264, STREAM_TYPE_H264, "es/h264_1080_ntsc.264", 40},
    {"h264_probed", 0, STREAM_TYPE_H264, "detect/h264.h264", 1},
    {"h265_two_slices", STREAM_TYPE_H265, STREAM_TYPE_H265, "es/h265_360p_cw.265", 1},
    {"h265_1080_across_reads", STREAM_TYPE_H265, STREAM_TYPE_H265, "es/h265_1080.265", 50},
    {"h265_probed", 0, STREAM_TYPE_H265, "detect/h265.h265", 1},
    {"mpeg4_fixed", STREAM_TYPE_MPEG4, STREAM_TYPE_MPEG4, "es/mpeg4_fixed.m4v", 1},
    {"mpeg4_vfr_across_reads", STREAM_TYPE_MPEG4, STREAM_TYPE_MPEG4, "es/mpeg4_vfr.m4v", 70},
    {"mpeg4_old_number", STREAM_TYPE_MPEG4_OLD, STREAM_TYPE_MPEG4_OLD, "es/mpeg4_fixed.m4v", 1},
    {"mpeg2_25", STREAM_TYPE_MPEG2, STREAM_TYPE_MPEG2, "es/mpeg2_25.m2v", 1},
    {"mpeg2_ntsc_across_reads", STREAM_TYPE_MPEG2, STREAM_TYPE_MPEG2, "es/mpeg2_ntsc.m2v", 120},
};

class StreamBasedFile : public ::testing::TestWithParam<FileCase> {
protected:
    void TearDown() override {
        if (m_handle != 0) SP_Destroy(m_handle);
    }
    SP_HANDLE m_handle = 0;
};

TEST_P(StreamBasedFile, GivesTheStreamApiFramesWithEntriesThatLeadBackToTheirBytes) {
    const FileCase& c = GetParam();
    const Bytes once = Testing::ReadTestData(c.fixture);
    ASSERT_FALSE(once.empty());
    Bytes bytes;
    for (int i = 0; i < c.copies; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
    const std::vector<Frame> all = ThroughStreamApi(c.expectedType, bytes);
    std::vector<Frame> expected;
    for (const Frame& f : all)
        if (Indexed(f)) expected.push_back(f);
    ASSERT_GT(expected.size(), 1u);

    TempFile file(bytes);
    FileCallCollector calls;
    m_handle = SP_CreateFileParserEx1(c.openType, file.Path().c_str(), &FileCallCollector::OnIndex,
                                      &FileCallCollector::OnInfo, &calls);
    ASSERT_NE(m_handle, SP_HANDLE{0});
    ASSERT_TRUE(calls.WaitForEnd());
    uint32_t type = 0;
    EXPECT_EQ(SP_GetFileStreamType(m_handle, &type), 0u);
    EXPECT_EQ(type, c.expectedType);

    // Frames in order, each with its entry; the end notice once, last.
    const std::vector<FileCall> got = calls.Frames();
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(calls.ends, 1);
    EXPECT_TRUE(calls.calls.back().end);
    EXPECT_EQ(calls.calls.back().progress, 100u);
    uint32_t lastProgress = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const FileCall& call = got[i];
        EXPECT_TRUE(SameFrame(Capture(call), expected[i]));
        EXPECT_EQ(call.data, expected[i].data);
        EXPECT_LT(call.progress, 100u);
        EXPECT_GE(call.progress, lastProgress);
        lastProgress = call.progress;
        const indexInfo& e = call.entry;
        EXPECT_EQ(e.nIndexNumber, i);
        ASSERT_LE(e.nFrameStartPos, bytes.size());
        ASSERT_LE(call.data.size(), bytes.size() - e.nFrameStartPos);
        EXPECT_TRUE(std::equal(call.data.begin(), call.data.end(), bytes.begin() + e.nFrameStartPos));
        EXPECT_EQ(static_cast<int64_t>(e.nStreamStartPos - e.nFrameStartPos), expected[i].bodyShift);

        // Read back by entry: the file's bytes, the body at the same place, the same record.
        indexInfo asked{};
        asked.nIndexNumber = i;
        SP_FRAME_INFO back;
        std::memset(&back, 0, sizeof(back));
        ASSERT_EQ(SP_GetFrameByIndex(m_handle, &asked, &back), 0u);
        EXPECT_EQ(asked.nFrameStartPos, e.nFrameStartPos);
        EXPECT_EQ(asked.nStreamStartPos, e.nStreamStartPos);
        EXPECT_TRUE(SameFrame(Capture(back), expected[i]));
    }

    // Totals, counted over every frame the stream API gives (damaged ones only in the largest).
    const FileInfo want = ExpectedInfo(all, bytes.size());
    EXPECT_EQ(calls.summaries, 1);
    EXPECT_EQ(std::memcmp(&calls.info, &want, sizeof(want)), 0)
        << "length " << calls.info.nFileLength << " duration " << calls.info.nFileDuration << "/"
        << want.nFileDuration << " frames " << calls.info.nFrameCount << "/" << want.nFrameCount << " video "
        << calls.info.nVideoCount << " key " << calls.info.nKeyFrameCount << "/" << want.nKeyFrameCount
        << " largest " << calls.info.nMaxFrameSize << "/" << want.nMaxFrameSize;

    // Class masks: exactly the entries of each picture type, in index order.
    constexpr std::pair<uint32_t, uint32_t> kMasks[] = {
        {SP_INDEX_MASK_I, 0}, {SP_INDEX_MASK_P, 1}, {SP_INDEX_MASK_B, 2}};
    for (const auto& [mask, subType] : kMasks) {
        std::vector<uint64_t> want;
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i].record.nFrameType == SP_FRAME_TYPE_VIDEO && expected[i].record.nFrameSubType == subType)
                want.push_back(i);
        uint32_t count = 0;
        EXPECT_EQ(SP_GetIndexCount(m_handle, mask, &count), 0u);
        EXPECT_EQ(count, want.size()) << "mask " << mask;
        std::vector<indexInfo> entries(expected.size() + 1);
        EXPECT_EQ(SP_GetAllIndex(m_handle, mask, entries.data(), nullptr, static_cast<uint32_t>(entries.size()),
                                 &count),
                  0u);
        std::vector<uint64_t> numbers;
        for (uint32_t k = 0; k < count; ++k) numbers.push_back(entries[k].nIndexNumber);
        EXPECT_EQ(numbers, want) << "mask " << mask;
    }
    uint32_t all_count = 0;
    EXPECT_EQ(SP_GetIndexCount(m_handle, SP_INDEX_MASK_ALL, &all_count), 0u);
    EXPECT_EQ(all_count, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamBasedFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return Testing::CaseName(info.param.name); });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
