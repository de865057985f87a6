/*
 * Checks that a transport stream packet header is read from its first four bytes, and that
 * SkipAdaptationField leaves the reader at the payload. It covers each adaptation_field_control
 * value and field lengths up to and just past the 188-byte packet end. A header shorter than four
 * bytes fails and leaves the reader not ok.
 */
#include "stream/ts/TsPacket.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

struct AdaptationCase {
    const char* intent;
    uint8_t control;   // adaptation_field_control
    uint8_t length;    // adaptation_field_length (byte 4)
    bool hasPayload;
    bool skipped;      // SkipAdaptationField succeeds
    size_t payloadAt;  // where the reader stands after it
};

// With both fields present, the payload starts at 5 + length: 183 gives 4 + 1 + 183 = 188, the
// packet end, and 184 runs one byte past it. With no payload, the reader stays at 4, just after
// the header.
const AdaptationCase kAdaptationCases[] = {
    {"payload only", 1, 0x55, true, true, 4},
    {"adaptation field of 0 bytes", 3, 0, true, true, 5},
    {"adaptation field leaving one payload byte", 3, 182, true, true, 187},
    {"adaptation field filling the packet", 3, 183, true, true, 188},
    {"adaptation field past the packet", 3, 184, true, false, 0},
    {"adaptation field only: nothing skipped", 2, 183, false, true, 4},
    {"reserved control 0: nothing skipped", 0, 10, false, true, 4},
};

class TsPacketAdaptationTest : public ::testing::TestWithParam<AdaptationCase> {};

TEST_P(TsPacketAdaptationTest, ReaderStandsAtThePayload) {
    const AdaptationCase& c = GetParam();
    std::vector<uint8_t> packet(kTsPacketSize, 0xFF);
    packet[0] = kTsSyncByte;
    packet[1] = 0x41;  // unit start, PID 0x1FF high bits
    packet[2] = 0xFF;
    // The low nibble is continuity counter 0x0B, and the two scrambling bits stay 0.
    packet[3] = static_cast<uint8_t>((c.control << 4) | 0x0B);
    packet[4] = c.length;
    ByteReader r(packet.data(), packet.size());
    TsPacketHeader header;
    ASSERT_TRUE(ReadTsPacketHeader(r, header));
    EXPECT_EQ(header.nSync, kTsSyncByte);
    EXPECT_TRUE(header.bUnitStart);
    EXPECT_EQ(header.nPid, 0x1FF);
    EXPECT_EQ(header.nContinuity, 0x0B);
    EXPECT_EQ(header.HasPayload(), c.hasPayload);
    EXPECT_EQ(SkipAdaptationField(r, header), c.skipped);
    // After a failed skip the position is not checked, because the case gives no payload offset
    // for it.
    if (c.skipped) {
        EXPECT_EQ(r.position(), c.payloadAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, TsPacketAdaptationTest, ::testing::ValuesIn(kAdaptationCases),
                         Testing::IntentName());

TEST(TsPacketHeaderTest, FewerThanFourBytesFail) {
    const uint8_t bytes[3] = {kTsSyncByte, 0x40, 0x00};
    ByteReader r(bytes, sizeof(bytes));
    TsPacketHeader header;
    EXPECT_FALSE(ReadTsPacketHeader(r, header));
    EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
