/*
 * Tests CKXAVStream's KXAV frame parser through the test harness. Streams built with KXAVWriter
 * are parsed whole or fed in blocks, and each delivered frame's FrameInfo, extension record, data
 * and body are compared with expected values. The cases cover header fields, resynchronisation
 * after damaged headers and stray trailer codes, and body and picture checks. They also cover
 * lost-frame reports, kind 1 and kind 8 decryption, body prefixes, key-frame carry-over, the
 * picture size hook, allocation-free steady parsing, block-size independence and single in-memory
 * frames. Several tests rely on parser state that lasts across Feed or ParseData calls, such as
 * the key-frame cache and the key ring, so they reuse one harness or parser.
 */
#include "stream/kxav/KXAVStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sstream>

#include "stream/kxav/KXAVTestHarness.h"
#include "support/AllocationCounter.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;
using Quolex::Testing::AllocationScope;

// Counts frames and decrypted flags without storing anything, so it can run inside an
// AllocationScope where recording whole frames would allocate.
class CountingOnlySink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        ++frames;
        // Adding the flag counts the frames the parser decrypted, because the tests expect
        // bDecrypted to be 0 or 1.
        decrypted += frame->bDecrypted;
        return 0;
    }
    size_t frames = 0;
    size_t decrypted = 0;
};

// The 16-byte kind-1 key. SetDecryptKey accepts it with length 16 and rejects the same pointer
// with length 20.
const Bytes kAesKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Makes a distinct kind-8 key for each n. The 16-byte identifier is zero except for 0xA0 first and
// n last, and the 32 key bytes are all 0x30 + n. For example, n = 2 gives an identifier ending in
// 0x02 and key bytes of 0x32.
Kind8Key TestKind8Key(uint8_t n = 1) {
    Kind8Key key;
    key.keyId = Bytes(16, 0);
    key.keyId[0] = 0xA0;
    key.keyId[15] = n;
    key.key = Bytes(32, static_cast<uint8_t>(0x30 + n));
    return key;
}

// The IV written into kind-8 frames. KindEightDecryptsAnyLengthInPlace checks that it is copied
// unchanged into abyIV.
const Bytes kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};


// --- header fields -------------------------------------------------------------------------

TEST(KXAVStream, FillsHeaderFieldsAndPointers) {
    const Bytes body = PatternBody(100, 3);
    const Bytes frame = KXAVWriter(0xFD)
                            .Seq(0x01020304)
                            .Time(PackTime(2023, 11, 28, 23, 59, 58))
                            .TimeStamp(0xBEEF)
                            .Item({0xA0, 0, 0xE7, 0x03})  // millisecond 999
                            .Body(body)
                            .Build();
    // ParseOne parses a stream holding the one frame and returns that frame's record. A code of 0
    // in nValid marks a frame that passed every check.
    const SeenKXAV seen = ParseOne(frame);
    EXPECT_EQ(V(seen.frame.nValid), 0u);
    EXPECT_EQ(V(seen.frame.nFrameSeq), 0x01020304);
    // For a key frame (type byte 0xFD), the extension record's nIFrameSeq repeats the frame's own
    // sequence number.
    EXPECT_EQ(V(seen.ext.nIFrameSeq), 0x01020304u);
    EXPECT_EQ(V(seen.frame.nTimeStamp), 0xBEEFu);
    const SPTime& t = seen.frame.struTime;
    EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond, t.nMillisecond}),
              std::vector<int>({2023, 11, 28, 23, 59, 58, 999}));
    EXPECT_EQ(V(seen.frame.nStreamType), 8u);
    // data is the whole frame as built, and body is only the payload between the items and the
    // trailer.
    EXPECT_EQ(seen.data, frame);
    EXPECT_EQ(seen.body, body);
    // The frame length is the 24-byte header, the one 4-byte item, the 100-byte body and the
    // 8-byte trailer, which is 136 bytes.
    EXPECT_EQ(V(seen.frame.nFrameDataLen), 24u + 4 + 100 + 8);
    EXPECT_EQ(seen.frameOffset, 0u);
}

TEST(KXAVStream, TimeWithoutMillisecondItemHasZeroMillisecond) {
    // Out-of-calendar values such as month 15, hour 31 and minute 63 come back unchanged, so the
    // packed time is unpacked without any range check. Without a millisecond item the millisecond
    // is 0.
    const SeenKXAV seen = ParseOne(KXAVWriter().Time(PackTime(2063, 15, 31, 31, 63, 63)).Body(PatternBody(20)).Build());
    const SPTime& t = seen.frame.struTime;
    EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond, t.nMillisecond}),
              std::vector<int>({2063, 15, 31, 31, 63, 63, 0}));
}

// --- header checks and resynchronisation ---------------------------------------------------

struct HeaderCase {
    // Names the case for the test name and for SCOPED_TRACE.
    const char* intent;
    // Builds the damaged frame when the case runs.
    std::function<Bytes()> frame;
    // Expected nValid for the damaged frame.
    uint32_t valid;
    // Expected nFrameDataLen, which is the bytes delivered for the damaged frame.
    uint32_t deliveredLength;
};

// Each case breaks one header or trailer check, and all of them expect code 2 with only the 4
// start-code bytes delivered. In the length-35 case the 24-byte header, the 4-byte item and the
// 8-byte trailer need 36 bytes, one more than declared.
const HeaderCase kHeaderCases[] = {
    {"wrong checksum", [] { return KXAVWriter().Checksum(0x11).Body(PatternBody(30)).Build(); }, 2, 4},
    {"length 0", [] { return KXAVWriter().HeaderLength(0).Body(PatternBody(30)).Build(); }, 2, 4},
    {"length 0x1400000", [] { return KXAVWriter().HeaderLength(0x1400000).Body(PatternBody(30)).Build(); }, 2, 4},
    {"length shorter than header, area and trailer",
     [] { return KXAVWriter().Item({0x8B, 0, 0, 0}).HeaderLength(35).Body(PatternBody(30)).Build(); }, 2, 4},
    {"extension area longer than the frame", [] { return KXAVWriter().ExtLength(200).Body(PatternBody(30)).Build(); }, 2, 4},
    {"trailer code wrong", [] { return KXAVWriter().TrailerCode("kxaw").Body(PatternBody(30)).Build(); }, 2, 4},
    {"trailer length wrong", [] { return KXAVWriter().TrailerLength(1).Body(PatternBody(30)).Build(); }, 2, 4},
};

class KXAVHeaderChecks : public testing::TestWithParam<HeaderCase> {};

