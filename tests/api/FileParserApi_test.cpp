// The exported file-parser functions over the test file formats (tests/support/TestFileParser).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "StreamParser.h"
#include "file/FileAnalyzer.h"
#include "support/CaseName.h"
#include "support/FileCallbacks.h"
#include "support/TestFileParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::MakeRichFrame;
using Testing::RichFrame;
using Testing::TempFile;

using Call = Testing::FileCall;
using Collector = Testing::FileCallCollector;

// Concatenates the parts in order; file contents and expected offsets are built from it.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The payload byte depends on subType, so frames of different kinds also differ in their bytes.
RichFrame Video(uint8_t subType, size_t payload = 20, uint8_t rate = 25) {
    RichFrame f;
    f.frameType = 1;
    f.subType = subType;
    f.frameRate = rate;
    f.payload.assign(payload, static_cast<uint8_t>(0x30 + subType));
    return f;
}

RichFrame Other(uint8_t type, size_t payload = 10) {
    RichFrame f;
    f.frameType = type;
    f.subType = 0;
    f.payload.assign(payload, 0x77);
    return f;
}

// The test factory is installed once per suite. Handles registered through Keep are destroyed in
// TearDown; a zero handle is never registered.
class FileParserApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Testing::InstallTestFileParserFactory(); }
    void TearDown() override {
        for (SP_HANDLE h : m_handles) SP_Destroy(h);
    }
    SP_HANDLE Keep(SP_HANDLE h) {
        if (h != 0) m_handles.push_back(h);
        return h;
    }
    std::vector<SP_HANDLE> m_handles;
};

// Two P frames before the first key frame, a key frame at 25 fps, 60 more P/B frames, audio,
// data, a damaged frame (validity 2: neither indexed nor handed on) and one of validity 4.
struct Sample {
    // One encoded frame per element, with indexed marking whether an index callback is expected
    // for it. bytes is the whole file.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> indexed;
    std::vector<uint8_t> bytes;
};

// 67 frames in all, 66 of them indexed. Of the 60 middle frames, i % 3 == 2 gives 20 of subtype 2
// and 40 of subtype 1.
Sample MakeSample() {
    Sample s;
    auto add = [&](const RichFrame& f, bool indexed = true) {
        s.frames.push_back(MakeRichFrame(f));
        s.indexed.push_back(indexed);
    };
    add(Video(1));
    add(Video(1));
    add(Video(0, 300));
    for (int i = 0; i < 60; ++i) add(Video(i % 3 == 2 ? 2 : 1, 40 + i));
    add(Other(2));
    add(Other(3));
    RichFrame damaged = Video(1, 5000);
    damaged.valid = 2;
    add(damaged, false);
    RichFrame tolerated = Video(1);
    tolerated.valid = 4;
    add(tolerated);
    s.bytes = Join(s.frames);
    return s;
}

