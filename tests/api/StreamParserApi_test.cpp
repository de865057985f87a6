/*
 * Exercises the exported SP_* functions against the process-wide CHandleMgr table, using test
 * stream types whose parsers come from a factory installed before each test. The tests cover
 * version and module calls, error texts, the parse type of each stream type, handle allocation and
 * reuse, and the checks on handles and out pointers. They also cover frame retrieval and held-back
 * data, RTP parameters and keys reaching the parser, exceptions, destruction during a call, and a
 * multithreaded run. Each fixture test destroys the handles it tracked in TearDown. The table is
 * shared by every test, so tests that expect handle 1 need the earlier tests to have left it
 * empty.
 */
#include "StreamParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/HandleMgr.h"
#include "core/ModuleHandle.h"
#include "support/TestParserFactory.h"
#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::kBlockingType;
using Testing::kFileOnlyType;
using Testing::kRecordingType;
using Testing::kTestType;
using Testing::kThrowingType;
using Testing::MakeTestFrame;
using Testing::RecordingParser;

// Builds count test frames back to back. Frame i has a body of 4 + i bytes and 7 bytes of framing,
// as the lengths checked below show, so Frames(3) is 11 + 12 + 13 = 36 bytes.
std::vector<uint8_t> Frames(int count, uint8_t seed = 1) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> body(4 + i);
        // Setting bit 1 keeps every body byte at 2 or more, so no body holds a 0x00 or 0x01 byte;
        // the seed shifts the pattern.
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<uint8_t>(seed + i + k * 3) | 0x02;
        const std::vector<uint8_t> frame = MakeTestFrame(body);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// A kind-2 object, standing in for a file parser.
class FakeFileParser : public IGetError {
public:
    // A distinct code, so SP_GetLastError returning 11 shows that the call reached this object.
    uint32_t GetErrorCode() override { return 11; }
};

class StreamParserApiTest : public ::testing::Test {
protected:
    // Installed before each test so that the test stream types create the test parsers.
    void SetUp() override { Testing::InstallTestParserFactory(); }
    void TearDown() override {
        // Destroys the tracked handles after the test; a handle the test already destroyed just
        // gives 1.
        for (SP_HANDLE handle : m_handles) SP_Destroy(handle);
    }
    // Destroyed at the end of the test unless the test destroys it itself.
    SP_HANDLE Track(SP_HANDLE handle) {
        m_handles.push_back(handle);
        return handle;
    }
    SP_HANDLE Create(uint32_t type) { return Track(SP_CreateStreamParserEx(type, 4096)); }
    static SP_HANDLE RegisterFileParser() {
        // Registers straight into the same global table the exported functions use, as kind file,
        // without any creation function.
        return CHandleMgr::Instance().Register(new FakeFileParser, CHandleMgr::KIND_FILE);
    }

private:
    std::vector<SP_HANDLE> m_handles;
};

TEST_F(StreamParserApiTest, VersionAndLibraryCalls) {
    EXPECT_STREQ(SP_GetVersion(), "1.3.44.38502");
    EXPECT_EQ(SP_ReleaseLibrary(), 0u);

    const void* own = GetModuleHandle();
    EXPECT_NE(own, nullptr);
    // A null record leaves the module handle as it was.
    EXPECT_EQ(SP_LoadLibrary(nullptr), 0u);
    EXPECT_EQ(GetModuleHandle(), own);
    int marker = 0;
    const void* record[3] = {nullptr, &marker, nullptr};  // the second member is the module
    EXPECT_EQ(SP_LoadLibrary(record), 0u);
    EXPECT_EQ(GetModuleHandle(), &marker);
    // Restores the real handle so that later tests are not affected.
    SetModuleHandle(own);
}