// After the damaged frame is reported, scanning resumes 4 bytes past its start code. The parser
// then meets the damaged frame's own "kxav" trailer as a stray code (code 5), unless the case
// corrupted that trailer, and finally meets the good frame.
TEST_P(KXAVHeaderChecks, DamagedHeaderIsSkippedByFourBytes) {
    const HeaderCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    const Bytes bad = c.frame();
    const Bytes good = KXAVWriter(0xF0).Seq(7).Body(PatternBody(40, 1)).Build();
    const auto frames = ParseKXAV(Cat({bad, good}));
    // At least two frames must exist before the first is indexed. The exact count depends on
    // whether the trailer survived.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(V(frames[0].frame.nValid), c.valid);
    EXPECT_EQ(V(frames[0].frame.nFrameDataLen), c.deliveredLength);
    EXPECT_EQ(frames[0].data, Bytes({'K', 'X', 'A', 'V'}));
    EXPECT_EQ(frames[0].body, frames[0].data) << "a damaged frame is delivered raw";
    // The damaged frame's own trailer code, when intact, is met as a stray code.
    const bool trailerIntact = std::string(c.intent) != "trailer code wrong";
    ASSERT_EQ(frames.size(), trailerIntact ? 3u : 2u);
    if (trailerIntact) {
        EXPECT_EQ(V(frames[1].frame.nValid), 5u);
    }
    EXPECT_EQ(V(frames.back().frame.nValid), 0u);
    EXPECT_EQ(frames.back().data, good);
    // Offsets count from the start of everything fed, so the good frame sits exactly bad.size()
    // bytes in.
    EXPECT_EQ(frames.back().frameOffset, bad.size());
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVHeaderChecks, testing::ValuesIn(kHeaderCases),
                         Testing::IntentName());

// With 'x' before "kxav" and 'y' after it, the stray code is delivered as a 4-byte code-5 frame at
// offset 1, followed by the good frame intact.
TEST(KXAVStream, StrayTrailerCodeGivesCodeFive) {
    const Bytes good = KXAVWriter(0xF0).Body(PatternBody(40)).Build();
    const auto frames = ParseKXAV(Cat({{'x', 'k', 'x', 'a', 'v', 'y'}, good}));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(V(frames[0].frame.nValid), 5u);
    EXPECT_EQ(frames[0].data, Bytes({'k', 'x', 'a', 'v'}));
    EXPECT_EQ(frames[0].frameOffset, 1u);
    EXPECT_EQ(frames[1].data, good);
}

TEST(KXAVStream, StrayTrailerCodeAtTheEndWaitsForTheNextByte) {
    // Otherwise the four bytes the base keeps for a cut start code would report it twice.
    KXAVHarness h;
    // Nothing is delivered yet, because the byte after the stray code has not arrived.
    h.Feed({'a', 'k', 'x', 'a', 'v'});
    EXPECT_TRUE(h.Frames().empty());
    h.Feed({'b'});
    h.Feed({'c'});
    // Once two more bytes have arrived, exactly one code-5 frame exists at offset 1, not two.
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(V(h.Frames()[0].frame.nValid), 5u);
    EXPECT_EQ(h.Frames()[0].frameOffset, 1u);
}

TEST(KXAVStream, ResyncFindsTheFrameInsideADamagedOne) {
    // The damaged frame's body holds a whole good frame: scanning resumes 4 bytes after the
    // bad start code and finds it.
    const Bytes inner = KXAVWriter(0xF0).Seq(3).Body(PatternBody(30)).Build();
    // The outer frame's checksum is broken and its body is 5 bytes, the inner frame, then 5 more
    // bytes. That places the inner start code at 24 + 5 = 29.
    const Bytes outer = KXAVWriter().Checksum(0).Body(Cat({PatternBody(5), inner, PatternBody(5)})).Build();
    const auto frames = ParseKXAV(outer);
    ASSERT_EQ(frames.size(), 3u);  // damaged outer, inner, and the outer's stray trailer
    EXPECT_EQ(V(frames[0].frame.nValid), 2u);
    EXPECT_EQ(V(frames[1].frame.nValid), 0u);
    EXPECT_EQ(frames[1].data, inner);
    EXPECT_EQ(frames[1].frameOffset, 24u + 5);
    // The inner frame consumes its own trailer, so the only stray code left is the outer frame's.
    EXPECT_EQ(V(frames[2].frame.nValid), 5u);
}

TEST(KXAVStream, FrameOfMaximumLengthIsAccepted) {
    // A 0x1400000 - 1 - 32 byte body plus the 24-byte header and 8-byte trailer gives 0x1400000 -
    // 1 bytes. That is one below the length the header-check table rejects.
    const Bytes frame = KXAVWriter(0xF1, 1).Body(Bytes(0x1400000 - 1 - 32, 0)).Build();
    ASSERT_EQ(frame.size(), 0x1400000u - 1);
    const auto frames = ParseKXAV(frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(V(frames[0].frame.nValid), 0u);
    EXPECT_EQ(V(frames[0].frame.nFrameDataLen), 0x1400000u - 1);
}

// The frame is 40 bytes: a 24-byte header, an 8-byte body and an 8-byte trailer. With 47 bytes
// buffered it is still held, and the 48th byte releases it whole.
TEST(KXAVStream, ShortFrameWaitsForFortyEightBytes) {
    const Bytes frame = KXAVWriter(0xF0).Body(PatternBody(8)).Build();
    ASSERT_EQ(frame.size(), 40u);
    KXAVHarness h;
    h.Feed(frame);
    EXPECT_TRUE(h.Frames().empty());
    h.Feed(PatternBody(7));
    EXPECT_TRUE(h.Frames().empty());
    h.Feed(PatternBody(1));
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(h.Frames()[0].data, frame);
}

// A 5000-byte body fed without its last byte stays buffered. The final byte completes it, and it
// is delivered identical to the built frame.
TEST(KXAVStream, IncompleteFrameIsKeptUntilItsEnd) {
    const Bytes frame = KXAVWriter().Body(PatternBody(5000)).Build();
    KXAVHarness h;
    h.Feed(Bytes(frame.begin(), frame.end() - 1));
    EXPECT_TRUE(h.Frames().empty());
    h.Feed(Bytes(frame.end() - 1, frame.end()));
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(h.Frames()[0].data, frame);
}

// --- verification --------------------------------------------------------------------------

struct BodyCheckCase {
    // Names the case for the test name and trace.
    const char* intent;
    // Body-check method byte written by the writer: 0, 1, 2 or the unlisted 7.
    uint8_t method;
    // Value stored in the frame. nullopt leaves it to the writer, and every such case is expected
    // to pass.
    std::optional<uint32_t> value;
    // Body length chosen so that word methods meet a short tail.
    size_t bodyLength;
    // Expected nValid: 0 on a match, 4 on a mismatch.
    uint32_t valid;
};

// The lengths 103, 102 and 101 leave 3-, 2- and 1-byte tails after whole 4-byte words. An unknown
// method compares against 0, and an empty body fails even when the stored value is 0.
const BodyCheckCase kBodyChecks[] = {
    {"word sum", 0, std::nullopt, 103, 0},
    {"word sum wrong", 0, 0x12345678u, 103, 4},
    {"word XOR", 1, std::nullopt, 102, 0},
    {"word XOR wrong", 1, 1u, 102, 4},
    {"CRC-32", 2, std::nullopt, 101, 0},
    {"CRC-32 wrong", 2, 0u, 101, 4},
    {"unknown method checks against 0", 7, 0u, 100, 0},
    {"unknown method with a non-zero value fails", 7, 5u, 100, 4},
    {"empty body fails", 0, 0u, 0, 4},
};

class KXAVBodyCheck : public testing::TestWithParam<BodyCheckCase> {};

TEST_P(KXAVBodyCheck, SetsCodeFourOnMismatch) {
    const BodyCheckCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF0).BodyCheck(c.method, c.value).Body(PatternBody(c.bodyLength, 9)).Build());
    EXPECT_EQ(V(seen.frame.nValid), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVBodyCheck, testing::ValuesIn(kBodyChecks),
                         Testing::IntentName());

