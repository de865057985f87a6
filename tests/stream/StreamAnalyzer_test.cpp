/*
 * Tests for CStreamAnalyzer. Input goes in through ParseData, either probed for a stream type or
 * handed to a container parser. Frames are taken back with GetOneFrame, and bytes not yet consumed
 * are read with GetRemainData. The tests also cover FlushBuffer, ClearBuffer, parameters, pending
 * decryption keys, key-frame records filed by OnFrame, and the rewrite of the encryption mark in
 * decrypted frames. Each analyzer is set up with SetType and then Initialize before any parse.
 * Frames still queued when the next ParseData runs are discarded, so every check drains the queue
 * before feeding more input.
 */
#include "stream/StreamAnalyzer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/CaseName.h"
#include "support/TestParserFactory.h"
#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::kFailingInitType;
using Testing::kFileOnlyType;
using Testing::kRecordingType;
using Testing::kTestType;
using Testing::MakeTestFrame;
using Testing::RecordingParser;

std::vector<uint8_t> Body(size_t n, uint8_t seed) {
    std::vector<uint8_t> body(n);
    // The OR with 0x02 sets bit 1 in every byte, so no byte is 0x00 or 0x01 and a body can never
    // contain a start code. The cast wraps modulo 256. For example, seed 1 gives 0x03, 0x06, 0x0B.
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(seed + i * 5) | 0x02;  // no 00 00 01
    return body;
}

// `count` frames of the test format, frame i with a body of 3 + i bytes.
std::vector<uint8_t> Frames(int count, uint8_t seed = 1) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        // Frame i uses seed + i, so Frames(3) holds bodies Body(3,1), Body(4,2) and Body(5,3),
        // which is what the detection test compares against.
        const std::vector<uint8_t> frame = MakeTestFrame(Body(3 + i, static_cast<uint8_t>(seed + i)));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Takes frames until GetOneFrame reports anything but success (normally ERR_LIST_EMPTY). Each
// frame's bytes are copied out so the results can still be compared after later calls.
std::vector<std::vector<uint8_t>> Drain(CStreamAnalyzer& front) {
    std::vector<std::vector<uint8_t>> frames;
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    while (front.GetOneFrame(frame, ext) == ERR_SUCCESS) {
        const uint8_t* data = frame.pFrameData;
        frames.emplace_back(data, data + frame.nFrameDataLen);
    }
    return frames;
}

std::vector<uint8_t> Remain(CStreamAnalyzer& front) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // A failure here is reported by gtest but does not stop the caller; length then stays 0 and
    // the result is empty.
    EXPECT_EQ(front.GetRemainData(&data, &length), ERR_SUCCESS);
    // A zero length gives an empty vector without reading data, which may still be null.
    return length ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
}

class StreamAnalyzerTest : public ::testing::Test {
protected:
    // Runs before each test so the analyzer can build parsers for the test stream types.
    void SetUp() override { Testing::InstallTestParserFactory(); }

    static std::unique_ptr<CStreamAnalyzer> Make(uint32_t type) {
        auto front = std::make_unique<CStreamAnalyzer>(1024);
        // The type must be set before Initialize. Type 0 leaves the analyzer probing for the type
        // on every parse.
        front->SetType(type);
        EXPECT_EQ(front->Initialize(), ERR_SUCCESS);
        return front;
    }
};

// Detects the test format once the probe input holds two of its start codes (a weak
// signature), keeping every probe byte until then, as the real detector does below 4 KiB.
class TwoCodeDetectingFront : public CStreamAnalyzer {
public:
    TwoCodeDetectingFront() : CStreamAnalyzer(0) {}

protected:
    // A 32-bit window slides over the probe bytes and counts each position where the last four
    // bytes equal the start code. The window starts at all ones so the first bytes cannot match
    // against zeros left in it.
    uint32_t DetectStreamType(CLogicData& probe) override {
        int codes = 0;
        uint32_t window = 0xFFFFFFFF;
        for (int32_t i = 0; i < probe.GetSize(); ++i) {
            window = (window << 8) | probe.GetByte(i);
            if (window == Testing::kTestStartCode) ++codes;
        }
        if (codes >= 2) return kTestType;
        // KeepFrom(0) keeps the whole probe input for the next attempt. An empty probe is left
        // alone.
        if (probe.GetSize() > 0) probe.KeepFrom(0);
        return 0;
    }
};

class NeverDetectingFront : public CStreamAnalyzer {
public:
    NeverDetectingFront() : CStreamAnalyzer(0) {}

protected:
    // Never claims a type, so all input stays undetected and only the size limit trims it.
    uint32_t DetectStreamType(CLogicData&) override { return 0; }
};