TEST_F(StreamParserApiTest, ErrorTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case kCases[] = {
        {0, "Success!"},
        {1, "Invalid handle!"},
        {3, "Stream type no supported!"},
        {6, "Null parameters"},
        {12, "Buffer inside dll is overflow!"},
        {13, "System is out of memory!"},
        {14, "list is empty"},
        {15, "IVS version is wrong!"},
        {17, "IVS parse type is not supported!"},
        {18, "Unknown error!"},          // returned by some IVS parsers, no text of its own
        {0xFFFFFFFFu, "Unknown error!"},  // negative
        {0x80000000u, "Unknown error!"},
        {1000, "Unknown error!"},
    };
    for (const Case& c : kCases) {
        const char* text = nullptr;
        EXPECT_EQ(SP_ErrorToString(c.code, &text), 0u);
        EXPECT_STREQ(text, c.text) << c.code;
    }
    // A null out pointer gives 6.
    EXPECT_EQ(SP_ErrorToString(1, nullptr), 6u);
}

TEST_F(StreamParserApiTest, ParseTypes) {
    struct Case {
        uint32_t streamType;
        uint32_t parseType;
    };
    const Case kCases[] = {
        {9, 2},   {20, 1},  {8, 3},   {136, 0}, {200, 0}, {0, 0},   {1, 3},   {10, 2},  {24, 3},
        {151, 1}, {156, 2}, {194, 1}, {150, 3}, {2, 0},   {148, 0}, {264, 0}, {0xFFFFFFFFu, 0},
    };
    // Each stream type maps to a parse type; 0 and unknown values, the largest included, map to 0.
    for (const Case& c : kCases) {
        uint32_t parseType = 99;
        EXPECT_EQ(SP_GetParseType(c.streamType, &parseType), 0u);
        EXPECT_EQ(parseType, c.parseType) << "stream type " << c.streamType;
    }
    EXPECT_EQ(SP_GetParseType(8, nullptr), 6u);
}

TEST_F(StreamParserApiTest, HandlesStartAtOneAndAreReusedLowestFreeFirst) {
    const SP_HANDLE a = SP_CreateStreamParser(0);
    const SP_HANDLE b = SP_CreateStreamParserEx(kTestType, 0);
    const SP_HANDLE c = SP_CreateStreamParser(0);
    EXPECT_EQ(a, 1u) << "no handle is alive at the start of this test";
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(SP_Destroy(b), 0u);
    EXPECT_EQ(SP_Destroy(a), 0u);
    EXPECT_EQ(SP_CreateStreamParser(0), 1u);
    EXPECT_EQ(SP_CreateStreamParser(0), 2u);
    EXPECT_EQ(SP_CreateStreamParser(0), 4u);
    // These handles are not tracked, so the test destroys all four itself and leaves the table
    // empty for later tests that expect handle 1.
    for (SP_HANDLE h : {1, 2, 3, 4}) EXPECT_EQ(SP_Destroy(h), 0u);
}

TEST_F(StreamParserApiTest, The4096thCreationFailsUntilAHandleIsDestroyed) {
    std::vector<SP_HANDLE> handles;
    for (int i = 0; i < 4095; ++i) {
        // File-only handles fill the table, occupying slots 1 to 4095.
        handles.push_back(SP_CreateStreamParserEx(kFileOnlyType, 0));
        ASSERT_NE(handles.back(), 0u) << i;
    }
    // With every slot taken, both creation functions return 0.
    EXPECT_EQ(SP_CreateStreamParser(0), 0u);
    EXPECT_EQ(SP_CreateStreamParserEx(kTestType, 0), 0u);
    EXPECT_EQ(SP_Destroy(handles[1000]), 0u);
    const SP_HANDLE again = SP_CreateStreamParser(0);
    // The freed slot is the only free one, so it is handed out again.
    EXPECT_EQ(again, handles[1000]);
    handles[1000] = again;
    for (SP_HANDLE h : handles) EXPECT_EQ(SP_Destroy(h), 0u);
}