TEST(KXAVStream, BodyCheckWordSumOfAKnownBody) {
    // Words 0x04030201 + 0x00000605 (short tail zero-padded at the top).
    const Bytes body = {1, 2, 3, 4, 5, 6};
    // The word sum of this body is 0x04030201 + 0x00000605 = 0x04030806.
    const Bytes frame = Cat({KXAVWriter(0xF0).BodyCheck(0, 0x04030201u + 0x0605u).Body(body).Build()});
    EXPECT_EQ(ParseOne(frame).frame.nValid, 0u);
    // XOR of the same two words gives 0x04030604.
    const Bytes xorFrame = KXAVWriter(0xF0).BodyCheck(1, 0x04030201u ^ 0x0605u).Body(body).Build();
    EXPECT_EQ(ParseOne(xorFrame).frame.nValid, 0u);
    // Method 2 matches zlib's crc32 started from 0 over the body bytes.
    const Bytes crcFrame = KXAVWriter(0xF0).BodyCheck(2, static_cast<uint32_t>(crc32(0, body.data(), 6))).Body(body).Build();
    EXPECT_EQ(ParseOne(crcFrame).frame.nValid, 0u);
}

// Builds a picture body with a 12-byte header: a 4-byte kind, a little-endian CRC-32 of the
// picture, and a little-endian picture length, followed by the picture. Passing crc or length
// overrides the true value to make damaged cases.
Bytes PictureBody(const char* kind, const Bytes& picture, std::optional<uint32_t> crc = std::nullopt,
                  std::optional<uint32_t> length = std::nullopt) {
    const uint32_t realCrc = static_cast<uint32_t>(crc32(0, picture.data(), static_cast<uInt>(picture.size())));
    return Cat({Bytes(kind, kind + 4), Le32(crc.value_or(realCrc)), Le32(length.value_or(static_cast<uint32_t>(picture.size()))),
                picture});
}

// One picture-header case: the body to carry, the expected nValid, the expected nFrameSubType, and
// the delivered body length after the 12-byte header.
struct PictureCase {
    const char* intent;
    Bytes body;
    uint32_t valid;
    uint32_t subType;
    size_t bodyLength;
};

const Bytes kPicture = PatternBody(50, 4);

// Under sub byte 6 the kind decides the sub-type: JPEG gives 5, BMP gives 6, TEXT gives 4, and any
// other kind gives 0. A bad CRC or length gives code 8. A length of 49 delivers 49 bytes, while
// 1000 is clamped to the 50 present. An 11-byte body is too short for the header and is left
// whole.
const PictureCase kPictureCases[] = {
    {"JPEG picture", PictureBody("JPEG", kPicture), 0, 5, 50},
    {"BMP picture", PictureBody("BMP ", kPicture), 0, 6, 50},
    {"TEXT picture", PictureBody("TEXT", kPicture), 0, 4, 50},
    {"other kind keeps the sub-type", PictureBody("WXYZ", kPicture), 0, 0, 50},
    {"wrong CRC", PictureBody("JPEG", kPicture, 1u), 8, 5, 50},
    {"length field too small", PictureBody("JPEG", kPicture, std::nullopt, 49u), 8, 5, 49},
    {"length field past the frame is clamped", PictureBody("JPEG", kPicture, std::nullopt, 1000u), 8, 5, 50},
    {"body shorter than the picture header", Bytes(11, 1), 8, 0, 11},
};

class KXAVPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(KXAVPicture, ChecksThePictureHeader) {
    const PictureCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF1, 6).Body(c.body).Build());
    EXPECT_EQ(V(seen.frame.nValid), c.valid);
    EXPECT_EQ(V(seen.frame.nFrameSubType), c.subType);
    EXPECT_EQ(seen.body.size(), c.bodyLength);
    // Only bodies holding a full 12-byte header are compared; the delivered body is the picture,
    // cut to the expected length.
    if (c.body.size() >= 12) {
        EXPECT_EQ(seen.body, Bytes(c.body.begin() + 12, c.body.begin() + 12 + c.bodyLength));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVPicture, testing::ValuesIn(kPictureCases),
                         Testing::IntentName());

// Kind-1 encryption without a key skips the picture check. The wrong CRC is therefore not
// reported, and the 12-byte header is not stripped.
TEST(KXAVStream, EncryptedPictureIsNotCheckedWithoutKey) {
    const Bytes body = PictureBody("JPEG", kPicture, 1u);  // would fail
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF1, 6).EncryptKind1(kAesKey).Body(body).Build());
    EXPECT_EQ(V(seen.frame.nValid), 0u);
    EXPECT_EQ(V(seen.frame.nEncryptType), 1u);
    EXPECT_EQ(seen.body.size(), body.size());
}

// --- lost frames ---------------------------------------------------------------------------

std::vector<std::string> Summaries(const std::vector<SeenKXAV>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(std::to_string(V(f.frame.nFrameType)) + ":" + std::to_string(V(f.frame.nFrameSeq)) + ":" +
                      std::to_string(V(f.frame.nValid)) + (f.hasExt ? "" : ":noext"));
    return out;
}

struct SequenceCase {
    const char* intent;
    std::vector<std::pair<uint8_t, uint32_t>> frames;  // type byte, sequence
    std::vector<std::string> expected;                 // type:seq:valid
};

// A gap is reported as one code-7 entry numbered one below the arriving frame. For example, 6 then
// 9 yields "1:8:7", and 5 then 2 yields "1:1:7". A repeated number and the sequence numbers of
// audio (type 2) and data (type 3) frames cause no report.
const SequenceCase kSequenceCases[] = {
    {"gap reported before the frame", {{0xFD, 5}, {0xFC, 6}, {0xFC, 9}},
     {"1:5:0", "1:6:0", "1:8:7:noext", "1:9:0"}},
    {"repeated number tolerated", {{0xFD, 5}, {0xFC, 5}, {0xFC, 6}}, {"1:5:0", "1:5:0", "1:6:0"}},
    {"audio and data do not count", {{0xFD, 5}, {0xF0, 100}, {0xF1, 3}, {0xFC, 6}},
     {"1:5:0", "2:100:0", "3:3:0", "1:6:0"}},
    {"backwards jump is a gap too", {{0xFD, 5}, {0xFC, 2}, {0xFC, 3}}, {"1:5:0", "1:1:7:noext", "1:2:0", "1:3:0"}},
};

class KXAVSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(KXAVSequence, ReportsLostFrames) {
    const SequenceCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    Bytes stream;
    // Appends each built frame to one continuous stream.
    for (const auto& [type, seq] : c.frames) stream = Cat({stream, KXAVWriter(type).Seq(seq).Body(PatternBody(20)).Build()});
    const auto frames = ParseKXAV(stream);
    EXPECT_EQ(Summaries(frames), c.expected);
    // A code-7 entry carries the offset of the frame that revealed the gap.
    for (size_t i = 0; i + 1 < frames.size(); ++i)
        if (V(frames[i].frame.nValid) == 7) {
            EXPECT_EQ(frames[i].frameOffset, frames[i + 1].frameOffset);
        }
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVSequence, testing::ValuesIn(kSequenceCases),
                         Testing::IntentName());