TEST_F(FileParserApi, CallbackSequenceAndSummary) {
    const Sample sample = MakeSample();
    TempFile file(sample.bytes);
    Collector col;
    const SP_HANDLE h = Keep(SP_CreateFileParserEx1(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex,
                                                    &Collector::OnInfo, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    std::lock_guard<std::mutex> lock(col.mutex);
    ASSERT_FALSE(col.calls.empty());
    EXPECT_EQ(col.ends, 1);
    const Call& last = col.calls.back();
    EXPECT_TRUE(last.end);
    EXPECT_EQ(last.progress, 100u);
    EXPECT_TRUE(last.afterSummary);

    size_t frameIndex = 0;
    uint64_t offset = 0;
    uint64_t number = 0;
    // Every call but the last carries one indexed frame; the last one is the end notice after the
    // summary.
    for (size_t i = 0; i + 1 < col.calls.size(); ++i) {
        const Call& call = col.calls[i];
        ASSERT_FALSE(call.end);
        EXPECT_EQ(call.parser, last.parser);
        EXPECT_LT(call.progress, 100u);
        while (!sample.indexed[frameIndex]) offset += sample.frames[frameIndex++].size();
        EXPECT_EQ(call.data, sample.frames[frameIndex]);
        EXPECT_EQ(call.entry.nFrameStartPos, offset);
        // In this format the stream part begins 7 bytes into the frame, matching pFrameBody at
        // pFrameData + 7 below.
        EXPECT_EQ(call.entry.nStreamStartPos, offset + 7);
        EXPECT_EQ(call.entry.nIndexNumber, number++);
        offset += sample.frames[frameIndex++].size();
    }
    EXPECT_EQ(number, 66u);

    EXPECT_EQ(col.summaries, 1);
    EXPECT_EQ(col.info.nFileLength, sample.bytes.size());
    // 66 indexed minus the validity-4 frame gives 65.
    EXPECT_EQ(col.info.nFrameCount, 65u);     // the validity-4 frame is indexed but not counted
    // 63 = the two leading P frames, the key frame and the 60 that follow.
    EXPECT_EQ(col.info.nVideoCount, 63u);
    EXPECT_EQ(col.info.nAudioCount, 1u);
    EXPECT_EQ(col.info.nKeyFrameCount, 1u);
    // 61 x 40 ms = 2440 ms, reported as 2.
    EXPECT_EQ(col.info.nFileDuration, 2u);    // 61 frames x 40 ms from the key frame on
    EXPECT_EQ(col.info.nMaxFrameSize, 7u + 7u + 5000u);  // the damaged frame counts here
    EXPECT_EQ(col.info.nCreateTime, 0u);

    // Once the end notice is in, progress stays at 100, the last error is 0 and the type is the
    // one passed at creation.
    uint32_t progress = 0;
    EXPECT_EQ(SP_GetProcess(h, &progress), 0u);
    EXPECT_EQ(progress, 100u);
    EXPECT_EQ(SP_GetLastError(h), 0u);
    uint32_t type = 0;
    EXPECT_EQ(SP_GetFileStreamType(h, &type), 0u);
    EXPECT_EQ(type, Testing::kRichFileType);
}

TEST_F(FileParserApi, IndexQueriesAndReadBack) {
    const Sample sample = MakeSample();
    TempFile file(sample.bytes);
    Collector col;
    const SP_HANDLE h =
        Keep(SP_CreateFileParserEx(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<Call> frames = col.Frames();

    const struct {
        uint32_t mask;
        uint32_t count;
    } kMasks[] = {{0x01, 1}, {0x02, 43}, {0x04, 20}, {0x08, 1}, {0x10, 1}, {0xFFFFFFFF, 66}};
    for (const auto& c : kMasks) {
        uint32_t count = 0;
        EXPECT_EQ(SP_GetIndexCount(h, c.mask, &count), 0u);
        EXPECT_EQ(count, c.count) << c.mask;
    }

    std::vector<indexInfo> entries(100);
    uint32_t count = 0;
    ASSERT_EQ(SP_GetAllIndex(h, 0xFFFFFFFF, entries.data(), nullptr, 100, &count), 0u);
    ASSERT_EQ(count, frames.size());
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::memcmp(&entries[i], &frames[i].entry, sizeof(indexInfo)), 0) << i;
        indexInfo one{};
        ASSERT_EQ(SP_GetOneIndex(h, static_cast<uint32_t>(i), &one, reinterpret_cast<void*>(0x1)), 0u);
        EXPECT_EQ(std::memcmp(&one, &entries[i], sizeof(indexInfo)), 0);

        indexInfo asked{};
        // Only the number is filled in; SP_GetFrameByIndex writes the start position back into the
        // same entry.
        asked.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        ASSERT_EQ(SP_GetFrameByIndex(h, &asked, &frame), 0u);
        EXPECT_EQ(asked.nFrameStartPos, entries[i].nFrameStartPos);
        ASSERT_EQ(frame.nFrameDataLen, frames[i].data.size());
        EXPECT_EQ(std::vector<uint8_t>(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen), frames[i].data);
        EXPECT_EQ(frame.pFrameBody, frame.pFrameData + 7);
        EXPECT_EQ(frame.nFrameSubType, frames[i].frame.nFrameSubType);
    }
    std::vector<indexInfo> audio(4);
    ASSERT_EQ(SP_GetAllIndex(h, 0x08, audio.data(), nullptr, 4, &count), 0u);
    ASSERT_EQ(count, 1u);
    // The 63 video frames before it take numbers 0 to 62, so the audio entry is 63.
    EXPECT_EQ(audio[0].nIndexNumber, 63u);

    indexInfo entry{};
    SP_FRAME_INFO frame{};
    // One past the last entry (65) is out of range, giving 17. A null entry, frame or out pointer
    // gives 6.
    entry.nIndexNumber = 66;
    EXPECT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 17u);
    EXPECT_EQ(SP_GetOneIndex(h, 66, &entry, nullptr), 17u);
    EXPECT_EQ(SP_GetFrameByIndex(h, nullptr, &frame), 6u);
    EXPECT_EQ(SP_GetFrameByIndex(h, &entry, nullptr), 6u);
    EXPECT_EQ(SP_GetIndexCount(h, 1, nullptr), 6u);
    EXPECT_EQ(SP_GetOneIndex(h, 0, nullptr, nullptr), 6u);
}

TEST_F(FileParserApi, ShortReadBackIsAnError) {
    const Sample sample = MakeSample();
    TempFile file(sample.bytes);
    Collector col;
    const SP_HANDLE h =
        Keep(SP_CreateFileParserEx(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    // The file loses its second half after the parse.
    file.Rewrite(std::vector<uint8_t>(sample.bytes.begin(), sample.bytes.begin() + sample.bytes.size() / 2));
    indexInfo entry{};
    entry.nIndexNumber = 65;
    SP_FRAME_INFO frame{};
    // Entry 65, the last frame, now lies past the file's end: error 10 and a null data pointer.
    EXPECT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 10u);
    EXPECT_EQ(frame.pFrameData, nullptr);
    EXPECT_EQ(SP_GetOneIndex(h, 65, &entry, nullptr), 10u);
    entry.nIndexNumber = 0;
    EXPECT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u);
}

TEST_F(FileParserApi, GarbageBetweenFramesGetsNoEntry) {
    const std::vector<uint8_t> a = MakeRichFrame(Video(0));
    const std::vector<uint8_t> b = MakeRichFrame(Video(1));
    // Eight bytes that do not form a frame. They occur once before a, twice between a and b, and
    // once at the end.
    const std::vector<uint8_t> garbage = {0x11, 0x00, 0x00, 0x22, 0x00, 0x01, 0x33, 0xFF};
    TempFile file(Join({garbage, a, garbage, garbage, b, garbage}));
    Collector col;
    const SP_HANDLE h =
        Keep(SP_CreateFileParserEx(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<Call> frames = col.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].entry.nFrameStartPos, garbage.size());
    // b starts after three garbage runs and a: 3 x 8 + a.size().
    EXPECT_EQ(frames[1].entry.nFrameStartPos, 3 * garbage.size() + a.size());
    EXPECT_EQ(frames[1].data, b);
}

TEST_F(FileParserApi, DecryptedFramesAreMarkedPlainInTheirHeader) {
    RichFrame kind1 = Video(0);
    kind1.encryptKind = 1;
    kind1.flagPos = 3;  // byte 4 becomes 255
    RichFrame kind8 = Video(1);
    kind8.encryptKind = 8;
    kind8.flagPos = 2;  // byte 4 becomes 0
    RichFrame outside = Video(1);
    outside.encryptKind = 1;
    outside.flagPos = 250;  // past the frame: nothing written
    const std::vector<uint8_t> bytes = Join({MakeRichFrame(kind1), MakeRichFrame(kind8), MakeRichFrame(outside)});
    TempFile file(bytes);
    Collector col;
    const SP_HANDLE h =
        Keep(SP_CreateFileParserEx(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    const std::vector<Call> frames = col.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // The first two values are those the frame header gets on delivery. The third frame's flag
    // position lies outside it, so its byte stays as written: 0xA5.
    const uint8_t kExpectedByte4[] = {0xFF, 0x00, 0xA5};
    for (size_t i = 0; i < 3; ++i) {
        // Delivered frames are marked unencrypted, whatever their encryptKind.
        EXPECT_EQ(frames[i].frame.nEncryptType, 0u);
        EXPECT_EQ(frames[i].frame.nEncryptLen, 0u);
        EXPECT_EQ(frames[i].data[4], kExpectedByte4[i]) << i;
    }
    // Read back, the bytes are those of the file.
    indexInfo entry{};
    SP_FRAME_INFO frame{};
    // A zeroed entry asks for frame 0, the kind-1 frame. Its file byte is 0xA5, not the 0xFF
    // handed to the callback.
    ASSERT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u);
    EXPECT_EQ(frame.pFrameData[4], 0xA5);
}

// firstFrame and frames give the expected result: the first frame delivered and how many.
struct SliceCase {
    const char* intent;
    int64_t start;  // in frames of the sample (each 40 bytes); -1 = negative
    int64_t count;  // in bytes; -1 = negative
    size_t firstFrame;
    size_t frames;
};
void PrintTo(const SliceCase& c, std::ostream* os) { *os << Testing::CaseName(c.intent); }

// Each frame is 40 bytes. "count past the end" starts at frame 7, leaving frames 7 to 9. "a cut
// frame" covers 100 bytes: frames 0 and 1 whole, and 20 bytes of frame 2, which is dropped.
const SliceCase kSliceCases[] = {
    {"negative start parses the whole file", -1, 100, 0, 10},
    {"negative count parses the whole file", 2, -1, 0, 10},
    {"zero count parses nothing", 2, 0, 0, 0},
    {"three frames from the third", 2, 3 * 40, 2, 3},
    {"count past the end stops at the end", 7, 1 << 20, 7, 3},
    {"a cut frame is not delivered", 0, 2 * 40 + 20, 0, 2},
};

class FileSlice : public ::testing::TestWithParam<SliceCase> {
protected:
    static void SetUpTestSuite() { Testing::InstallTestFileParserFactory(); }
};

TEST_P(FileSlice, ParsesTheSliceWithAbsoluteOffsets) {
    const SliceCase& c = GetParam();
    std::vector<std::vector<uint8_t>> parts;
    for (int i = 0; i < 10; ++i) parts.push_back(MakeRichFrame(Video(1, 26)));  // 40 bytes each
    ASSERT_EQ(parts[0].size(), 40u);
    TempFile file(Join(parts));
    Collector col;
    {
        CFileAnalyzer front;
        // The start is turned into a byte offset; a negative start is passed as -1.
        front.SetSlice(c.start < 0 ? -1 : c.start * 40, c.count);
        ASSERT_EQ(front.Open(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &Collector::OnInfo,
                             &col),
                  0u);
        ASSERT_TRUE(col.WaitForEnd());
    }
    const std::vector<Call> frames = col.Frames();
    ASSERT_EQ(frames.size(), c.frames);
    // Offsets stay absolute in the file, not relative to the slice start.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].entry.nFrameStartPos, (c.firstFrame + i) * 40);
    EXPECT_EQ(col.ends, 1);
    EXPECT_EQ(col.calls.back().progress, 100u);
    EXPECT_EQ(col.summaries, c.start < 0 || c.count < 0 ? 1 : 0);  // slices send no summary
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSlice, ::testing::ValuesIn(kSliceCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST_F(FileParserApi, HandleThenKeyThenParse) {
    TempFile file(MakeRichFrame(Video(0)));
    // A handle is created without a parser; the parse begins only with SP_FileParser.
    const SP_HANDLE h = Keep(SP_CreateFileHandle(Testing::kKeyFileType, file.Path().c_str()));
    ASSERT_NE(h, 0u);
    uint32_t progress = 0;
    EXPECT_EQ(SP_GetProcess(h, &progress), 0u);  // no parser yet: reported finished
    EXPECT_EQ(progress, 100u);
    uint32_t count = 0;
    // Index queries with no parser fail with 6, which is also recorded as the last error.
    EXPECT_EQ(SP_GetIndexCount(h, 0xFFFFFFFF, &count), 6u);
    EXPECT_EQ(SP_GetLastError(h), 6u);
    const unsigned char key[] = "0123456789abcdef";
    // Kind 1 with 16 bytes is accepted. Kind 3 with 5 bytes and kind 8 with a null pointer are
    // both rejected with 6.
    EXPECT_EQ(SP_FileEncryptKey(h, 1, key, 16), 0u);
    EXPECT_EQ(SP_FileEncryptKey(h, 3, reinterpret_cast<const unsigned char*>("other"), 5), 6u);
    EXPECT_EQ(SP_FileEncryptKey(h, 8, nullptr, 5), 6u);
    Collector col;
    ASSERT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 0u);
    const Testing::KeyRecord record = Testing::LastFileKey();
    EXPECT_EQ(record.kind, 8u);  // the last kind given stays, with the last accepted bytes
    EXPECT_EQ(record.bytes, "0123456789abcdef");
    ASSERT_TRUE(col.WaitForEnd());
    EXPECT_EQ(col.Frames().size(), 1u);
    // A second SP_FileParser on the same handle returns 4.
    EXPECT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 4u);  // a parser runs once
}

TEST_F(FileParserApi, KeyOfKind3IsKeptAsKind) {
    TempFile file(MakeRichFrame(Video(0)));
    const SP_HANDLE h = Keep(SP_CreateFileHandle(Testing::kKeyFileType, file.Path().c_str()));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SP_FileEncryptKey(h, 1, reinterpret_cast<const unsigned char*>("abc"), 3), 0u);
    // Rejected, yet the recorded kind becomes 3 while the bytes stay "abc", as in the test above.
    EXPECT_EQ(SP_FileEncryptKey(h, 3, reinterpret_cast<const unsigned char*>("xyz"), 3), 6u);
    Collector col;
    ASSERT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 0u);
    const Testing::KeyRecord record = Testing::LastFileKey();
    EXPECT_EQ(record.kind, 3u);
    EXPECT_EQ(record.bytes, "abc");
    ASSERT_TRUE(col.WaitForEnd());
}

