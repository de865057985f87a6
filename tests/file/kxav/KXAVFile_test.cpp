// KXAV files through the exported file functions: frames written by the test KXAV writer.
#include "file/kxav/KXAVFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "StreamParser.h"
#include "support/KXAVWriter.h"
#include "support/TestFileParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::Bytes;
using Testing::Cat;
using Testing::KXAVWriter;
using Testing::PatternBody;
using Testing::TempFile;

const Bytes kAesKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const Bytes kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

Testing::Kind8Key Kind8() {
    Testing::Kind8Key key;
    key.keyId = Bytes(16, 0);
    key.keyId[0] = 0xA0;
    key.keyId[15] = 7;
    key.key = Bytes(32, 0x37);
    return key;
}

struct Seen {
    bool end = false;
    uint32_t progress = 0;
    uint32_t type = 0, subType = 0, encryptType = 0;
    Bytes data, body;
    indexInfo entry{};
};

struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    int ends = 0;
    FileInfo info{};

    static uint32_t OnIndex(void*, SP_FRAME_INFO* frame, indexInfo* entry, uint32_t progress, void* user) {
        auto* self = static_cast<Collector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        Seen s;
        s.end = frame == nullptr;
        s.progress = progress;
        if (frame != nullptr) {
            s.type = frame->nFrameType;
            s.subType = frame->nFrameSubType;
            s.encryptType = frame->nEncryptType;
            s.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
            s.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
            s.entry = *entry;
        } else {
            ++self->ends;
        }
        self->seen.push_back(std::move(s));
        self->changed.notify_all();
        return 0;
    }
    static uint32_t OnInfo(void*, FileInfo* info, void* user) {
        static_cast<Collector*>(user)->info = *info;
        return 0;
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return ends > 0; });
    }
    std::vector<Seen> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Seen> frames;
        for (const Seen& s : seen)
            if (!s.end) frames.push_back(s);
        return frames;
    }
};

class KXAVFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (SP_HANDLE h : m_handles) SP_Destroy(h);
    }
    SP_HANDLE Keep(SP_HANDLE h) {
        if (h != 0) m_handles.push_back(h);
        return h;
    }
    // Reads entry n back; empty on failure.
    static Bytes ReadBack(SP_HANDLE h, uint64_t n, SP_FRAME_INFO& frame, uint32_t expectedResult = 0) {
        indexInfo entry{};
        entry.nIndexNumber = n;
        std::memset(&frame, 0, sizeof(frame));
        EXPECT_EQ(SP_GetFrameByIndex(h, &entry, &frame), expectedResult);
        if (frame.pFrameData == nullptr) return {};
        return Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen);
    }
    std::vector<SP_HANDLE> m_handles;
};