TEST(KXAVStream, MultiChannelVideoDoesNotCount) {
    // Two video frames differ only in the third byte of their 0x96 item. The jump from 5 to 50
    // between them is not reported as a gap.
    const Bytes stream = Cat({KXAVWriter().Seq(5).Item({0x96, 2, 0, 0}).Body(PatternBody(20)).Build(),
                              KXAVWriter().Seq(50).Item({0x96, 2, 1, 0}).Body(PatternBody(20)).Build()});
    EXPECT_EQ(Summaries(ParseKXAV(stream)), std::vector<std::string>({"1:5:0", "1:50:0"}));
}

// --- decryption ----------------------------------------------------------------------------

TEST(KXAVStream, SetDecryptKeyResults) {
    // SetDecryptKey returns 0 when it accepts a key and 6 otherwise. The cases here return 6 for a
    // wrong kind-1 length, the unknown kind 3, and a null kind-8 record.
    CKXAVStream parser;
    EXPECT_EQ(parser.SetDecryptKey(1, kAesKey.data(), 16), 0u);
    EXPECT_EQ(parser.SetDecryptKey(1, kAesKey.data(), 20), 6u);
    EXPECT_EQ(parser.SetDecryptKey(3, kAesKey.data(), 16), 6u);
    const Bytes record = TestKind8Key().Record();
    EXPECT_EQ(parser.SetDecryptKey(8, record.data(), 49), 0u);
    EXPECT_EQ(parser.SetDecryptKey(8, nullptr, 49), 6u);
}

TEST(KXAVStream, KindOneDecryptsWholeBlocksInPlace) {
    const Bytes clear = PatternBody(100, 5);
    // The 4-byte 0x8B item comes first, so the kind-1 flag sits at 24 + 4 = 28.
    const Bytes frame = KXAVWriter().Item({0x8B, 0, 0, 0}).EncryptKind1(kAesKey).Body(clear).Build();
    KXAVHarness h;
    ASSERT_EQ(h.parser->SetDecryptKey(1, kAesKey.data(), 16), 0u);
    // WithTail adds data after the frame that the harness delivers as a second frame; only the
    // first is checked.
    h.Feed(WithTail(frame));
    ASSERT_EQ(h.Frames().size(), 2u);
    const SeenKXAV& seen = h.Frames()[0];
    EXPECT_EQ(V(seen.frame.nValid), 0u);
    EXPECT_EQ(V(seen.frame.bDecrypted), 1);
    EXPECT_EQ(V(seen.frame.nEncryptType), 1u);
    // The declared length covers the whole 100-byte body, but only 96 bytes (six 16-byte blocks)
    // are decrypted.
    EXPECT_EQ(V(seen.frame.nEncryptLen), 100u);
    EXPECT_EQ(V(seen.frame.nEncryptFlagPos1), 24u + 4);
    EXPECT_EQ(seen.data[V(seen.frame.nEncryptFlagPos1)], 0x89);
    EXPECT_EQ(Bytes(seen.body.begin(), seen.body.begin() + 96), Bytes(clear.begin(), clear.begin() + 96));
    // The last 4 bytes were stored clear (the writer encrypts whole blocks only).
    EXPECT_EQ(Bytes(seen.body.begin() + 96, seen.body.end()), Bytes(clear.begin() + 96, clear.end()));
}

TEST(KXAVStream, KindOneWithoutKeyIsDeliveredAsStored) {
    // Without a key the frame passes its checks and is delivered byte-for-byte as built, with
    // bDecrypted still 0.
    const Bytes frame = KXAVWriter().EncryptKind1(kAesKey).Body(PatternBody(64)).Build();
    const SeenKXAV seen = ParseOne(frame);
    EXPECT_EQ(V(seen.frame.nValid), 0u);
    EXPECT_EQ(V(seen.frame.bDecrypted), 0);
    EXPECT_EQ(seen.data, frame);
}

TEST(KXAVStream, KindOneRangeAndWrongRegion) {
    const Bytes clear = PatternBody(80, 2);
    KXAVHarness h;
    ASSERT_EQ(h.parser->SetDecryptKey(1, kAesKey.data(), 16), 0u);
    // The first frame encrypts 40 bytes at offset 8 of an 80-byte body. The second names a region
    // at offset 70 of length 20, which ends at 90, past the body. The audio frame confirms that
    // parsing continues after the error.
    h.Feed(Cat({KXAVWriter().Seq(1).EncryptKind1Range(kAesKey, 8, 40).Body(clear).Build(),
                KXAVWriter().Seq(2).Item(Cat({{0x95, 0}, Le16(70), Le32(20)})).Body(clear).Build(),
                KXAVWriter(0xF0).Body(PatternBody(40)).Build()}));
    ASSERT_EQ(h.Frames().size(), 3u);
    const SeenKXAV& ranged = h.Frames()[0];
    EXPECT_EQ(V(ranged.frame.nValid), 0u);
    EXPECT_EQ(V(ranged.frame.nEncryptOffset), 8);
    EXPECT_EQ(V(ranged.frame.nEncryptLen), 40u);
    // With no item before it, the flag position is the first byte after the 24-byte header.
    EXPECT_EQ(V(ranged.frame.nEncryptFlagPos1), 24u);
    EXPECT_EQ(ranged.body, clear) << "bytes 8..39 decrypted, 40..47 never encrypted";
    // A region running past the body is reported as code 13, and the frame is left undecrypted.
    EXPECT_EQ(V(h.Frames()[1].frame.nValid), 13u) << "region 70+20 passes the 80-byte body";
    EXPECT_EQ(V(h.Frames()[1].frame.bDecrypted), 0);
}

TEST(KXAVStream, KindEightDecryptsAnyLengthInPlace) {
    const Kind8Key key = TestKind8Key();
    const Bytes clear = PatternBody(90, 6);
    // Offset 10 and length 35 are not block multiples; the body still comes back fully clear. The
    // writer's CRC body check must pass after decryption.
    const Bytes frame = KXAVWriter().Item({0x8B, 0, 0, 0}).EncryptKind8(key, kIv, 10, 35).BodyCheck(2).Body(clear).Build();
    KXAVHarness h;
    const Bytes record = key.Record();
    ASSERT_EQ(h.parser->SetDecryptKey(8, record.data(), 49), 0u);
    h.Feed(WithTail(frame));
    ASSERT_EQ(h.Frames().size(), 2u);
    const SeenKXAV& seen = h.Frames()[0];
    EXPECT_EQ(V(seen.frame.nValid), 0u) << "the body check runs over the decrypted body";
    EXPECT_EQ(V(seen.frame.bDecrypted), 1);
    EXPECT_EQ(V(seen.frame.nEncryptType), 8u);
    EXPECT_EQ(V(seen.frame.nEncryptOffset), 10);
    EXPECT_EQ(V(seen.frame.nEncryptLen), 35u);
    // nKeyCheck reports the check value stored in the frame, which equals key.Check() for the key
    // that encrypted it.
    EXPECT_EQ(V(seen.frame.nKeyCheck), key.Check());
    EXPECT_EQ(V(seen.frame.nEncryptFlagPos8), 24u + 4);
    EXPECT_EQ(seen.data[V(seen.frame.nEncryptFlagPos8)], 0xB5);
    // The 16-byte key identifier and IV are copied from the frame into FrameInfo.
    EXPECT_EQ(Bytes(V(seen.frame.abyKeyId), V(seen.frame.abyKeyId) + 16), key.keyId);
    EXPECT_EQ(Bytes(V(seen.frame.abyIV), V(seen.frame.abyIV) + 16), kIv);
    EXPECT_EQ(seen.body, clear);
}

