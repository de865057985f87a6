// The decryption mark and the data-body inner headers of KXAV frames, shared by the stream
// parser, the stream front, the file base and the KXAV file parser.
#include "stream/kxav/KXAVFrameBody.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// Fill value for every byte, so a written 0xFF or 0x00 always shows up as a change.
constexpr uint8_t kUntouched = 0xAA;
// The frame length given to the mark; the buffer is one byte longer, so a write just past the
// frame lands on a byte that is checked.
constexpr uint32_t kFrameLength = 16;
// Matches no buffer index, so every byte must still equal kUntouched.
constexpr int kNoWrite = -1;

struct MarkCase {
    const char* intent;
    uint32_t encryptType;
    uint8_t decrypted;
    uint32_t flagPos1, flagPos8;
    int writtenAt;  // kNoWrite when no byte may change
    uint8_t written;
    bool cleared;   // encryption type and length cleared
};

// Kind 1 writes 0xFF one byte past nEncryptFlagPos1; kind 8 writes 0x00 two bytes past
// nEncryptFlagPos8. With flagPos1 = 14 the write hits byte 15, the frame's last. With 15 it would
// hit byte 16, outside the frame, so nothing is written but the fields are still cleared.
// 0xFFFFFFFF + 2 wraps to 1 in 32-bit arithmetic, and that case must still write nothing. Without
// bDecrypted, or with a kind that has no mark, nothing changes.
const MarkCase kMarkCases[] = {
    {"kind 1: 255 after the tag", 1, 1, 4, 0, 5, 0xFF, true},
    {"kind 8: 0 two bytes after the tag", 8, 1, 0, 6, 8, 0x00, true},
    {"kind 1 mark on the last byte", 1, 1, kFrameLength - 2, 0, kFrameLength - 1, 0xFF, true},
    {"kind 1 mark just past the frame", 1, 1, kFrameLength - 1, 0, kNoWrite, 0, true},
    {"kind 8 mark far past the frame", 8, 1, 0, 0xFFFFFFFF, kNoWrite, 0, true},
    {"not decrypted", 1, 0, 4, 0, kNoWrite, 0, false},
    {"kind without a mark", 3, 1, 4, 4, kNoWrite, 0, false},
};

class KXAVDecryptionMark : public testing::TestWithParam<MarkCase> {};

TEST_P(KXAVDecryptionMark, WritesOnlyInsideTheFrame) {
    const MarkCase& c = GetParam();
    // One byte beyond the frame shows a write that leaves it.
    std::vector<uint8_t> bytes(kFrameLength + 1, kUntouched);
    FrameInfo frame;
    ClearFrame(frame);
    frame.pFrameData = bytes.data();
    frame.nFrameDataLen = kFrameLength;
    frame.nEncryptType = c.encryptType;
    // Non-zero so that clearing nEncryptLen can be observed.
    frame.nEncryptLen = 32;
    frame.bDecrypted = c.decrypted;
    frame.nEncryptFlagPos1 = c.flagPos1;
    frame.nEncryptFlagPos8 = c.flagPos8;

    KXAV::MarkDecrypted(frame);

    for (int i = 0; i < static_cast<int>(bytes.size()); ++i)
        EXPECT_EQ(bytes[i], i == c.writtenAt ? c.written : kUntouched) << "byte " << i;
    // Cleared means both the type and the length are zero; a case expecting no clearing passes if
    // either one stays set.
    EXPECT_EQ(frame.nEncryptType == 0 && frame.nEncryptLen == 0, c.cleared);
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVDecryptionMark, testing::ValuesIn(kMarkCases), IntentName());

struct PrefixCase {
    const char* intent;
    uint32_t subType;
    std::vector<uint8_t> body;
    bool read;
    uint32_t length;
};

// Sub type 21 needs a length byte plus three value bytes, so {6, 1, 2} is too short. Sub type 22
// holds big-endian 16-bit values 1 and 2, byte A at index 6 and byte B at index 10; ten bytes
// leave out B and nothing is read.
const PrefixCase kPrefixCases[] = {
    {"sub type 21 whole", 21, {6, 1, 2, 3, 9, 9}, true, 6},
    {"sub type 21 cut before its values", 21, {6, 1, 2}, false, 0},
    {"sub type 22 whole", 22, {11, 0, 1, 0, 2, 0, 0xA, 0, 0, 0, 0xB}, true, 11},
    {"sub type 22 without byte B", 22, {11, 0, 1, 0, 2, 0, 0xA, 0, 0, 0}, false, 0},
    {"sub type 21 empty body", 21, {}, false, 0},
    {"other sub type", 7, {4, 0, 0, 0}, false, 0},
};

class KXAVBodyPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(KXAVBodyPrefix, ReadsTheWholeInnerHeaderOrNothing) {
    const PrefixCase& c = GetParam();
    KXAV::BodyPrefix prefix;
    EXPECT_EQ(KXAV::ReadBodyPrefix(c.subType, c.body.data(), static_cast<uint32_t>(c.body.size()), prefix), c.read);
    // After a failed read the prefix is not inspected; only success has to fill it.
    if (!c.read) return;
    EXPECT_EQ(prefix.length, c.length);
    if (c.subType == 21) {
        EXPECT_EQ(prefix.values21[0], 1);
        EXPECT_EQ(prefix.values21[2], 3);
    } else {
        EXPECT_EQ(prefix.values22[0], 1);
        EXPECT_EQ(prefix.values22[1], 2);
        EXPECT_EQ(prefix.byte22A, 0xA);
        EXPECT_EQ(prefix.byte22B, 0xB);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVBodyPrefix, testing::ValuesIn(kPrefixCases), IntentName());

TEST(KXAVBodyPrefix, SkipLongerThanTheBodyLeavesItWhole) {
    uint8_t body[4] = {};
    FrameInfo frame;
    ClearFrame(frame);
    frame.pFrameBody = body;
    frame.nFrameBodyLen = sizeof body;
    // A skip one byte longer than the body must leave both the pointer and the length as they
    // were.
    KXAV::SkipBodyPrefix(frame, sizeof body + 1);
    EXPECT_EQ(frame.pFrameBody, body);
    EXPECT_EQ(frame.nFrameBodyLen, sizeof body);
    // A skip of exactly the body's length is allowed and leaves an empty body at its end.
    KXAV::SkipBodyPrefix(frame, sizeof body);
    EXPECT_EQ(frame.pFrameBody, body + sizeof body);
    EXPECT_EQ(frame.nFrameBodyLen, 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