TEST_F(FileParserApi, CreationFailuresLeaveNoSlot) {
    // Creating and destroying a stream parser shows which slot is free first. Each failed creation
    // below must leave that slot free.
    const SP_HANDLE probe = SP_CreateStreamParser(0);
    ASSERT_NE(probe, 0u);
    ASSERT_EQ(SP_Destroy(probe), 0u);
    TempFile tiny({0x00, 0x01});
    Collector col;
    EXPECT_EQ(SP_CreateFileParser("/nonexistent/file.bin", &Collector::OnIndex, &col), 0u);
    EXPECT_EQ(SP_CreateFileParserEx(Testing::kRichFileType, "/nonexistent/file.bin", &Collector::OnIndex, &col), 0u);
    EXPECT_EQ(SP_CreateFileHandle(Testing::kRichFileType, "/nonexistent/file.bin"), 0u);
    // Two bytes are too few to detect a type.
    EXPECT_EQ(SP_CreateFileParser(tiny.Path().c_str(), &Collector::OnIndex, &col), 0u);  // type not found
    EXPECT_EQ(SP_CreateFileParserEx(77, tiny.Path().c_str(), &Collector::OnIndex, &col), 0u);  // no file parser
    // A null path.
    EXPECT_EQ(SP_CreateSliceParser(nullptr, &Collector::OnIndex, &col, 0, 10), 0u);
    const SP_HANDLE again = SP_CreateStreamParser(0);
    EXPECT_EQ(again, probe);  // every failed creation gave its slot back
    SP_Destroy(again);
    EXPECT_EQ(col.calls.size(), 0u);
}