TEST_F(StreamParserApiTest, DestroyTwiceGivesZeroThenOne) {
    const SP_HANDLE handle = SP_CreateStreamParser(0);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(SP_Destroy(handle), 0u);
    // A freed handle, 0 and 4096 (past the last slot) all give 1.
    EXPECT_EQ(SP_Destroy(handle), 1u);
    EXPECT_EQ(SP_Destroy(0), 1u);
    EXPECT_EQ(SP_Destroy(4096), 1u);
}

// Every function that takes a stream handle, called with valid arguments otherwise.
struct HandleCall {
    const char* name;
    std::function<uint32_t(SP_HANDLE)> call;
};
std::vector<HandleCall> StreamCalls() {
    // Static so that the capture-free lambdas can point at buffers that outlive them.
    static unsigned char data[16] = {};
    static const unsigned char key[4] = {1, 2, 3, 4};
    return {
        {"SP_ParseData", [](SP_HANDLE h) { return SP_ParseData(h, data, sizeof(data)); }},
        {"SP_GetOneFrame", [](SP_HANDLE h) { SP_FRAME_INFO f; return SP_GetOneFrame(h, &f); }},
        {"SP_GetRemainData",
         [](SP_HANDLE h) {
             const unsigned char* p = nullptr;
             uint32_t n = 0;
             return SP_GetRemainData(h, &p, &n);
         }},
        {"SP_FlushBuffer", [](SP_HANDLE h) { return SP_FlushBuffer(h); }},
        {"SP_ClearBuffer", [](SP_HANDLE h) { return SP_ClearBuffer(h); }},
        {"SP_GetStreamType", [](SP_HANDLE h) { uint32_t t = 7; return SP_GetStreamType(h, &t); }},
        {"SP_StreamEncryptKey", [](SP_HANDLE h) { return SP_StreamEncryptKey(h, 1, key, sizeof(key)); }},
        {"SP_SetParam", [](SP_HANDLE h) { SP_RTP_PARAM p = {}; return SP_SetParam(h, 0, &p, sizeof(p)); }},
        {"SP_GetParam",
         [](SP_HANDLE h) {
             SP_RTP_PARAM p = {};
             uint32_t size = sizeof(p);
             return SP_GetParam(h, 0, &p, &size);
         }},
    };
}

TEST_F(StreamParserApiTest, HandlesNotInUseOrOfTheOtherKindGive1) {
    const SP_HANDLE file = RegisterFileParser();
    ASSERT_NE(file, CHandleMgr::kNoSlot);
    const SP_HANDLE freed = SP_CreateStreamParserEx(kTestType, 0);
    ASSERT_EQ(SP_Destroy(freed), 0u);
    struct Case {
        const char* intent;
        SP_HANDLE handle;
    };
    // Zero, out-of-range, freed and file-kind handles are refused by each stream function.
    const Case kCases[] = {{"no handle", 0}, {"past the table", 4096}, {"huge", ~SP_HANDLE{0}},
                           {"freed", freed}, {"file parser", file}};
    for (const Case& c : kCases)
        for (const HandleCall& call : StreamCalls())
            EXPECT_EQ(call.call(c.handle), 1u) << call.name << " with " << c.intent;

    uint32_t type = 7;
    EXPECT_EQ(SP_GetStreamType(freed, &type), 1u);
    EXPECT_EQ(type, 0u) << "0 is written for an invalid handle";
    EXPECT_EQ(SP_GetLastError(freed), 1u);
    EXPECT_EQ(SP_GetLastError(0), 1u);
    // SP_GetLastError and SP_Destroy accept either kind, unlike the stream functions.
    EXPECT_EQ(SP_GetLastError(file), 11u) << "either kind";
    EXPECT_EQ(SP_Destroy(file), 0u) << "either kind";
    EXPECT_EQ(SP_GetLastError(file), 1u);
}