// A plain file: I P P audio B data I P, probed from its first bytes.
TEST_F(KXAVFileTest, ParsesIndexesAndReadsBack) {
    std::vector<Bytes> frames = {
        KXAVWriter(0xFD).Seq(1).Body(PatternBody(3000, 1)).Build(),
        KXAVWriter(0xFC).Seq(2).Body(PatternBody(500, 2)).Build(),
        KXAVWriter(0xFC).Seq(3).Body(PatternBody(700, 3)).Build(),
        KXAVWriter(0xF0).Body(PatternBody(160, 4)).Build(),
        KXAVWriter(0xFE).Seq(4).Body(PatternBody(300, 5)).Build(),
        KXAVWriter(0xF1, 1).Body(PatternBody(40, 6)).Build(),
        KXAVWriter(0xFD).Seq(5).Body(PatternBody(2500, 7)).Build(),
        KXAVWriter(0xFC).Seq(6).Body(PatternBody(400, 8)).Build(),
    };
    Bytes file;
    for (const Bytes& f : frames) file.insert(file.end(), f.begin(), f.end());
    TempFile path(file);
    Collector col;
    const SP_HANDLE h = Keep(SP_CreateFileParserEx1(0, path.Path().c_str(), &Collector::OnIndex, &Collector::OnInfo, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.Wait());
    uint32_t type = 0;
    EXPECT_EQ(SP_GetFileStreamType(h, &type), 0u);
    EXPECT_EQ(type, 8u);
    const std::vector<Seen> seen = col.Frames();
    ASSERT_EQ(seen.size(), frames.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].data, frames[i]) << i;
        EXPECT_EQ(seen[i].entry.nFrameStartPos, offset);
        EXPECT_LT(seen[i].progress, 100u);
        SP_FRAME_INFO frame;
        EXPECT_EQ(ReadBack(h, i, frame), frames[i]) << i;
        EXPECT_EQ(Bytes(frame.pFrameBody, frame.pFrameBody + frame.nFrameBodyLen), seen[i].body) << i;
        offset += frames[i].size();
    }
    EXPECT_EQ(col.seen.back().end, true);
    EXPECT_EQ(col.info.nFrameCount, 8u);
    EXPECT_EQ(col.info.nVideoCount, 6u);
    EXPECT_EQ(col.info.nAudioCount, 1u);
    EXPECT_EQ(col.info.nKeyFrameCount, 2u);
    EXPECT_EQ(col.info.nMaxFrameSize, frames[0].size());
    EXPECT_EQ(col.info.nFileLength, file.size());

    const struct {
        uint32_t mask, count;
    } kMasks[] = {{0x01, 2}, {0x02, 3}, {0x04, 1}, {0x08, 1}, {0x10, 1}, {0x09, 3}, {0xFFFFFFFF, 8}};
    for (const auto& c : kMasks) {
        uint32_t count = 0;
        EXPECT_EQ(SP_GetIndexCount(h, c.mask, &count), 0u);
        EXPECT_EQ(count, c.count) << c.mask;
    }
}

TEST_F(KXAVFileTest, Kind1FramesWithAndWithoutTheKey) {
    const Bytes clear = PatternBody(96, 9);
    const Bytes frameBytes = KXAVWriter(0xFD).Seq(1).EncryptKind1(kAesKey).Body(clear).Build();
    TempFile path(Cat({frameBytes, KXAVWriter(0xFC).Seq(2).Body(PatternBody(50, 1)).Build()}));
    for (bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "with key" : "without key");
        const SP_HANDLE h = Keep(SP_CreateFileHandle(8, path.Path().c_str()));
        ASSERT_NE(h, 0u);
        if (withKey) {
            ASSERT_EQ(SP_FileEncryptKey(h, 1, kAesKey.data(), 16), 0u);
        }
        Collector col;
        ASSERT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 0u);
        ASSERT_TRUE(col.Wait());
        const std::vector<Seen> seen = col.Frames();
        ASSERT_EQ(seen.size(), 2u);
        SP_FRAME_INFO frame;
        const Bytes back = ReadBack(h, 0, frame);
        if (withKey) {
            EXPECT_EQ(seen[0].encryptType, 0u);
            EXPECT_EQ(seen[0].body, clear);
            EXPECT_NE(seen[0].data, frameBytes);  // the marker byte now says plain
            EXPECT_EQ(back, seen[0].data);        // read back: decrypted and marked the same way
            EXPECT_EQ(frame.nEncryptType, 0u);
        } else {
            EXPECT_EQ(seen[0].encryptType, 1u);
            EXPECT_NE(seen[0].body, clear);
            EXPECT_EQ(back, frameBytes);  // as stored, still encrypted
            EXPECT_EQ(frame.nEncryptType, 1u);
            EXPECT_NE(frame.nEncryptLen, 0u);
        }
    }
}