TEST_F(FileParserApi, FileTooShortToDetect) {
    // Type 0 asks for detection, which fails on two bytes, yet the handle is still created.
    TempFile tiny({0x00, 0x01});
    const SP_HANDLE h = Keep(SP_CreateFileHandle(0, tiny.Path().c_str()));
    ASSERT_NE(h, 0u);
    uint32_t type = 99;
    EXPECT_EQ(SP_GetFileStreamType(h, &type), 0u);
    EXPECT_EQ(type, 0u);
    // Detection failure is recorded as error 15, and the type reads as 0.
    EXPECT_EQ(SP_GetLastError(h), 15u);
    Collector col;
    // A parse on an undetected type returns 2, which becomes the new last error; progress still
    // reads 100.
    EXPECT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 2u);
    EXPECT_EQ(SP_GetLastError(h), 2u);
    uint32_t progress = 0;
    EXPECT_EQ(SP_GetProcess(h, &progress), 0u);
    EXPECT_EQ(progress, 100u);
}

TEST_F(FileParserApi, HandleKindsAndNullArguments) {
    TempFile file(MakeRichFrame(Video(0)));
    const SP_HANDLE fileHandle = Keep(SP_CreateFileHandle(Testing::kRichFileType, file.Path().c_str()));
    const SP_HANDLE streamHandle = Keep(SP_CreateStreamParser(0));
    ASSERT_NE(fileHandle, 0u);
    uint32_t value = 7;
    // File-only calls on a stream handle, and stream calls on a file handle, return 1.
    EXPECT_EQ(SP_GetProcess(streamHandle, &value), 1u);
    unsigned char byte = 0;
    EXPECT_EQ(SP_ParseData(fileHandle, &byte, 1), 1u);
    value = 7;
    EXPECT_EQ(SP_GetFileStreamType(streamHandle, &value), 1u);
    // Even on the wrong handle kind the out value is set to 0.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(SP_GetFileStreamType(fileHandle, nullptr), 6u);
    EXPECT_EQ(SP_GetProcess(fileHandle, nullptr), 6u);
    EXPECT_EQ(SP_GetFileStreamType(fileHandle, &value), 0u);
    EXPECT_EQ(value, Testing::kRichFileType);
    EXPECT_EQ(SP_GetLastError(fileHandle), 0u);
}