TEST(KXAVStream, KindEightFailuresAndMissingKey) {
    const Kind8Key key = TestKind8Key(1);
    const Kind8Key other = TestKind8Key(2);
    const Bytes clear = PatternBody(40, 6);
    // The frames carry, in order: a check value off by one bit, an identifier never stored, a zero
    // identifier with the flag requesting slot 0, and a correct frame.
    const Bytes stream = Cat({
        KXAVWriter(0xF0).EncryptKind8(key, kIv, 0, 40, static_cast<uint16_t>(key.Check() ^ 1)).Body(clear).Build(),
        KXAVWriter(0xF0).EncryptKind8(other, kIv, 0, 40).Body(clear).Build(),  // identifier not stored
        KXAVWriter(0xF0).EncryptKind8(key, kIv, 0, 40, std::nullopt, true).Body(clear).Build(),  // slot 0, id check
        KXAVWriter(0xF0).EncryptKind8(key, kIv, 0, 40).Body(clear).Build(),
    });
    {
        KXAVHarness h;
        const Bytes record = key.Record();
        ASSERT_EQ(h.parser->SetDecryptKey(8, record.data(), 49), 0u);
        h.Feed(stream);
        ASSERT_EQ(h.Frames().size(), 4u);
        EXPECT_EQ(V(h.Frames()[0].frame.nValid), 13u) << "wrong check value";
        EXPECT_EQ(V(h.Frames()[1].frame.nValid), 13u) << "unknown identifier";
        // A zero identifier falls back to slot 0, which here holds the key given to SetDecryptKey,
        // so this frame decrypts.
        EXPECT_EQ(V(h.Frames()[2].frame.nValid), 0u) << "zero identifier uses slot 0";
        EXPECT_EQ(h.Frames()[2].body, clear);
        EXPECT_EQ(h.Frames()[3].body, clear);
    }
    {
        // Without any key, none of the four frames is flagged as an error or decrypted, and every
        // body stays encrypted.
        KXAVHarness noKey;
        noKey.Feed(stream);
        ASSERT_EQ(noKey.Frames().size(), 4u);
        for (const auto& f : noKey.Frames()) {
            EXPECT_EQ(V(f.frame.nValid), 0u);
            EXPECT_EQ(V(f.frame.bDecrypted), 0);
            EXPECT_NE(f.body, clear);
        }
    }
}

TEST(KXAVStream, InStreamKeyFrameFeedsTheKindEightRing) {
    const Kind8Key key = TestKind8Key(4);
    const Bytes record = key.Record();
    // The key frame body is 3, a little-endian length, a zero byte, then the record. Its length of
    // record.size() + 1 matches exactly the bytes that follow the length field.
    const Bytes keyBody = Cat({{3}, Le16(static_cast<uint32_t>(record.size()) + 1), {0}, record});
    const Bytes clear = PatternBody(64, 7);
    const Bytes stream = Cat({KXAVWriter(0xF1, 22).Body(keyBody).Build(),
                              KXAVWriter(0xF0).EncryptKind8(key, kIv, 0, 64).Body(clear).Build()});
    const auto frames = ParseKXAV(stream);
    ASSERT_EQ(frames.size(), 2u);
    // Type 0xF1 with sub byte 22 is reported as sub-type 25.
    EXPECT_EQ(V(frames[0].frame.nFrameSubType), 25u);
    EXPECT_EQ(frames[0].body, keyBody) << "the key frame is still delivered";
    EXPECT_EQ(V(frames[1].frame.bDecrypted), 1);
    EXPECT_EQ(frames[1].body, clear);
}

TEST(KXAVStream, InStreamKeyFrameWithBadLengthIsIgnored) {
    const Kind8Key key = TestKind8Key(4);
    const Bytes record = key.Record();
    // One length (500) runs past the body and the other (0) is empty. Neither adds a key, so the
    // third frame stays encrypted.
    const Bytes stream = Cat({KXAVWriter(0xF1, 22).Body(Cat({{3}, Le16(500), {0}, record})).Build(),
                              KXAVWriter(0xF1, 22).Body(Cat({{3}, Le16(0), {0}, record})).Build(),
                              KXAVWriter(0xF0).EncryptKind8(key, kIv, 0, 64).Body(PatternBody(64)).Build()});
    const auto frames = ParseKXAV(stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(V(frames[2].frame.bDecrypted), 0);
}

// --- body prefixes -------------------------------------------------------------------------

TEST(KXAVStream, SubType21PrefixIsRemoved) {
    const Bytes payload = PatternBody(30);
    // Sub byte 18 on a data frame gives sub-type 21. The first body byte, 6, is the prefix's total
    // length, so exactly six bytes are stripped and bytes 1 to 3 are kept in abyPrefix21.
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF1, 18).Body(Cat({{6, 0xA, 0xB, 0xC, 0, 0}, payload})).Build());
    EXPECT_EQ(V(seen.frame.nFrameSubType), 21u);
    EXPECT_EQ(Bytes(V(seen.frame.abyPrefix21), V(seen.frame.abyPrefix21) + 3), Bytes({0xA, 0xB, 0xC}));
    EXPECT_EQ(seen.body, payload);
}

TEST(KXAVStream, SubType22PrefixIsRemoved) {
    const Bytes payload = PatternBody(30);
    // This 12-byte prefix starts with its own length, 12. It is followed by two 16-bit values, a
    // word whose low byte 0x33 becomes byPrefix22A, a 0x44 pair, and 0x55 for byPrefix22B.
    const Bytes prefix = Cat({Le16(12), Le16(0x1111), Le16(0x2222), Le16(0x0333), {0x44, 0x44}, {0x55, 0}});
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF2, 17).Body(Cat({prefix, payload})).Build());
    EXPECT_EQ(V(seen.frame.nFrameSubType), 22u);
    EXPECT_EQ(V(seen.frame.anPrefix22)[0], 0x1111);
    EXPECT_EQ(V(seen.frame.anPrefix22)[1], 0x2222);
    EXPECT_EQ(V(seen.frame.byPrefix22A), 0x33);
    EXPECT_EQ(V(seen.frame.byPrefix22B), 0x55);
    EXPECT_EQ(seen.body, payload);
}

TEST(KXAVStream, PrefixLongerThanTheBodyIsNotRemoved) {
    const Bytes body = Cat({{200, 1, 2, 3}, PatternBody(20)});
    // A declared prefix length of 200 exceeds the 24-byte body, so nothing is removed.
    const SeenKXAV seen = ParseOne(KXAVWriter(0xF1, 18).Body(body).Build());
    EXPECT_EQ(seen.body, body);
    // The prefix bytes are still copied into abyPrefix21 even though they stay in the body.
    EXPECT_EQ(V(seen.frame.abyPrefix21)[2], 3);
}

// --- key-frame carry-over ------------------------------------------------------------------

Bytes KeyFrame(uint32_t seq, uint8_t level, uint8_t w8, uint8_t codec, uint8_t rate, uint8_t rotation) {
    // A key frame whose 0x94 item sets the level and whose 0x80, 0x81 and 0x8B items give size,
    // codec, rate and rotation. Predicted frames of the same level inherit these values. In the
    // tests the width comes out as w8 times 8, so 80 gives 640.
    return KXAVWriter(0xFD)
        .Seq(seq)
        .Item({0x94, 2, level, 0})
        .Item({0x80, 1, w8, 45})
        .Item({0x81, 0, codec, rate})
        .Item({0x8B, rotation, 0, 0})
        .Item({0x93, 1, 2, 3, 4, 0, 0, 0})
        .Body(PatternBody(40))
        .Build();
}