TEST_F(StreamParserApiTest, NullOutPointersGive6) {
    const SP_HANDLE h = Create(kRecordingType);
    const unsigned char* data = nullptr;
    uint32_t value = 0;
    SP_RTP_PARAM rtp = {};
    uint32_t size = sizeof(rtp);
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
    };
    const Case kCases[] = {
        {"SP_GetOneFrame", [&] { return SP_GetOneFrame(h, nullptr); }},
        {"SP_GetRemainData data", [&] { return SP_GetRemainData(h, nullptr, &value); }},
        {"SP_GetRemainData length", [&] { return SP_GetRemainData(h, &data, nullptr); }},
        {"SP_GetStreamType", [&] { return SP_GetStreamType(h, nullptr); }},
        {"SP_StreamEncryptKey", [&] { return SP_StreamEncryptKey(h, 8, nullptr, 16); }},
        {"SP_SetParam", [&] { return SP_SetParam(h, 0, nullptr, 48); }},
        {"SP_SetParam other type", [&] { return SP_SetParam(h, 5, nullptr, 48); }},
        {"SP_GetParam param", [&] { return SP_GetParam(h, 0, nullptr, &size); }},
        {"SP_GetParam size", [&] { return SP_GetParam(h, 0, &rtp, nullptr); }},
        {"SP_ErrorToString", [&] { return SP_ErrorToString(0, nullptr); }},
        {"SP_GetParseType", [&] { return SP_GetParseType(8, nullptr); }},
    };
    // Each call has exactly one null out pointer and is rejected with 6.
    for (const Case& c : kCases) EXPECT_EQ(c.call(), 6u) << c.name;
    EXPECT_EQ(SP_GetLastError(h), 6u) << "the front records its null out pointer";
    EXPECT_EQ(SP_Destroy(h), 0u) << "no call kept a reference";
    // Once destroyed, the handle is invalid for the next call.
    EXPECT_EQ(SP_GetStreamType(h, &value), 1u);
}

// Fields of the public record the conversion writes: all but the reserved bytes.
bool IsReservedByte(size_t offset) {
    const size_t reserved[][2] = {{28, 32}, {96, 100}, {155, 156}, {212, 216}, {228, 232}, {247, 248}, {279, 280}};
    for (const auto& range : reserved)
        if (offset >= range[0] && offset < range[1]) return true;
    return false;
}