TEST_F(StreamAnalyzerTest, OneByteAtATimeUntilDetectedThenEverythingKeptIsParsed) {
    TwoCodeDetectingFront front;
    ASSERT_EQ(front.Initialize(), ERR_SUCCESS);
    std::vector<uint8_t> stream = {0x33, 0x44};  // leading garbage
    const std::vector<uint8_t> frames = Frames(3);
    stream.insert(stream.end(), frames.begin(), frames.end());
    // Counts the two garbage bytes, the whole first frame and the four bytes of the second frame's
    // start code. The byte that completes the second code is the one at which detection must
    // succeed.
    const size_t secondCodeEnd = 2 + MakeTestFrame(Body(3, 1)).size() + 4;

    std::vector<std::vector<uint8_t>> seen;
    for (size_t i = 0; i < stream.size(); ++i) {
        // Each call carries a single byte, so detection is retried after every byte.
        const uint32_t result = front.ParseData(&stream[i], 1);
        if (i + 1 < secondCodeEnd) {
            ASSERT_EQ(result, ERR_TYPE_NOT_DETECTED) << "byte " << i;
            EXPECT_EQ(front.GetStreamType(), 0u);
            // Everything fed so far, garbage included, is reported as remaining data.
            EXPECT_EQ(Remain(front).size(), i + 1);  // all input kept for the parser to come
            continue;
        }
        ASSERT_EQ(result, ERR_SUCCESS) << "byte " << i;
        const auto got = Drain(front);
        if (i + 1 == secondCodeEnd) {
            // The detecting call parses all kept bytes: the first frame is complete by now.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(front.GetStreamType(), kTestType);
        }
        // Frames from every successful call are collected, because anything left queued would be
        // dropped by the next ParseData.
        seen.insert(seen.end(), got.begin(), got.end());
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], MakeTestFrame(Body(3, 1)));
    EXPECT_EQ(seen[2], MakeTestFrame(Body(5, 3)));
    EXPECT_EQ(front.GetErrorCode(), ERR_TYPE_NOT_DETECTED);  // success does not clear the last error
}

// Five frames are parsed but only two are taken. The next ParseData must discard the other three,
// so the drain returns only the new frame.
TEST_F(StreamAnalyzerTest, FramesNotTakenBeforeTheNextParseAreDropped) {
    auto front = Make(kTestType);
    std::vector<uint8_t> first = Frames(5);
    ASSERT_EQ(front->ParseData(first.data(), static_cast<uint32_t>(first.size())), ERR_SUCCESS);
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);

    std::vector<uint8_t> second = MakeTestFrame(Body(9, 77));
    ASSERT_EQ(front->ParseData(second.data(), static_cast<uint32_t>(second.size())), ERR_SUCCESS);
    const auto got = Drain(*front);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], second);
}

TEST_F(StreamAnalyzerTest, SteadyParsingReusesTheQueueWithoutAllocating) {
    auto front = Make(kTestType);
    std::vector<uint8_t> block = Frames(8);
    // Two warm-up rounds let the frame queue and buffers reach their steady size before counting
    // starts.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        ASSERT_EQ(front->ParseData(block.data(), static_cast<uint32_t>(block.size())), ERR_SUCCESS);
        Drain(*front);
    }
    // Counts heap allocations made while this scope is alive. Five further rounds of parsing and
    // taking eight frames must make none.
    Quolex::Testing::AllocationScope scope;
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(front->ParseData(block.data(), static_cast<uint32_t>(block.size())), ERR_SUCCESS);
        int taken = 0;
        while (front->GetOneFrame(frame, ext) == ERR_SUCCESS) ++taken;
        EXPECT_EQ(taken, 8);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

TEST_F(StreamAnalyzerTest, EmptyQueueGives14AndLeavesTheOutputsAlone) {
    auto front = Make(kTestType);
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    // Both outputs are filled with known byte patterns so any write by a failing GetOneFrame would
    // show up.
    std::memset(&frame, 0xAB, sizeof(frame));
    std::memset(&ext, 0xCD, sizeof(ext));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(front->GetOneFrame(frame, ext), ERR_LIST_EMPTY);
    FrameInfo frameBefore;
    ExtKXAVIFrameInfo extBefore;
    // Fresh copies filled with the same patterns serve as the reference for the byte comparison
    // below.
    std::memset(&frameBefore, 0xAB, sizeof(frameBefore));
    std::memset(&extBefore, 0xCD, sizeof(extBefore));
    EXPECT_EQ(std::memcmp(&frame, &frameBefore, sizeof(frame)), 0);
    EXPECT_EQ(std::memcmp(&ext, &extBefore, sizeof(ext)), 0);
    EXPECT_EQ(front->GetErrorCode(), 0u);  // 14 is not recorded
}