// A predicted frame with a level item and an optional extra item of its own; its body is 30
// pattern bytes.
Bytes Predicted(uint8_t typeByte, uint8_t subByte, uint32_t seq, uint8_t level, const Bytes& extra = {}) {
    KXAVWriter w(typeByte, subByte);
    w.Seq(seq).Item({0x94, 2, level, 0});
    if (!extra.empty()) w.Item(extra);
    return w.Body(PatternBody(30)).Build();
}

TEST(KXAVStream, PredictedFramesTakeTheKeyFrameOfTheirLevel) {
    // Two key frames share sequence number 2 but differ in level, so each predicted frame must
    // pick the key frame that matches its own level.
    const Bytes stream = Cat({
        Predicted(0xFC, 0, 1, 0, {0x80, 1, 10, 10}),  // before any key frame: its own items
        KeyFrame(2, 0, 80, 8, 25, 90),
        KeyFrame(2, 1, 40, 12, 30, 0),
        Predicted(0xFC, 0, 3, 0),
        Predicted(0xFC, 0, 3, 1),
        Predicted(0xFE, 0, 4, 0),
        Predicted(0xFC, 0, 5, 0, {0x81, 0, 1, 12}),  // own rate item wins
    });
    const auto frames = ParseKXAV(stream);
    ASSERT_EQ(frames.size(), 7u);
    // Before any key frame, the predicted frame's own 0x80 item applies: 10 times 8 gives 80. With
    // no codec item, the encode type stays 0.
    EXPECT_EQ(V(frames[0].frame.nWidth), 80);
    EXPECT_EQ(V(frames[0].frame.nEncodeType), 0u);
    const auto& p0 = frames[3].frame;
    // From the level-0 key frame: width 80 times 8 is 640, height 45 times 8 is 360, plus codec,
    // rate 25 and rotation 90.
    EXPECT_EQ(std::vector<int64_t>({p0.nWidth, p0.nHeight, p0.nEncodeType, p0.nFrameRate, p0.nRotationAngle, p0.nDeinterlace}),
              std::vector<int64_t>({640, 360, 4, 25, 90, 1}));
    const auto& p1 = frames[4].frame;
    // The level-1 key frame supplies width 40 times 8, which is 320.
    EXPECT_EQ(std::vector<int64_t>({p1.nWidth, p1.nEncodeType, p1.nFrameRate, p1.nRotationAngle}),
              std::vector<int64_t>({320, 12, 30, 0}));
    EXPECT_EQ(V(frames[5].frame.nWidth), 640) << "B frames too";
    EXPECT_EQ(V(frames[6].frame.nFrameRate), 12);
    EXPECT_EQ(V(frames[6].frame.nEncodeType), 4u) << "the codec still comes from the key frame";
    EXPECT_EQ(V(frames[3].ext.nFogValid), 0u) << "only sub-type 19 takes the extension record";
}

TEST(KXAVStream, SubType19TakesTheKeyFrameExtensionAcrossParses) {
    const Bytes key = KXAVWriter(0xFD)
                          .Seq(10)
                          .Item({0x93, 1, 2, 3, 4, 0, 0, 0})
                          .Item({0xB1, 5, 7, 8, 9})
                          .Item(Cat({{0x9C}, Le24(1), Le16(3), {0, 0}, {4, 5, 6}}))
                          .Body(PatternBody(40))
                          .Build();
    // Type 0xFC with sub byte 1 gives sub-type 19. This frame is fed in a separate Feed call,
    // after the key frame's block has already been handed over.
    const Bytes p19 = KXAVWriter(0xFC, 1).Seq(11).Item(Cat({{0xB2, 4}, Le16(1)})).Body(PatternBody(30)).Build();
    KXAVHarness h;
    h.Feed(key);
    h.Feed(p19);  // the key frame's block is gone by now
    ASSERT_EQ(h.Frames().size(), 2u);
    const SeenKXAV& seen = h.Frames()[1];
    EXPECT_EQ(V(seen.frame.nFrameSubType), 19u);
    EXPECT_EQ(V(seen.ext.nFogValid), 1u);
    EXPECT_EQ(V(seen.ext.nFogAirLightIntension), 4);
    EXPECT_EQ(V(seen.ext.nIFrameSeq), 11u);
    // The reference sequence points back to key frame 10, while nIFrameSeq holds this frame's own
    // number, 11.
    EXPECT_EQ(V(seen.ext.nRefFrameSeq), 10u);
    EXPECT_EQ(V(seen.ext.nCarrierSubType), 19u);
    // The B1 and sign payloads come from the key frame's 0xB1 and 0x9C items, so the parser must
    // hold its own copy across Feed calls.
    EXPECT_EQ(seen.b1, Bytes({7, 8, 9}));
    EXPECT_EQ(seen.sign, Bytes({4, 5, 6}));
}

// --- picture size from the elementary stream -----------------------------------------------

class FakePicSizeStream : public CKXAVStream {
public:
    std::vector<uint32_t> asked;

protected:
    bool GetElementaryPicSize(uint32_t encodeType, const uint8_t*, uint32_t, PicSize& size) override {
        asked.push_back(encodeType);
        size.nWidth = 1920;
        size.nHeight = 1080;
        return true;
    }
};

TEST(KXAVStream, KeyFramesAskTheElementaryStreamForTheirSize) {
    auto fake = std::make_unique<FakePicSizeStream>();
    // The raw pointer is taken before ownership moves into the harness, so the recorded calls can
    // still be read afterwards.
    FakePicSizeStream* raw = fake.get();
    KXAVHarness h(std::move(fake));
    h.Feed(Cat({
        KXAVWriter(0xFD).Seq(1).Item({0x80, 1, 80, 45}).Item({0x81, 0, 8, 25}).Body(PatternBody(30)).Build(),
        KXAVWriter(0xFC).Seq(2).Body(PatternBody(30)).Build(),
        KXAVWriter(0xFB).Seq(3).Item({0x81, 0, 5, 1}).Body(PatternBody(30)).Build(),
        KXAVWriter(0xFD, 2).Seq(4).Item(Cat({{0x99, 0, 0}, Le16(8), Le16(8), {0}})).Body(PatternBody(30)).Build(),
        KXAVWriter(0xF0).Seq(5).Body(PatternBody(30)).Build(),
    }));
    ASSERT_EQ(h.Frames().size(), 5u);
    EXPECT_EQ(raw->asked, std::vector<uint32_t>({4, 3})) << "I and JPEG frames; not P, not with a block grid, not audio";
    EXPECT_EQ(V(h.Frames()[0].frame.nWidth), 1920);
    EXPECT_EQ(V(h.Frames()[1].frame.nHeight), 1080) << "carried over to the P frame";
    // The block-grid key frame is not measured, so its width stays 0.
    EXPECT_EQ(V(h.Frames()[3].frame.nWidth), 0);
}