TEST_F(FileParserApi, DestroyWhileParsingJoinsTheThread) {
    // The gate holds the blocking parser inside its parse until Open. The handle is not passed to
    // Keep because it is destroyed here.
    Testing::ParseGate::Instance().Reset();
    TempFile file(Testing::MakeTestFrame(std::vector<uint8_t>(30, 1)));
    Collector col;
    const SP_HANDLE h = SP_CreateFileParserEx(Testing::kBlockingType, file.Path().c_str(), &Collector::OnIndex, &col);
    ASSERT_NE(h, 0u);
    Testing::ParseGate::Instance().WaitUntilEntered();
    // The gate opens 50 ms after the parser is inside, while SP_Destroy is already waiting for the
    // thread.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Testing::ParseGate::Instance().Open();
    });
    EXPECT_EQ(SP_Destroy(h), 0u);  // returns once the thread ended and the parser is gone
    EXPECT_EQ(Testing::ParseGate::Instance().destroyed.load(), 1);
    opener.join();
    EXPECT_EQ(col.ends, 1);  // the end notice also comes for a stopped parse
    // The handle is gone after the first destroy, so destroying it again returns 1.
    EXPECT_EQ(SP_Destroy(h), 1u);
}

TEST_F(FileParserApi, ParserThatThrowsEndsWithMemoryError) {
    TempFile file(Testing::MakeTestFrame(std::vector<uint8_t>(30, 1)));
    Collector col;
    const SP_HANDLE h =
        Keep(SP_CreateFileParserEx(Testing::kThrowingType, file.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    // The thread records its result right after the end notice.
    uint32_t error = 0;
    // Polls for up to 500 x 10 ms, five seconds in all, since the error is recorded after the end
    // notice arrives.
    for (int i = 0; i < 500 && (error = SP_GetLastError(h)) != 13u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(error, 13u);
}

// Index queries from the caller's thread while the parse thread adds entries.
TEST(FileParserConcurrency, IndexQueriesWhileParsing) {
    Testing::InstallTestFileParserFactory();
    std::vector<std::vector<uint8_t>> parts;
    // 40000 frames: every 25th is a key frame (1600 of them), with payloads of 60 to 109 bytes.
    for (int i = 0; i < 40000; ++i) parts.push_back(MakeRichFrame(Video(i % 25 == 0 ? 0 : 1, 60 + i % 50)));
    TempFile file(Join(parts));
    Collector col;
    const SP_HANDLE h =
        SP_CreateFileParserEx(Testing::kRichFileType, file.Path().c_str(), &Collector::OnIndex, &col);
    ASSERT_NE(h, 0u);
    uint32_t lastCount = 0;
    uint32_t lastProgress = 0;
    std::vector<indexInfo> entries(64);
    for (;;) {
        // ended is read before the queries, so one full round of queries runs after the end was
        // seen, and then the loop stops.
        bool ended;
        {
            std::lock_guard<std::mutex> lock(col.mutex);
            ended = col.ends > 0;
        }
        uint32_t count = 0;
        ASSERT_EQ(SP_GetIndexCount(h, 0xFFFFFFFF, &count), 0u);
        // The entry count and progress must never fall while the parse thread adds entries.
        EXPECT_GE(count, lastCount);
        lastCount = count;
        uint32_t progress = 0;
        ASSERT_EQ(SP_GetProcess(h, &progress), 0u);
        EXPECT_GE(progress, lastProgress);
        lastProgress = progress;
        uint32_t copied = 0;
        // Room for 64 of up to 1600 key-frame entries; the call must still succeed.
        ASSERT_EQ(SP_GetAllIndex(h, 0x01, entries.data(), nullptr, 64, &copied), 0u);
        if (count > 0) {
            indexInfo entry{};
            // The newest entry must already be readable while entries keep being added.
            entry.nIndexNumber = count - 1;
            SP_FRAME_INFO frame{};
            EXPECT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u);
        }
        if (ended) break;
        std::this_thread::yield();
    }
    uint32_t count = 0;
    EXPECT_EQ(SP_GetIndexCount(h, 0xFFFFFFFF, &count), 0u);
    // After the end every frame is indexed.
    EXPECT_EQ(count, 40000u);
    EXPECT_EQ(SP_Destroy(h), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