// Until a container parser exists every call fails with the same code and all input is kept.
struct NoParserCase {
    // The field intent names the case in gtest output, type is given to SetType, and expected is
    // the result of every ParseData and the final error code.
    const char* intent;
    uint32_t type;
    uint32_t expected;
};
// Lets gtest print the case by its intent instead of raw bytes.
void PrintTo(const NoParserCase& c, std::ostream* os) { *os << Testing::CaseName(c.intent); }
class StreamAnalyzerNoParserTest : public StreamAnalyzerTest, public ::testing::WithParamInterface<NoParserCase> {};

TEST_P(StreamAnalyzerNoParserTest, EveryParseFailsAndInputAccumulates) {
    const NoParserCase& c = GetParam();
    auto front = Make(c.type);
    std::vector<uint8_t> all;
    // Bytes no signature claims, so the detecting front stays undecided.
    std::vector<std::vector<uint8_t>> blocks = {std::vector<uint8_t>(30, 0x11), {0x00, 0x00}, std::vector<uint8_t>(20, 0x22)};
    for (auto& block : blocks) {
        EXPECT_EQ(front->ParseData(block.data(), static_cast<uint32_t>(block.size())), c.expected);
        all.insert(all.end(), block.begin(), block.end());
        // After each block, the remaining data equals every block so far in order. Nothing is
        // consumed or trimmed while no parser exists.
        EXPECT_EQ(Remain(*front), all);
    }
    EXPECT_EQ(front->GetErrorCode(), c.expected);
    // The type set up front is still reported even when its parser could not be made.
    EXPECT_EQ(front->GetStreamType(), c.type);
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    EXPECT_EQ(front->GetOneFrame(frame, ext), ERR_LIST_EMPTY);
}

// An unknown type gives ERR_TYPE_NOT_DETECTED, a type without a stream parser gives
// ERR_STREAM_TYPE, and a parser whose start fails gives ERR_NO_MEMORY.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAnalyzerNoParserTest,
    ::testing::Values(NoParserCase{"type still unknown", 0, ERR_TYPE_NOT_DETECTED},
                      NoParserCase{"file-only type has no stream parser", kFileOnlyType, ERR_STREAM_TYPE},
                      NoParserCase{"container parser fails to start", kFailingInitType, ERR_NO_MEMORY}),
    [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST_F(StreamAnalyzerTest, UndetectedInputBeyond4MiBKeepsOnlyItsLast4BytesAndRestartsTheProbe) {
    NeverDetectingFront front;
    ASSERT_EQ(front.Initialize(), ERR_SUCCESS);
    const size_t mib = 1024 * 1024;
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 5; ++i) {
        // Five blocks of 1 MiB, block i filled with the value i and ending in the marker 01 02 03
        // 04, so whatever is kept after trimming can be recognised.
        blocks.emplace_back(mib, static_cast<uint8_t>(i));
        std::memcpy(blocks.back().data() + mib - 4, "\x01\x02\x03\x04", 4);
    }
    for (int i = 0; i < 4; ++i) {  // exactly 4 MiB is still kept whole
        ASSERT_EQ(front.ParseData(blocks[i].data(), mib), ERR_TYPE_NOT_DETECTED);
        EXPECT_EQ(Remain(front).size(), (i + 1) * mib);
        // Up to and including 4 MiB the probe input is kept for further detection.
        EXPECT_GT(front.ProbeInput().GetSize(), 0);
    }
    // The fifth block takes the total to 5 MiB, over the limit. Only the last four bytes survive,
    // and the probe input is emptied so detection starts over.
    ASSERT_EQ(front.ParseData(blocks[4].data(), mib), ERR_TYPE_NOT_DETECTED);
    EXPECT_EQ(Remain(front), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(front.ProbeInput().GetSize(), 0);

    std::vector<uint8_t> more = {9, 9};
    ASSERT_EQ(front.ParseData(more.data(), 2), ERR_TYPE_NOT_DETECTED);
    // New input is appended after the four kept bytes, giving 4 + 2 = 6 bytes.
    EXPECT_EQ(Remain(front), std::vector<uint8_t>({1, 2, 3, 4, 9, 9}));
}

TEST_F(StreamAnalyzerTest, NullBlockIsRefusedWithoutLosingKeptInput) {
    auto front = Make(kTestType);
    std::vector<uint8_t> frame = MakeTestFrame(Body(20, 3));
    // Only the first 10 bytes of the frame are sent, so they stay kept and no frame is queued yet.
    ASSERT_EQ(front->ParseData(frame.data(), 10), ERR_SUCCESS);
    EXPECT_EQ(front->ParseData(nullptr, 5), ERR_NO_MEMORY);
    EXPECT_EQ(front->GetErrorCode(), ERR_NO_MEMORY);
    // The rest of the frame joins the 10 bytes kept before the refused call, showing the null
    // block discarded nothing.
    ASSERT_EQ(front->ParseData(frame.data() + 10, static_cast<uint32_t>(frame.size() - 10)), ERR_SUCCESS);
    const auto got = Drain(*front);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], frame);
}