TEST(KXAVStream, EncryptedKeyFrameIsMeasuredAfterDecryption) {
    class Recording : public CKXAVStream {
    public:
        Bytes seenBody;

    protected:
        // Records the bytes handed to the hook. Returning false reports no size.
        bool GetElementaryPicSize(uint32_t, const uint8_t* data, uint32_t length, PicSize&) override {
            seenBody.assign(data, data + length);
            return false;
        }
    };
    auto parser = std::make_unique<Recording>();
    Recording* raw = parser.get();
    KXAVHarness h(std::move(parser));
    ASSERT_EQ(h.parser->SetDecryptKey(1, kAesKey.data(), 16), 0u);
    const Bytes clear = PatternBody(64, 3);
    h.Feed(KXAVWriter().Item({0x81, 0, 8, 25}).EncryptKind1(kAesKey).Body(clear).Build());
    ASSERT_EQ(h.Frames().size(), 1u);
    // The hook sees the decrypted body, so measurement comes after decryption.
    EXPECT_EQ(raw->seenBody, clear);
}

TEST(KXAVStream, FrameWithBothKindOneItemsIsDecryptedOnce) {
    const Bytes clear = PatternBody(64, 3);
    KXAVHarness h;
    ASSERT_EQ(h.parser->SetDecryptKey(1, kAesKey.data(), 16), 0u);
    // The frame holds both a 0x95 region item covering all 64 bytes and the kind-1 encryption
    // item.
    h.Feed(KXAVWriter().Item(Cat({{0x95, 0}, Le16(0), Le32(64)})).EncryptKind1(kAesKey).Body(clear).Build());
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(V(h.Frames()[0].frame.nEncryptFlagPos1), 24u) << "the 0x95 item's position";
    // The body comes back clear, which a second decryption pass would undo.
    EXPECT_EQ(h.Frames()[0].body, clear);
}

// Keeps the raw payload pointers of every delivered extension record and reads them only
// after the parse, as the stream front's caller does.
class PointerKeepingSink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo*, ExtKXAVIFrameInfo* ext) override {
        // Stores only the pointer and length. The bytes are read after ParseData returns, so any
        // buffer reuse during the parse would show up as wrong bytes.
        if (ext && ext->pB1Data) kept.push_back({V(ext->pB1Data), V(ext->nB1DataLen)});
        return 0;
    }
    std::vector<std::pair<const uint8_t*, uint8_t>> kept;
};