TEST_F(StreamParserApiTest, NoFrameWaitingGives14AndZeroedFields) {
    const SP_HANDLE h = Create(kTestType);
    SP_FRAME_INFO frame;
    // The 0xCD fill makes untouched bytes distinguishable from written zeros.
    std::memset(&frame, 0xCD, sizeof(frame));
    EXPECT_EQ(SP_GetOneFrame(h, &frame), 14u);
    // A second call with nothing waiting gives 14 again.
    EXPECT_EQ(SP_GetOneFrame(h, &frame), 14u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    for (size_t i = 0; i < sizeof(frame); ++i)
        EXPECT_EQ(bytes[i], IsReservedByte(i) ? 0xCD : 0x00) << "offset " << i;
    // Running out of frames is not recorded as an error.
    EXPECT_EQ(SP_GetLastError(h), 0u);
}

TEST_F(StreamParserApiTest, FramesOfAKnownTypeComeOutInOrder) {
    const SP_HANDLE h = Create(kTestType);
    std::vector<unsigned char> data = Frames(3);
    const size_t split = 20;  // the second frame is cut between the two blocks
    // The first frame is bytes 0 to 10; the second starts at 11 and is cut at 20.
    ASSERT_EQ(SP_ParseData(h, data.data(), split), 0u);
    std::vector<unsigned char> rest(data.begin() + split, data.end());
    SP_FRAME_INFO frame;
    ASSERT_EQ(SP_GetOneFrame(h, &frame), 0u);
    EXPECT_EQ(frame.nFrameSeq, 0u);
    // The whole frame came in the caller's block, so the frame points straight into it.
    EXPECT_EQ(frame.pFrameData, data.data());
    EXPECT_EQ(SP_GetOneFrame(h, &frame), 14u);
    const unsigned char* remain = nullptr;
    uint32_t remainLength = 0;
    // The 20 - 11 = 9 bytes of the cut frame are the data held back.
    ASSERT_EQ(SP_GetRemainData(h, &remain, &remainLength), 0u);
    EXPECT_EQ(remainLength, split - 11u);  // the cut frame is kept

    // The rest completes the second frame and holds the third.
    ASSERT_EQ(SP_ParseData(h, rest.data(), static_cast<uint32_t>(rest.size())), 0u);
    for (uint32_t seq = 1; seq <= 2; ++seq) {
        ASSERT_EQ(SP_GetOneFrame(h, &frame), 0u);
        EXPECT_EQ(frame.nFrameSeq, seq);
        EXPECT_EQ(frame.nStreamType, kTestType);
        EXPECT_EQ(frame.nFrameType, 1u);
        // Frame n has a body of 4 + n bytes after 7 bytes of framing, so 12 and 13 bytes in all.
        EXPECT_EQ(frame.nFrameDataLen, 7u + 4 + seq);
        EXPECT_EQ(frame.nFrameBodyLen, 4 + seq);
        EXPECT_EQ(frame.pFrameBody, frame.pFrameData + 7);
    }
    EXPECT_EQ(SP_GetOneFrame(h, &frame), 14u);
    uint32_t type = 0;
    EXPECT_EQ(SP_GetStreamType(h, &type), 0u);
    EXPECT_EQ(type, kTestType);
    EXPECT_EQ(SP_FlushBuffer(h), 0u);
    EXPECT_EQ(SP_ClearBuffer(h), 0u);
}

TEST_F(StreamParserApiTest, UnknownAndFileOnlyTypesKeepTheInput) {
    struct Case {
        const char* intent;
        SP_HANDLE handle;
        uint32_t expected;
        uint32_t type;
    };
    // A detecting handle gives 15 for data it cannot place; a handle of a file-only type gives 3.
    const Case kCases[] = {{"detecting", Track(SP_CreateStreamParser(0)), 15, 0},
                           {"file-only type", Create(kFileOnlyType), 3, kFileOnlyType}};
    for (const Case& c : kCases) {
        // Bytes no signature claims, so the detecting handle stays undecided.
        std::vector<unsigned char> a(40, 0x11), b(23, 0x22);
        EXPECT_EQ(SP_ParseData(c.handle, a.data(), static_cast<uint32_t>(a.size())), c.expected) << c.intent;
        EXPECT_EQ(SP_ParseData(c.handle, b.data(), static_cast<uint32_t>(b.size())), c.expected) << c.intent;
        const unsigned char* remain = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(SP_GetRemainData(c.handle, &remain, &length), 0u);
        std::vector<unsigned char> all = a;
        all.insert(all.end(), b.begin(), b.end());
        // Nothing is consumed: the remain data is both blocks, 40 + 23 = 63 bytes, in order.
        EXPECT_EQ(std::vector<unsigned char>(remain, remain + length), all) << c.intent;
        EXPECT_EQ(SP_GetLastError(c.handle), c.expected) << c.intent;
        uint32_t type = 99;
        EXPECT_EQ(SP_GetStreamType(c.handle, &type), 0u);
        // A detecting handle reports 0 while undecided; the file-only handle reports its forced
        // type.
        EXPECT_EQ(type, c.type) << c.intent;
        // Flushing undecided data gives 15 in both cases, and no frame follows.
        EXPECT_EQ(SP_FlushBuffer(c.handle), 15u) << c.intent;
        SP_FRAME_INFO frame;
        EXPECT_EQ(SP_GetOneFrame(c.handle, &frame), 14u) << c.intent;
    }
}

TEST_F(StreamParserApiTest, RtpParametersReachTheParserKeyByKey) {
    const SP_HANDLE h = Create(kRecordingType);
    SP_RTP_PARAM in;
    // The record is read as twelve 32-bit fields from nReserved on, 48 bytes in all, filled with
    // 100 to 111.
    uint32_t* fields = &in.nReserved;
    for (uint32_t i = 0; i < 12; ++i) fields[i] = 100 + i;
    // A record one byte short is refused.
    EXPECT_EQ(SP_SetParam(h, 0, &in, 47), 6u);
    EXPECT_EQ(SP_SetParam(h, 0, &in, sizeof(in)), 0u);
    RecordingParser* parser = RecordingParser::Latest();
    ASSERT_NE(parser, nullptr);
    // Each key carries the field at its offset: field 2 is the payload type, field 1 the encode
    // type, then fields 3 to 11 in order; field 0 is not passed on.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"rtp_payload_type", 102},      {"rtp_encode_type", 101},       {"rtp_audio_sample", 103},
        {"rtp_audio_channels", 104},    {"rtp_channel_count", 105},     {"rtp_channel_id", 106},
        {"rtp_discard_flag", 107},      {"rtp_audio_payload_type", 108}, {"rtp_audio_encode_type", 109},
        {"rtp_deinter_lace", 110},      {"rtp_frame_rate", 111}};
    EXPECT_EQ(parser->params, expected);
    EXPECT_EQ(SP_SetParam(h, 3, &in, 4), 0u) << "other parameter types are ignored";
    // The ignored call adds no key.
    EXPECT_EQ(parser->params.size(), expected.size());

    SP_RTP_PARAM out;
    std::memset(&out, 0xEE, sizeof(out));
    uint32_t size = 47;
    // A size below 48 is refused and left as it was.
    EXPECT_EQ(SP_GetParam(h, 0, &out, &size), 6u);
    EXPECT_EQ(size, 47u);
    size = 100;
    EXPECT_EQ(SP_GetParam(h, 0, &out, &size), 0u);
    // Any size of 48 or more is accepted and set to 48, the number of bytes written.
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(out.nReserved, 0xEEEEEEEEu) << "offset 0 is not used by the library";
    // The 44 bytes after nReserved come back as they were set.
    EXPECT_EQ(std::memcmp(&out.nEncodeType, &in.nEncodeType, 44), 0);
    size = 100;
    EXPECT_EQ(SP_GetParam(h, 5, &out, &size), 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(StreamParserApiTest, RtpParametersOfAHandleWithoutParserAreZero) {
    const SP_HANDLE h = Create(kFileOnlyType);
    SP_RTP_PARAM in = {};
    EXPECT_EQ(SP_SetParam(h, 0, &in, sizeof(in)), 0u);
    SP_RTP_PARAM out;
    std::memset(&out, 0xEE, sizeof(out));
    uint32_t size = sizeof(out);
    EXPECT_EQ(SP_GetParam(h, 0, &out, &size), 0u);
    // A handle with no parser accepts the record and reads back zeros.
    EXPECT_EQ(out.nPayloadType, 0u);
    EXPECT_EQ(out.nFrameRate, 0u);
    // The last error is 3 for this handle, although SP_ParseData was never called.
    EXPECT_EQ(SP_GetLastError(h), 3u);
}

TEST_F(StreamParserApiTest, ShortParameterRecordLeavesTheHandleDestroyableOnce) {
    const SP_HANDLE h = SP_CreateStreamParserEx(kTestType, 0);
    SP_RTP_PARAM in = {};
    // A refused record leaves the handle in its normal state: the first Destroy gives 0 and the
    // second gives 1.
    EXPECT_EQ(SP_SetParam(h, 0, &in, 47), 6u);
    EXPECT_EQ(SP_Destroy(h), 0u);
    EXPECT_EQ(SP_Destroy(h), 1u);
}

TEST_F(StreamParserApiTest, EncryptionKeysAreCheckedAndHandedOver) {
    const SP_HANDLE h = Create(kRecordingType);
    const unsigned char key[] = {1, 2, 3};
    // Length 0, length 0xFFFFFFFF and kind 2 are each refused with 6.
    EXPECT_EQ(SP_StreamEncryptKey(h, 8, key, 0), 6u);
    EXPECT_EQ(SP_StreamEncryptKey(h, 8, key, 0xFFFFFFFFu), 6u);
    EXPECT_EQ(SP_StreamEncryptKey(h, 2, key, 3), 6u);
    // Kind 8 is accepted with lengths 3 and 2.
    EXPECT_EQ(SP_StreamEncryptKey(h, 8, key, 3), 0u);
    EXPECT_EQ(SP_StreamEncryptKey(h, 8, key, 2), 0u);
    std::vector<unsigned char> data = Frames(1);
    ASSERT_EQ(SP_ParseData(h, data.data(), static_cast<uint32_t>(data.size())), 0u);
    ASSERT_NE(RecordingParser::Latest(), nullptr);
    // The parser holds a single kind-8 key entry, checked after data has been parsed.
    EXPECT_EQ(RecordingParser::Latest()->keys,
              (std::vector<std::pair<uint32_t, std::string>>{{8, std::string("\1\2\3\1\2", 5)}}));
}

TEST_F(StreamParserApiTest, NullBlockGives13) {
    const SP_HANDLE h = Create(kTestType);
    // A null block with a nonzero length gives 13 and is recorded as the last error.
    EXPECT_EQ(SP_ParseData(h, nullptr, 10), 13u);
    EXPECT_EQ(SP_GetLastError(h), 13u);
}

TEST_F(StreamParserApiTest, ExceptionInAParserBecomes13AndReleasesTheHandle) {
    const SP_HANDLE h = SP_CreateStreamParserEx(kThrowingType, 0);
    std::vector<unsigned char> data = Frames(1);
    // The exception ends as result 13 at the exported function.
    EXPECT_EQ(SP_ParseData(h, data.data(), static_cast<uint32_t>(data.size())), 13u);
    EXPECT_EQ(SP_Destroy(h), 0u);
    EXPECT_EQ(SP_Destroy(h), 1u) << "the failed call released its reference";
}

TEST_F(StreamParserApiTest, DestroyDuringACallDeletesTheParserWhenTheCallEnds) {
    Testing::ParseGate& gate = Testing::ParseGate::Instance();
    // Reset clears the gate's counters left by earlier tests.
    gate.Reset();
    const SP_HANDLE h = SP_CreateStreamParserEx(kBlockingType, 0);
    ASSERT_NE(h, 0u);
    std::vector<unsigned char> data = Frames(2);
    uint32_t parseResult = 99;
    std::thread caller([&] { parseResult = SP_ParseData(h, data.data(), static_cast<uint32_t>(data.size())); });
    // Waits until the parser is inside SP_ParseData, so that Destroy really meets a call in
    // progress.
    gate.WaitUntilEntered();
    EXPECT_EQ(SP_Destroy(h), 0u);
    EXPECT_EQ(SP_Destroy(h), 1u) << "the creator's reference is gone; the call's stays";
    // The parser is not deleted while the call still holds it.
    EXPECT_EQ(gate.destroyed.load(), 0);
    // Opening the gate lets the call finish, and the parser is deleted when the call returns.
    gate.Open();
    caller.join();
    EXPECT_EQ(parseResult, 0u);
    EXPECT_EQ(gate.destroyed.load(), 1);
    uint32_t type = 0;
    // Once the parser is deleted, the handle is invalid.
    EXPECT_EQ(SP_GetStreamType(h, &type), 1u);
}

// Several threads create, feed, drain and destroy handles, hand half of them to a destroyer
// thread, while observers call the functions that may overlap any call (last error, stream
// type, keys) on arbitrary handles, live or freed, so that destruction races with calls in
// progress. Every object must be deleted once and the table must end empty.
TEST(StreamParserApiConcurrency, CreateFeedDestroyWhileOthersCallAndDestroy) {
    // This is not a fixture test, so the factory is installed here.
    Testing::InstallTestParserFactory();
    constexpr int kWorkers = 3;
    constexpr int kRounds = 150;
    std::vector<unsigned char> stream = Frames(6);
    std::mutex queueLock;
    std::vector<SP_HANDLE> toDestroy;
    std::atomic<int> workersLeft{kWorkers};
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            // Counted down however the worker ends (a failed ASSERT returns early), so the
            // destroyer never waits for a worker that is gone.
            struct Done {
                std::atomic<int>& left;
                ~Done() { --left; }
            } done{workersLeft};
            std::vector<unsigned char> data = stream;  // each handle's blocks stay alive in `data`
            for (int round = 0; round < kRounds; ++round) {
                // Every third round creates a detecting handle; the other rounds force the test
                // type.
                const uint32_t type = (round % 3 == 0) ? 0u : uint32_t{kTestType};
                const SP_HANDLE h = type ? SP_CreateStreamParserEx(type, 0) : SP_CreateStreamParser(0);
                ASSERT_NE(h, 0u);
                // 13-byte blocks cut the test frames across calls.
                for (size_t pos = 0; pos < data.size(); pos += 13) {
                    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(13, data.size() - pos));
                    const uint32_t result = SP_ParseData(h, data.data() + pos, n);
                    // Undetected input gives 15; once the detector recognises the test frames'
                    // start codes as a type without a parser here, 3.
                    if (type)
                        ASSERT_EQ(result, 0u);
                    else
                        ASSERT_TRUE(result == 15u || result == 3u) << result;
                    SP_FRAME_INFO frame;
                    while (SP_GetOneFrame(h, &frame) == 0) ASSERT_EQ(frame.nStreamType, kTestType);
                }
                // The result is not checked, since undecided handles give 15.
                SP_FlushBuffer(h);
                // Alternates by round and worker, so half the handles of each worker go to the
                // destroyer.
                if ((round + w) % 2 == 0) {
                    ASSERT_EQ(SP_Destroy(h), 0u);
                } else {
                    std::lock_guard<std::mutex> lock(queueLock);
                    toDestroy.push_back(h);
                }
            }
        });
    }
    threads.emplace_back([&] {  // the destroyer
        for (;;) {
            SP_HANDLE h = 0;
            {
                std::lock_guard<std::mutex> lock(queueLock);
                if (!toDestroy.empty()) {
                    h = toDestroy.back();
                    toDestroy.pop_back();
                }
            }
            if (h != 0) {
                ASSERT_EQ(SP_Destroy(h), 0u);
            } else if (workersLeft.load() == 0) {
                std::lock_guard<std::mutex> lock(queueLock);
                if (toDestroy.empty()) break;
            } else {
                std::this_thread::yield();
            }
        }
        // Observers run until every handle has been destroyed.
        stop = true;
    });
    for (int o = 0; o < 2; ++o) {
        threads.emplace_back([&, o] {
            std::mt19937 random(o);
            const unsigned char key[4] = {1, 2, 3, 4};
            while (!stop.load()) {
                // Slots are reused lowest first, so small handle numbers are where live and freed
                // handles lie.
                const SP_HANDLE h = 1 + random() % 12;
                uint32_t type = 0;
                SP_GetLastError(h);
                SP_GetStreamType(h, &type);
                SP_StreamEncryptKey(h, (random() & 1) ? 1 : 8, key, sizeof(key));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // A handle left alive anywhere below 64 means a missed Destroy or a leaked reference.
    for (SP_HANDLE h = 1; h < 64; ++h) EXPECT_EQ(SP_Destroy(h), 1u) << "handle " << h << " left alive";
    const SP_HANDLE first = SP_CreateStreamParser(0);
    // An empty table hands out 1 again.
    EXPECT_EQ(first, 1u);
    SP_Destroy(first);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
