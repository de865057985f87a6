/*
 * Tests PrepareNalPayload and FindStartCode. PrepareNalPayload copies a NAL unit into a
 * kNalCopySize buffer after skipping a three- or four-byte start code and the given header bytes,
 * and drops each 03 that follows two zeros. FindStartCode returns the offset of the first 00 00
 * 01, or the length when there is none.
 */
#include "es/NalUnit.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;

// out is kNalCopySize bytes, and only the n bytes PrepareNalPayload reports are kept.
Bytes Prepare(const Bytes& nal, uint32_t headerBytes) {
    uint8_t out[kNalCopySize];
    const uint32_t n = PrepareNalPayload(nal.data(), static_cast<uint32_t>(nal.size()), headerBytes, out);
    return Bytes(out, out + n);
}

struct PrepareCase {
    const char* intent;
    Bytes nal;
    uint32_t headerBytes;
    Bytes payload;
};

TEST(NalUnit, PrepareStripsStartCodeHeaderAndEmulationPrevention) {
    // After a dropped 03 the zero count restarts, so in 00 00 03 03 only the first 03 goes.
    // Without a start code nothing is skipped, not even the header byte.
    const PrepareCase kCases[] = {
        {"three-byte start code, one header byte", {0, 0, 1, 0x67, 0x42, 0x00}, 1, {0x42, 0x00}},
        {"four-byte start code, two header bytes", {0, 0, 0, 1, 0x42, 0x01, 0x01, 0x60}, 2, {0x01, 0x60}},
        {"00 00 03 loses the 03", {0, 0, 1, 0x67, 0x00, 0x00, 0x03, 0x01, 0x7F}, 1, {0x00, 0x00, 0x01, 0x7F}},
        {"two escapes in a row", {0, 0, 1, 0x41, 0, 0, 3, 0, 0, 3, 0}, 1, {0, 0, 0, 0, 0}},
        {"a zero after an escape starts a new run", {0, 0, 1, 0x41, 0, 0, 3, 0, 3}, 1, {0, 0, 0, 3}},
        {"three zeros then 03: the 03 still escapes", {0, 0, 1, 0x41, 0, 0, 0, 3, 1}, 1, {0, 0, 0, 1}},
        {"only the first 03 after a pair is dropped", {0, 0, 1, 0x41, 0, 0, 3, 3, 0, 0}, 1, {0, 0, 3, 0, 0}},
        {"escape byte as the last byte", {0, 0, 1, 0x41, 0x11, 0, 0, 3}, 1, {0x11, 0, 0}},
        {"no start code: copied from the first byte", {0x42, 0, 0, 3, 1}, 1, {0x42, 0, 0, 1}},
        {"header cut off", {0, 0, 1, 0x42}, 2, {}},
        {"start code only", {0, 0, 1}, 1, {}},
    };
    for (const PrepareCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(Prepare(c.nal, c.headerBytes), c.payload);
    }
    uint8_t out[kNalCopySize];
    // Null data gives 0 whatever the length.
    EXPECT_EQ(PrepareNalPayload(nullptr, 100, 1, out), 0u);
}

TEST(NalUnit, PrepareLooksAtTheFirst256BytesOnly) {
    Bytes nal = {0, 0, 0, 1, 0x67};
    // The values run from 0x10 to 0xD7 and are never zero, so no escape shortens the copy.
    for (int i = 0; i < 400; ++i) nal.push_back(static_cast<uint8_t>(0x10 + i % 200));
    const Bytes payload = Prepare(nal, 1);
    // Five skipped bytes out of the first kNalCopySize.
    ASSERT_EQ(payload.size(), kNalCopySize - 5);
    EXPECT_EQ(payload.back(), nal[kNalCopySize - 1]);
}

TEST(NalUnit, FindStartCode) {
    const struct {
        Bytes data;
        size_t expected;
    } kCases[] = {
        {{0, 0, 1}, 0},
        {{0, 0, 0, 0, 1, 9}, 2},
        {{0, 0, 2, 0, 0, 1}, 3},
        {{1, 0, 0}, 3},
        {{0, 0}, 2},
        {{}, 0},
    };
    // The offset points at the 00 00 01 itself, after any extra leading zeros.
    for (const auto& c : kCases) EXPECT_EQ(FindStartCode(c.data.data(), c.data.size()), c.expected);
    // A long run of zeros (the vector search's block boundary) before the 01.
    Bytes zeros(40, 0);
    zeros[0] = 5;
    zeros.push_back(1);
    // Index 40 holds the 01, so the start code begins at 38.
    EXPECT_EQ(FindStartCode(zeros.data(), zeros.size()), 38u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