TEST(KXAVStream, CarriedPayloadsStayValidUntilTheNextParse) {
    const Bytes stream = Cat({
        KXAVWriter(0xFD).Seq(1).Item({0xB1, 4, 0x11, 0x12}).Body(PatternBody(40)).Build(),
        KXAVWriter(0xFC, 1).Seq(2).Body(PatternBody(30)).Build(),
        KXAVWriter(0xFD).Seq(3).Item({0xB1, 4, 0x21, 0x22}).Body(PatternBody(40)).Build(),  // replaces the cache
        KXAVWriter(0xFC, 1).Seq(4).Body(PatternBody(30)).Build(),
    });
    // A mutable copy is handed over, because the parser works in place on the block it is given.
    Bytes block = stream;
    CLogicData data;
    // Reserve is called once before any SetData, as in every test here that drives CLogicData
    // directly.
    ASSERT_EQ(data.Reserve(), 0u);
    CKXAVStream parser;
    PointerKeepingSink sink;
    ASSERT_EQ(data.SetData(block.data(), static_cast<uint32_t>(block.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    // Frames 2 and 4 are sub-type 19 and carry the cached payload, so all four frames expose a B1
    // pointer.
    ASSERT_EQ(sink.kept.size(), 4u);
    const Bytes expected[] = {{0x11, 0x12}, {0x11, 0x12}, {0x21, 0x22}, {0x21, 0x22}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(sink.kept[i].first, sink.kept[i].first + sink.kept[i].second), expected[i]) << "frame " << i;
}

TEST(KXAVStream, SteadyParsingDoesNotAllocate) {
    const Kind8Key key = TestKind8Key(2);
    const Bytes record = key.Record();
    // Each group holds six frames: a key frame, two predicted frames, audio with a CRC check, and
    // kind-8 and kind-1 encrypted frames. gop(1) numbers its video frames 1 to 5 and gop(6)
    // continues at 6, so no lost-frame entries add to the count.
    auto gop = [&](uint32_t seq) {
        return Cat({KeyFrame(seq, 0, 80, 8, 25, 0), Predicted(0xFC, 0, seq + 1, 0), Predicted(0xFC, 1, seq + 2, 0),
                    KXAVWriter(0xF0).Item({0x83, 1, 14, 2}).BodyCheck(2).Body(PatternBody(320)).Build(),
                    KXAVWriter(0xFC).Seq(seq + 3).EncryptKind8(key, kIv, 0, 500).Body(PatternBody(600)).Build(),
                    KXAVWriter(0xFC).Seq(seq + 4).EncryptKind1(kAesKey).Body(PatternBody(600)).Build()});
    };
    Bytes first = gop(1), second = gop(6);
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    CKXAVStream parser;
    ASSERT_EQ(parser.SetDecryptKey(1, kAesKey.data(), 16), 0u);
    ASSERT_EQ(parser.SetDecryptKey(8, record.data(), 49), 0u);
    KXAVSink sink(data);
    // Reserving the vector keeps growth out of the first parse. That parse runs outside the scope
    // anyway.
    sink.frames.reserve(64);
    ASSERT_EQ(data.SetData(first.data(), static_cast<uint32_t>(first.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);  // warms up the key-frame cache
    const size_t before = sink.frames.size();
    {
        // Every allocation inside this block is counted. Setting the data, the second parse and
        // the callbacks must all make none.
        AllocationScope scope;
        ASSERT_EQ(data.SetData(second.data(), static_cast<uint32_t>(second.size())), 0u);
        CountingOnlySink counting;
        ASSERT_EQ(parser.ParseData(data, &counting), 0u);
        EXPECT_EQ(scope.Count(), 0u);
        EXPECT_EQ(counting.frames, 6u);
        // Only the kind-8 and kind-1 frames in the group are decrypted.
        EXPECT_EQ(counting.decrypted, 2u);
    }
    EXPECT_EQ(before, 6u);
}

// --- block sizes ---------------------------------------------------------------------------

std::string Digest(const SeenKXAV& f) {
    // Fingerprints one delivery as text. It covers codes, types, lengths, CRCs of data and body,
    // size, codec, decryption, offset, fog flag and B1 size, so two runs compare as lists of
    // strings.
    std::ostringstream out;
    out << V(f.frame.nValid) << ' ' << V(f.frame.nFrameType) << ' ' << V(f.frame.nFrameSubType) << ' ' << V(f.frame.nFrameSeq) << ' '
        << V(f.frame.nFrameDataLen) << ' ' << crc32(0, f.data.data(), static_cast<uInt>(f.data.size())) << ' '
        << f.body.size() << ' ' << crc32(0, f.body.data(), static_cast<uInt>(f.body.size())) << ' ' << V(f.frame.nWidth)
        << 'x' << V(f.frame.nHeight) << ' ' << V(f.frame.nEncodeType) << ' ' << int{V(f.frame.bDecrypted)} << ' '
        << f.frameOffset << ' ' << V(f.ext.nFogValid) << ' ' << f.b1.size();
    return out.str();
}

Bytes MixedStream() {
    const Kind8Key key = TestKind8Key(9);
    const Bytes record = key.Record();
    // Mixes the cases the block-size test must hold steady. These are a partial start code in
    // leading garbage, a damaged checksum, an in-stream key frame, and a 70000-byte kind-1 frame
    // larger than a 65536-byte block. A stray code, a picture, a short frame and a cut frame close
    // the stream.
    return Cat({
        {'g', 'a', 'r', 'K', 'X', 'A'},
        KeyFrame(1, 0, 80, 8, 25, 0),
        Predicted(0xFC, 0, 2, 0),
        KXAVWriter().Checksum(1).Body(PatternBody(20)).Build(),
        Predicted(0xFC, 1, 3, 0, {0xB1, 4, 1, 2}),
        KXAVWriter(0xF0).Seq(77).Item({0x83, 1, 14, 2}).BodyCheck(2).Body(PatternBody(333)).Build(),
        Predicted(0xFC, 0, 6, 0),
        KXAVWriter(0xF1, 22).Body(Cat({{3}, Le16(50), {0}, record})).Build(),
        KXAVWriter(0xF2).EncryptKind8(key, kIv, 3, 4000).Body(PatternBody(5000, 1)).Build(),
        KXAVWriter().Seq(7).EncryptKind1(kAesKey).Body(PatternBody(70000, 2)).Build(),
        {'k', 'x', 'a', 'v'},
        KXAVWriter(0xF1, 6).Body(PictureBody("JPEG", PatternBody(90))).Build(),
        KXAVWriter(0xF0).Body(PatternBody(8)).Build(),  // 40 bytes: waits for 8 more
        {'K', 'X', 'A', 'V', 0xFD, 0, 0, 0, 0, 0},     // cut frame at the end
    });
}

TEST(KXAVStream, AnyBlockSizeGivesTheSameFrames) {
    const Bytes stream = MixedStream();
    // Each run starts from a fresh harness with the kind-1 key set. It feeds the stream in pieces
    // of the given size and fingerprints every delivery.
    auto run = [&](size_t block) {
        KXAVHarness h;
        EXPECT_EQ(h.parser->SetDecryptKey(1, kAesKey.data(), 16), 0u);
        h.Feed(stream, block);
        std::vector<std::string> digests;
        for (const auto& f : h.Frames()) digests.push_back(Digest(f));
        return digests;
    };
    const auto whole = run(SIZE_MAX);
    ASSERT_EQ(whole.size(), 14u);
    // Block size 1 splits every start code and trailer, and 17 falls out of step with the 16-byte
    // cipher blocks. Both must give the same deliveries as a single feed.
    for (size_t block : {size_t{1}, size_t{17}, size_t{4096}, size_t{65536}}) EXPECT_EQ(run(block), whole) << "block " << block;
}

// --- frames held in memory -----------------------------------------------------------------

struct InMemoryCase {
    // Names the case for the test name and trace.
    const char* intent;
    // Builds the frame when the case runs.
    std::function<Bytes()> frame;
    int32_t dataLength;  // -1: the frame's size
    // Expected return: 0 when parsed, 6 when rejected.
    uint32_t result;
    // Expected nFrameBodyLen when the parse succeeds.
    uint32_t bodyLength;
};

// Every frame is 24 + 30 + 8 = 62 bytes, plus 4 with the item. A declared 50 gives 50 - 32 = 18
// body bytes, and a declared 5000 gives everything after the header, 30 + 8. Data of 27 bytes is
// shorter than 24 + 4, so it fails. Data of 30 bytes leaves 30 - 28 = 2 body bytes. A declared 30
// also subtracts the trailer, which clamps the body to 0.
const InMemoryCase kInMemoryCases[] = {
    {"whole frame", [] { return KXAVWriter(0xFC, 1).Item({0x8B, 7, 0, 0}).Body(PatternBody(30)).Build(); }, -1, 0, 30},
    {"header length differs: declared body", [] { return KXAVWriter().HeaderLength(50).Body(PatternBody(30)).Build(); }, -1, 0, 50 - 32},
    {"header length differs: what is there",
     [] { return KXAVWriter().HeaderLength(5000).Body(PatternBody(30)).Build(); }, -1, 0, 30 + 8},
    {"header length below the header", [] { return KXAVWriter().HeaderLength(3).Body(PatternBody(30)).Build(); }, -1, 0, 0},
    {"shorter than a header", [] { return KXAVWriter().Body(PatternBody(30)).Build(); }, 23, 6, 0},
    {"wrong start code", [] { auto f = KXAVWriter().Body(PatternBody(30)).Build(); f[0] = 'k'; return f; }, -1, 6, 0},
    {"extension area past the data", [] { return KXAVWriter().Item({0x8B, 7, 0, 0}).Body(PatternBody(30)).Build(); }, 27, 6, 0},
    {"cut frame: only what is there", [] { return KXAVWriter().Item({0x8B, 7, 0, 0}).Body(PatternBody(30)).Build(); }, 30, 0, 2},
    {"exact length without trailer room", [] { return KXAVWriter().HeaderLength(30).Item({0x8B, 7, 0, 0}).Body(PatternBody(30)).Build(); }, 30, 0, 0},
};

class KXAVInMemory : public testing::TestWithParam<InMemoryCase> {};

TEST_P(KXAVInMemory, ParsesOneHeldFrame) {
    const InMemoryCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    Bytes frame = c.frame();
    CKXAVStream parser;
    FrameInfo info;
    ClearFrame(info);
    info.pFrameData = frame.data();
    info.nFrameDataLen = c.dataLength < 0 ? static_cast<uint32_t>(frame.size()) : static_cast<uint32_t>(c.dataLength);
    // Any non-null context is accepted; a null one is rejected, as InMemoryFillsTypesAndItems
    // shows.
    const int context = 0;
    ASSERT_EQ(parser.ParseFrameInMemory(&context, &info), c.result);
    if (c.result != 0) return;
    EXPECT_EQ(V(info.nFrameBodyLen), c.bodyLength);
    // The body starts after the 24-byte header plus the extension area length held in header byte
    // 22.
    EXPECT_EQ(V(info.pFrameBody), frame.data() + 24 + frame[22]);
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVInMemory, testing::ValuesIn(kInMemoryCases),
                         Testing::IntentName());

TEST(KXAVStream, InMemoryFillsTypesAndItems) {
    Bytes frame = KXAVWriter(0xFC, 1).Item({0x8B, 7, 0, 0}).Body(PatternBody(30)).Build();
    CKXAVStream parser;
    FrameInfo info;
    ClearFrame(info);
    info.pFrameData = frame.data();
    info.nFrameDataLen = static_cast<uint32_t>(frame.size());
    // A null context and a null FrameInfo are both rejected with 6 before anything is filled.
    EXPECT_EQ(parser.ParseFrameInMemory(nullptr, &info), 6u);
    EXPECT_EQ(parser.ParseFrameInMemory(&parser, nullptr), 6u);
    ASSERT_EQ(parser.ParseFrameInMemory(&parser, &info), 0u);
    EXPECT_EQ(V(info.nFrameType), 1u);
    // Type 0xFC with sub byte 1 is read as type 1, sub-type 19, and the 0x8B item's second byte
    // gives rotation 7.
    EXPECT_EQ(V(info.nFrameSubType), 19u);
    EXPECT_EQ(V(info.nRotationAngle), 7);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