TEST_F(StreamAnalyzerTest, FlushNeedsAParserAndAppendsToTheQueue) {
    auto unknown = Make(0);
    // With type 0 there is no parser to flush.
    EXPECT_EQ(unknown->FlushBuffer(), ERR_TYPE_NOT_DETECTED);
    auto front = Make(kRecordingType);
    EXPECT_EQ(front->FlushBuffer(), ERR_TYPE_NOT_DETECTED);  // no parser before the first parse
    EXPECT_EQ(front->GetErrorCode(), 0u);                     // and that is not recorded

    std::vector<uint8_t> frames = Frames(2);
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);
    EXPECT_EQ(front->FlushBuffer(), ERR_SUCCESS);
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);
    // The frame with sequence 1 was parsed but not taken. Flushing keeps it ahead of whatever the
    // flush adds.
    EXPECT_EQ(+frame.nFrameSeq, 1);  // the untaken parsed frame is still there
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);
    // Sequence 9999 is the frame the recording parser returns on flush; it is appended after the
    // parsed frames.
    EXPECT_EQ(+frame.nFrameSeq, 9999);
    EXPECT_EQ(front->GetOneFrame(frame, ext), ERR_LIST_EMPTY);
}

TEST_F(StreamAnalyzerTest, ClearBufferDropsFramesAndInputButKeepsTheParser) {
    auto front = Make(kRecordingType);
    std::vector<uint8_t> data = Frames(2);
    const std::vector<uint8_t> partial = MakeTestFrame(Body(30, 9));
    // Two whole frames plus the first 12 bytes of a third, so 12 bytes remain after parsing.
    data.insert(data.end(), partial.begin(), partial.begin() + 12);
    ASSERT_EQ(front->ParseData(data.data(), static_cast<uint32_t>(data.size())), ERR_SUCCESS);
    EXPECT_EQ(Remain(*front).size(), 12u);
    // Remembered to check that ClearBuffer keeps this parser instead of creating a new one.
    RecordingParser* parser = RecordingParser::Latest();

    EXPECT_EQ(front->ClearBuffer(), ERR_SUCCESS);
    EXPECT_TRUE(Remain(*front).empty());
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    EXPECT_EQ(front->GetOneFrame(frame, ext), ERR_LIST_EMPTY);
    EXPECT_EQ(front->GetStreamType(), kRecordingType);

    std::vector<uint8_t> fresh = MakeTestFrame(Body(4, 1));
    ASSERT_EQ(front->ParseData(fresh.data(), static_cast<uint32_t>(fresh.size())), ERR_SUCCESS);
    // The same parser object handles the fresh input, so clearing did not rebuild it.
    EXPECT_EQ(RecordingParser::Latest(), parser);
    const auto got = Drain(*front);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], fresh);
}

TEST_F(StreamAnalyzerTest, RemainDataWithANullOutPointerIsRecorded) {
    auto front = Make(kTestType);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Either out pointer being null is refused. Both refusals are recorded as the last error.
    EXPECT_EQ(front->GetRemainData(nullptr, &length), ERR_NULL_PARAM);
    EXPECT_EQ(front->GetRemainData(&data, nullptr), ERR_NULL_PARAM);
    EXPECT_EQ(front->GetErrorCode(), ERR_NULL_PARAM);
}