TEST_F(KXAVFileTest, Kind8DataFrameReadBackSkipsTheInnerHeader) {
    const Testing::Kind8Key key = Kind8();
    const Bytes record = key.Record();
    const Bytes payload = PatternBody(58, 4);
    const Bytes clear = Cat({Testing::Le16(6), {0xA1, 0xA2, 0xA3, 0xA4}, payload});
    const Bytes frameBytes = KXAVWriter(0xF1, 17 /* sub-type 22 */).EncryptKind8(key, kIv, 0, 64).Body(clear).Build();
    TempFile path(frameBytes);
    const SP_HANDLE h = Keep(SP_CreateFileHandle(8, path.Path().c_str()));
    ASSERT_NE(h, 0u);
    ASSERT_EQ(SP_FileEncryptKey(h, 8, record.data(), static_cast<uint32_t>(record.size())), 0u);
    Collector col;
    ASSERT_EQ(SP_FileParser(h, &Collector::OnIndex, nullptr, &col), 0u);
    ASSERT_TRUE(col.Wait());
    ASSERT_EQ(col.Frames().size(), 1u);
    SP_FRAME_INFO frame;
    ReadBack(h, 0, frame);
    EXPECT_EQ(frame.nEncryptType, 0u);
    EXPECT_EQ(frame.nFrameType, 3u);
    EXPECT_EQ(frame.nFrameSubType, 22u);
    ASSERT_NE(frame.pFrameBody, nullptr);
    ASSERT_GE(frame.nFrameBodyLen, payload.size());
    EXPECT_EQ(Bytes(frame.pFrameBody, frame.pFrameBody + payload.size()), payload);
}

TEST_F(KXAVFileTest, GarbageBetweenFramesGetsNoEntry) {
    const Bytes a = KXAVWriter(0xFD).Seq(1).Body(PatternBody(200, 1)).Build();
    const Bytes b = KXAVWriter(0xFC).Seq(2).Body(PatternBody(100, 2)).Build();
    const Bytes garbage = {'K', 'X', 0, 1, 2, 'A', 'V', 9, 9, 9, 0xFF, 0x00, 0x13};
    TempFile path(Cat({a, garbage, b, garbage}));
    Collector col;
    const SP_HANDLE h = Keep(SP_CreateFileParserEx(8, path.Path().c_str(), &Collector::OnIndex, &col));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.Wait());
    const std::vector<Seen> seen = col.Frames();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].entry.nFrameStartPos, 0u);
    EXPECT_EQ(seen[1].entry.nFrameStartPos, a.size() + garbage.size());
    EXPECT_EQ(seen[1].data, b);
}

// Slices of a file of ten equal frames through SP_CreateSliceParser (the type is probed).
TEST_F(KXAVFileTest, SlicesUseAbsoluteOffsets) {
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < 10; ++i) frames.push_back(KXAVWriter(i % 5 == 0 ? 0xFD : 0xFC).Seq(i + 1).Body(PatternBody(4000, static_cast<uint8_t>(i))).Build());
    const uint64_t size = frames[0].size();
    Bytes file;
    for (const Bytes& f : frames) file.insert(file.end(), f.begin(), f.end());
    TempFile path(file);
    const struct {
        int64_t start, count;
        size_t first, n;
    } kCases[] = {
        {int64_t(size * 5), int64_t(size * 3), 5, 3},  // three whole frames from the sixth
        {int64_t(size * 8), 1 << 30, 8, 2},            // past the end: stops at the end
        {-5, 100, 0, 10},                              // negative start: the whole file
        {int64_t(size * 2), 0, 0, 0},                  // nothing, but still the end notice
    };
    for (const auto& c : kCases) {
        Collector col;
        const SP_HANDLE h = Keep(SP_CreateSliceParser(path.Path().c_str(), &Collector::OnIndex, &col, c.start, c.count));
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(col.Wait());
        const std::vector<Seen> seen = col.Frames();
        ASSERT_EQ(seen.size(), c.n) << c.start;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].entry.nFrameStartPos, (c.first + i) * size);
            SP_FRAME_INFO frame;
            EXPECT_EQ(ReadBack(h, i, frame), frames[c.first + i]);
        }
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