TEST_F(StreamAnalyzerTest, ParametersCreateTheParserWhenTheTypeIsKnown) {
    auto noParser = Make(kFileOnlyType);
    uint32_t value = 77;
    // With a file-only type no parser can be made. Both calls return true, value keeps 77, and
    // ERR_STREAM_TYPE is recorded.
    EXPECT_TRUE(noParser->SetParam("rtp_payload_type", 96));
    EXPECT_TRUE(noParser->GetParam("rtp_payload_type", value));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(noParser->GetErrorCode(), ERR_STREAM_TYPE);

    auto front = Make(kRecordingType);
    // For a type that has a parser, SetParam returns false and creates the parser before any data
    // arrives. GetParam then reads back 96 from it.
    EXPECT_FALSE(front->SetParam("rtp_payload_type", 96));
    ASSERT_NE(RecordingParser::Latest(), nullptr);
    EXPECT_FALSE(front->GetParam("rtp_payload_type", value));
    EXPECT_EQ(value, 96u);
    // The parser made for the parameters is the one that parses.
    RecordingParser* parser = RecordingParser::Latest();
    std::vector<uint8_t> frames = Frames(1);
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    EXPECT_EQ(RecordingParser::Latest(), parser);
    EXPECT_EQ(Drain(*front).size(), 1u);
}

// ---- Decryption keys ----

struct KeyCall {
    // The field kind is the key kind passed to SetEncryptKey, length may differ from the real key
    // size, and expected is the result the call must return.
    uint32_t kind;
    const char* key;  // null: a null key
    uint32_t length;
    uint32_t expected;
};
struct KeyCase {
    const char* intent;
    std::vector<KeyCall> calls;
    // Kind and key bytes the parser must have received after the next ParseData. An empty list
    // means nothing was handed over.
    std::vector<std::pair<uint32_t, std::string>> handedOver;  // at the next ParseData
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << Testing::CaseName(c.intent); }
class StreamAnalyzerKeyTest : public StreamAnalyzerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(StreamAnalyzerKeyTest, PendingKeyReachesTheParserAtTheNextParse) {
    const KeyCase& c = GetParam();
    auto front = Make(kRecordingType);
    std::vector<uint8_t> frames = Frames(1);
    // The first parse creates the parser so its received keys can be watched.
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    RecordingParser* parser = RecordingParser::Latest();
    ASSERT_NE(parser, nullptr);
    for (const KeyCall& call : c.calls)
        EXPECT_EQ(front->SetEncryptKey(call.kind, reinterpret_cast<const uint8_t*>(call.key), call.length),
                  call.expected);
    // SetEncryptKey only stores the key; it must not reach the parser yet.
    EXPECT_TRUE(parser->keys.empty()) << "handed over only by ParseData";
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    EXPECT_EQ(parser->keys, c.handedOver);
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    EXPECT_EQ(parser->keys, c.handedOver) << "a key is handed over once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAnalyzerKeyTest,
    ::testing::Values(
        KeyCase{"kind-8 keys accumulate in one buffer", {{8, "ab", 2, 0}, {8, "cde", 3, 0}}, {{8, "abcde"}}},
        KeyCase{"a kind-1 key replaces the previous one", {{1, "k1", 2, 0}, {1, "k2", 2, 0}}, {{1, "k2"}}},
        KeyCase{"the kind given last is handed over", {{1, "k1", 2, 0}, {8, "xy", 2, 0}}, {{8, "xy"}}},
        KeyCase{"invalid keys leave nothing pending",
                {{8, nullptr, 4, 6}, {8, "ab", 0, 6}, {8, "ab", 0x80000000u, 6}, {3, "ab", 2, 6}},
                {}},
        KeyCase{"a refused kind does not cancel a pending key", {{8, "ab", 2, 0}, {3, "zz", 2, 6}}, {{8, "ab"}}}),
    [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST_F(StreamAnalyzerTest, KeyGivenBeforeTheParserExistsIsHandedOverBeforeItsFirstParse) {
    auto front = Make(kRecordingType);
    // No parser exists yet because nothing has been parsed. The key must wait and be handed over
    // when the first parse creates the parser.
    ASSERT_EQ(front->SetEncryptKey(1, reinterpret_cast<const uint8_t*>("key"), 3), ERR_SUCCESS);
    std::vector<uint8_t> frames = Frames(1);
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    ASSERT_NE(RecordingParser::Latest(), nullptr);
    EXPECT_EQ(RecordingParser::Latest()->keys, (std::vector<std::pair<uint32_t, std::string>>{{1, "key"}}));
}

TEST_F(StreamAnalyzerTest, PendingKind8KeysAreBounded) {
    auto front = Make(kRecordingType);
    const std::vector<uint8_t> entry(1024, 0x5A);
    uint32_t result = ERR_SUCCESS;
    size_t accepted = 0;
    // Adds 1024-byte kind-8 keys until one is refused.
    while ((result = front->SetEncryptKey(8, entry.data(), static_cast<uint32_t>(entry.size()))) == ERR_SUCCESS)
        ++accepted;
    EXPECT_EQ(result, ERR_BUFFER_OVERFLOW);
    // The accepted count is the limit divided by 1024, rounded down, so a key that would cross the
    // limit is refused as a whole.
    EXPECT_EQ(accepted, CStreamAnalyzer::kMaxPendingKey8Bytes / entry.size());
    // Parsing hands the backlog over; then keys are accepted again.
    std::vector<uint8_t> frames = Frames(1);
    ASSERT_EQ(front->ParseData(frames.data(), static_cast<uint32_t>(frames.size())), ERR_SUCCESS);
    // Handing the pending bytes over at the parse frees the whole budget again.
    EXPECT_EQ(front->SetEncryptKey(8, entry.data(), static_cast<uint32_t>(entry.size())), ERR_SUCCESS);
}

// ---- Key-frame records of KXAV streams ----

FrameInfo KxavFrame(int32_t seq, uint32_t subType, uint32_t streamType = STREAM_TYPE_KXAV,
                    uint32_t frameType = FRAME_TYPE_VIDEO) {
    FrameInfo frame;
    // Starts from a cleared frame so only the fields set below differ between test frames.
    ClearFrame(frame);
    frame.nFrameType = frameType;
    frame.nFrameSubType = subType;
    frame.nStreamType = streamType;
    frame.nFrameSeq = seq;
    return frame;
}

// A record told apart by its fog mode value.
ExtKXAVIFrameInfo Record(int32_t tag, uint32_t iFrameSeq, uint32_t carrierSubType = 0, uint32_t refSeq = 0) {
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    // The fog mode value serves as the record's tag. nIFrameSeq is the sequence number the record
    // is filed under, and nRefFrameSeq is the reference checked in the results.
    ext.nFogThMode = tag;
    ext.nIFrameSeq = iFrameSeq;
    ext.nCarrierSubType = carrierSubType;
    ext.nRefFrameSeq = refSeq;
    return ext;
}

struct KeyEvent {
    // When newCall is true, the event is a ParseData with two bytes that form no frame. Otherwise
    // the frame and its record go straight to OnFrame.
    bool newCall;  // a ParseData between frames
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
};
KeyEvent Call() { return KeyEvent{true, {}, {}}; }
KeyEvent Deliver(FrameInfo frame, ExtKXAVIFrameInfo ext) { return KeyEvent{false, frame, ext}; }

struct Attached {
    int32_t tag;  // -1: nothing attached (the caller's record stays)
    uint32_t refSeq;
    bool operator==(const Attached& o) const { return tag == o.tag && refSeq == o.refSeq; }
};
std::ostream& operator<<(std::ostream& os, const Attached& a) { return os << "{" << a.tag << "," << a.refSeq << "}"; }

struct KeyRecordCase {
    const char* intent;
    std::vector<KeyEvent> events;
    // Only frames queued after the last ParseData can be taken; earlier ones were dropped by that
    // call.
    std::vector<Attached> expected;  // per frame queued after the last call
};
void PrintTo(const KeyRecordCase& c, std::ostream* os) { *os << Testing::CaseName(c.intent); }
class StreamAnalyzerKeyRecordTest : public StreamAnalyzerTest, public ::testing::WithParamInterface<KeyRecordCase> {};

TEST_P(StreamAnalyzerKeyRecordTest, FramesGetTheirKeyFrameRecord) {
    const KeyRecordCase& c = GetParam();
    auto front = Make(kTestType);
    std::vector<uint8_t> noFrames = {0x11, 0x22};
    for (KeyEvent event : c.events) {
        if (event.newCall)
            ASSERT_EQ(front->ParseData(noFrames.data(), 2), ERR_SUCCESS);
        else
            ASSERT_EQ(front->OnFrame(&event.frame, &event.ext), ERR_SUCCESS);
    }
    std::vector<Attached> got;
    FrameInfo frame;
    // The tag -1 and reference 0xBAD act as sentinels: if GetOneFrame attaches no record they
    // stay, and the sentinel reference is reported as 0.
    ExtKXAVIFrameInfo ext = Record(-1, 0, 0, 0xBAD);
    while (front->GetOneFrame(frame, ext) == ERR_SUCCESS) {
        got.push_back(Attached{ext.nFogThMode, ext.nRefFrameSeq == 0xBAD ? 0 : ext.nRefFrameSeq});
        ext = Record(-1, 0, 0, 0xBAD);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAnalyzerKeyRecordTest,
    ::testing::Values(
        KeyRecordCase{"I, P and B frames of one call share the I record",
                      {Deliver(KxavFrame(10, 0), Record(1, 10, 0, 7)), Deliver(KxavFrame(11, 1), Record(0, 0)),
                       Deliver(KxavFrame(12, 2), Record(0, 0))},
                      {{1, 7}, {1, 7}, {1, 7}}},
        KeyRecordCase{"a P frame gets the record of a key frame parsed by an earlier call",
                      {Deliver(KxavFrame(10, 18), Record(1, 10)), Call(), Deliver(KxavFrame(11, 1), Record(0, 0)),
                       Deliver(KxavFrame(12, 1), Record(0, 0))},
                      {{1, 0}, {1, 0}}},
        KeyRecordCase{"the latest key frame below the sequence number wins",
                      {Deliver(KxavFrame(10, 0), Record(1, 10)), Deliver(KxavFrame(20, 20), Record(2, 20)),
                       Deliver(KxavFrame(15, 1), Record(0, 0)), Deliver(KxavFrame(25, 1), Record(0, 0))},
                      {{1, 0}, {2, 0}, {1, 0}, {2, 0}}},
        KeyRecordCase{"a P-variant frame keeps its own record; later frames take it without its reference",
                      {Deliver(KxavFrame(10, 18), Record(1, 10, 18, 3)), Deliver(KxavFrame(11, 19), Record(2, 10, 19, 10)),
                       Deliver(KxavFrame(12, 1), Record(0, 0))},
                      {{1, 3}, {2, 10}, {2, 0}}},
        KeyRecordCase{"a frame before every key frame gets nothing",
                      {Deliver(KxavFrame(5, 1), Record(0, 0)), Deliver(KxavFrame(10, 0), Record(1, 10))},
                      {{-1, 0}, {1, 0}}},
        KeyRecordCase{"a JPEG picture files its record but looks up the one before it",
                      {Deliver(KxavFrame(10, 0), Record(1, 10)), Deliver(KxavFrame(12, 8), Record(2, 12))},
                      {{1, 0}, {1, 0}}},
        KeyRecordCase{"a later record under the same number replaces the earlier",
                      {Deliver(KxavFrame(10, 0), Record(1, 10)), Deliver(KxavFrame(10, 20), Record(2, 10))},
                      {{2, 0}, {2, 0}}},
        KeyRecordCase{"SVC streams are filed like KXAV",
                      {Deliver(KxavFrame(4, 0, STREAM_TYPE_SVC), Record(3, 4)),
                       Deliver(KxavFrame(5, 1, STREAM_TYPE_SVC), Record(0, 0))},
                      {{3, 0}, {3, 0}}},
        KeyRecordCase{"other containers are not filed",
                      {Deliver(KxavFrame(10, 0, kTestType), Record(1, 10)), Deliver(KxavFrame(11, 1), Record(0, 0))},
                      {{-1, 0}, {-1, 0}}},
        KeyRecordCase{"audio frames are not filed",
                      {Deliver(KxavFrame(10, 0, STREAM_TYPE_KXAV, FRAME_TYPE_AUDIO), Record(1, 10)),
                       Deliver(KxavFrame(11, 1), Record(0, 0))},
                      {{-1, 0}, {-1, 0}}},
        KeyRecordCase{"negative sequence numbers are ordered as signed",
                      {Deliver(KxavFrame(-5, 0), Record(1, static_cast<uint32_t>(-5))), Deliver(KxavFrame(3, 0), Record(2, 3)),
                       Deliver(KxavFrame(-1, 1), Record(0, 0))},
                      {{1, 0}, {2, 0}, {1, 0}}}),
    [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST_F(StreamAnalyzerTest, KeyFrameWithoutExtensionRecordFilesAZeroRecord) {
    auto front = Make(kTestType);
    FrameInfo key = KxavFrame(10, 0);
    FrameInfo p = KxavFrame(11, 1);
    // With a null extension record the key frame still files a record, one with all fields zero.
    ASSERT_EQ(front->OnFrame(&key, nullptr), ERR_SUCCESS);
    ASSERT_EQ(front->OnFrame(&p, nullptr), ERR_SUCCESS);
    FrameInfo frame;
    ExtKXAVIFrameInfo ext = Record(-1, 0);
    ASSERT_EQ(front->GetOneFrame(frame, ext), ERR_SUCCESS);
    // The tag reads 0 rather than the -1 sentinel, so a zero record was attached.
    EXPECT_EQ(+ext.nFogThMode, 0);
}

// ---- Decryption mark ----

struct MarkCase {
    const char* intent;
    // The field streamType is the container of the frame and encryptType the encryption kind.
    // decrypted marks the frame as already decrypted, and flagPos is set as both mark positions.
    uint32_t streamType;
    uint32_t encryptType;
    uint8_t decrypted;
    uint32_t flagPos;
    // The field value is the byte expected at index written. fieldsCleared says whether the
    // encryption type and length must read 0 afterwards.
    int written;  // index in the frame of the rewritten byte, -1 none
    uint8_t value;
    bool fieldsCleared;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << Testing::CaseName(c.intent); }
class StreamAnalyzerMarkTest : public StreamAnalyzerTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StreamAnalyzerMarkTest, DecryptedFrameStopsAnnouncingEncryption) {
    const MarkCase& c = GetParam();
    auto front = Make(kTestType);
    constexpr size_t kFrameAt = 8, kFrameLen = 16;
    // The 16-byte frame sits at offset 8 of a 64-byte buffer of 0x5A. Any write outside the frame
    // changes a guard byte and fails the buffer comparison.
    std::vector<uint8_t> buffer(64, 0x5A);  // the frame with guard bytes on both sides
    FrameInfo in = KxavFrame(1, 1, c.streamType);
    in.pFrameData = buffer.data() + kFrameAt;
    in.nFrameDataLen = kFrameLen;
    in.nEncryptType = c.encryptType;
    in.nEncryptLen = 100;
    in.bDecrypted = c.decrypted;
    in.nEncryptFlagPos1 = c.flagPos;
    in.nEncryptFlagPos8 = c.flagPos;
    ASSERT_EQ(front->OnFrame(&in, nullptr), ERR_SUCCESS);

    FrameInfo out;
    ExtKXAVIFrameInfo ext;
    ASSERT_EQ(front->GetOneFrame(out, ext), ERR_SUCCESS);
    std::vector<uint8_t> expected(64, 0x5A);
    if (c.written >= 0) expected[kFrameAt + c.written] = c.value;
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(+out.nEncryptType, c.fieldsCleared ? 0u : c.encryptType);
    EXPECT_EQ(+out.nEncryptLen, c.fieldsCleared ? 0u : 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAnalyzerMarkTest,
    ::testing::Values(MarkCase{"kind 1: 255 after the item tag", STREAM_TYPE_KXAV, 1, 1, 3, 4, 0xFF, true},
                      MarkCase{"kind 8: 0 two bytes after the item", STREAM_TYPE_KXAV, 8, 1, 3, 5, 0x00, true},
                      MarkCase{"SVC streams too", STREAM_TYPE_SVC, 1, 1, 0, 1, 0xFF, true},
                      MarkCase{"kind 1 mark on the last byte of the frame", STREAM_TYPE_KXAV, 1, 1, 14, 15, 0xFF, true},
                      MarkCase{"kind 1 mark just past the frame is not written", STREAM_TYPE_KXAV, 1, 1, 15, -1, 0, true},
                      MarkCase{"kind 8 mark past the frame is not written", STREAM_TYPE_KXAV, 8, 1, 14, -1, 0, true},
                      MarkCase{"a huge mark position does not wrap", STREAM_TYPE_KXAV, 8, 1, 0xFFFFFFFFu, -1, 0, true},
                      MarkCase{"not decrypted: left as it is", STREAM_TYPE_KXAV, 1, 0, 3, -1, 0, false},
                      MarkCase{"another encryption kind: left as it is", STREAM_TYPE_KXAV, 3, 1, 3, -1, 0, false},
                      MarkCase{"another container: left as it is", kTestType, 1, 1, 3, -1, 0, false}),
    [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST_F(StreamAnalyzerTest, DecryptionMarkWithoutFrameDataWritesNothing) {
    auto front = Make(kTestType);
    // No data pointer is assigned to the frame, so no mark can be written even though the length
    // is 16.
    FrameInfo in = KxavFrame(1, 1);
    in.nFrameDataLen = 16;
    in.nEncryptType = 1;
    in.bDecrypted = 1;
    ASSERT_EQ(front->OnFrame(&in, nullptr), ERR_SUCCESS);
    FrameInfo out;
    ExtKXAVIFrameInfo ext;
    ASSERT_EQ(front->GetOneFrame(out, ext), ERR_SUCCESS);
    // The encryption type is cleared even though no byte could be written.
    EXPECT_EQ(+out.nEncryptType, 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
