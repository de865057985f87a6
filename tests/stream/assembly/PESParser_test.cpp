/*
 * Tests the static helpers of CPESParser on PES packets that BuildPes makes with stream id 0xE0.
 * The helpers cover header parsing into PESHeaderInfo, 33-bit PTS reading, payload extraction from
 * one packet or from a buffer that may run into the next, the marker byte, and a frame rate from
 * consecutive PTS values. Several tests capture the log and count exact messages at given levels,
 * so changing that text breaks them.
 */
#include "stream/assembly/PESParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FrameInfo.h"
#include "support/TsBuilder.h"
#include "support/TsTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;

// With a PTS the header is 14 bytes, 9 fixed plus 5 of PTS, so the 0xAB payload starts at offset
// 14.
Bytes WithPts(uint64_t pts, size_t payload = 4) {
    return ::Quolex::Testing::BuildPes(0xE0, pts, Bytes(payload, 0xAB), true);
}

// result is the expected return code. The lengths and PTS are checked only when it is 0.
struct HeaderCase {
    const char* intent;
    Bytes pes;
    uint32_t result;
    uint32_t packetLen;
    uint32_t headerLen;
    uint32_t payloadLen;
    uint32_t pts;
};

class ParsePesHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParsePesHeaderTest, FillsTheRecord) {
    const HeaderCase& c = GetParam();
    PESHeaderInfo info;
    EXPECT_EQ(CPESParser::ParsePESHeader(c.pes.empty() ? nullptr : c.pes.data(), static_cast<uint32_t>(c.pes.size()), info),
              c.result);
    if (c.result != 0) return;
    EXPECT_EQ(info.nStartCode, 0x000001E0u);
    EXPECT_EQ(info.nPacketLen, c.packetLen);
    EXPECT_EQ(info.nHeaderLen, c.headerLen);
    EXPECT_EQ(info.nPayloadLen, c.payloadLen);
    EXPECT_EQ(info.nPTS, c.pts);
}

Bytes Unbounded() {
    Bytes pes = WithPts(0x1'2345'6789);
    // Bytes 4 and 5 hold PES_packet_length. At 0 the packet is unbounded, and nPacketLen and
    // nPayloadLen stay 0.
    pes[4] = pes[5] = 0;
    return pes;
}

Bytes BrokenMarker() {
    Bytes pes = WithPts(0x12345678);
    pes[11] &= 0xFE;  // the middle part's marker bit
    return pes;
}

Bytes NoPts() {
    Bytes pes = WithPts(90000);
    // Byte 7 holds PTS_DTS_flags in its top two bits. Byte 8 still says 5, so the header stays 14
    // bytes.
    pes[7] = 0;
    return pes;
}

// A 4-byte payload gives PES_packet_length 3 + 5 + 4 = 12, and nPacketLen adds the 6-byte prefix
// to make 18. With the middle marker broken, bits 29..15 are dropped: 0x12345678 & ~0x3FFF8000 is
// 0x5678.
const HeaderCase kHeaderCases[] = {
    {"with PTS and length", WithPts(90000), 0, 4 + 14, 14, 4, 90000},
    {"33-bit PTS keeps the low 32 bits, length 0 leaves lengths 0", Unbounded(), 0, 0, 14, 0, 0x23456789},
    {"a part without its marker bit is left out", BrokenMarker(), 0, 18, 14, 4, 0x12345678u & ~0x3FFF8000u},
    {"PTS_DTS_flags 0 gives PTS 0", NoPts(), 0, 18, 14, 4, 0},
    {"null data", {}, 16, 0, 0, 0, 0},
    {"fewer than 12 bytes", Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0}, 6, 0, 0, 0, 0},
    {"no start code", Bytes{0, 0, 2, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}, 6, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParsePesHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return Testing::CaseName(info.param.intent); });

TEST(PesParserTest, GetPtsReadsAll33BitsAndLogsShortHeaders) {
    uint64_t pts = 0;
    const Bytes pes = WithPts(0x1'8000'0001);
    EXPECT_TRUE(CPESParser::GetPTS(pes.data(), static_cast<uint32_t>(pes.size()), pts));
    EXPECT_EQ(pts, 0x1'8000'0001u);

    ::Quolex::Testing::CapturedTsLog log;
    // 8 bytes fall short of the 9-byte fixed header. 12 bytes reach the header length of 5 but not
    // the 14 bytes that the PTS needs.
    EXPECT_FALSE(CPESParser::GetPTS(pes.data(), 8, pts));
    EXPECT_EQ(log.Count(2, "PES header must more than 9 bytes, actual:8.\n"), 1);
    EXPECT_FALSE(CPESParser::GetPTS(pes.data(), 12, pts));
    EXPECT_EQ(log.Count(2, "PES header is not enough to get PTS, need:14, actual:12,headerLen:5, PTS-DTS.\n"), 1);
    const Bytes none = NoPts();
    EXPECT_FALSE(CPESParser::GetPTS(none.data(), static_cast<uint32_t>(none.size()), pts));
}

TEST(PesParserTest, PayloadOfOnePes) {
    ::Quolex::Testing::CapturedTsLog log;
    Bytes pes = WithPts(90000, 6);
    PESPayload out;
    ASSERT_TRUE(CPESParser::GetPayloadForOnePES(pes.data(), static_cast<uint32_t>(pes.size()), out));
    EXPECT_EQ(out.pPayload, pes.data() + 14);
    EXPECT_EQ(out.nPayloadLen, 6u);
    EXPECT_EQ(log.records.size(), 0u);
    // A declared length that disagrees is reported, the data given still counts.
    ASSERT_TRUE(CPESParser::GetPayloadForOnePES(pes.data(), static_cast<uint32_t>(pes.size() - 2), out));
    EXPECT_EQ(out.nPayloadLen, 4u);
    EXPECT_EQ(log.Count(3, "PES_packet_length(20) is not match THE input buffer len(18).\n"), 1);
    // 14 bytes end right after the header and leave no payload, so the call fails.
    EXPECT_FALSE(CPESParser::GetPayloadForOnePES(pes.data(), 14, out));
    EXPECT_EQ(log.Count(3, "Get PayLoad from PES fail, pes_len: 14, pes_header_data_len: 5.\n"), 1);
}

TEST(PesParserTest, PayloadWithParseStopsAtTheNextPesWhenTheLengthOverruns) {
    ::Quolex::Testing::CapturedTsLog log;
    Bytes first = WithPts(90000, 10);
    Bytes joined = first;
    first[5] += 50;  // claims 50 more bytes than it has
    joined = first;
    const Bytes second = WithPts(93600, 3);
    joined.insert(joined.end(), second.begin(), second.end());
    PESPayload out;
    // The length field becomes 18 + 50 = 68, which is 74 with the prefix and past the 41 joined
    // bytes. The parser stops at the second packet's start code at 24, keeps the 10 real payload
    // bytes and sets nDamaged.
    EXPECT_EQ(CPESParser::GetPayloadWithParse(joined.data(), static_cast<uint32_t>(joined.size()), out), 24u);
    EXPECT_EQ(out.nPayloadLen, 10u);
    EXPECT_EQ(out.nDamaged, 1);
    EXPECT_EQ(log.Count(2, "PES_packet_length(74) is above than THE input buffer len(41).\n"), 1);

    const Bytes sound = WithPts(90000, 10);
    EXPECT_EQ(CPESParser::GetPayloadWithParse(sound.data(), static_cast<uint32_t>(sound.size()) , out), 24u);
    EXPECT_EQ(out.nDamaged, 0);
    EXPECT_EQ(out.nMarker, 0);
    EXPECT_EQ(CPESParser::GetPayloadWithParse(sound.data(), 5, out), 4u);
    // However short the buffer, the count returned never exceeds the length given, and a null
    // pointer consumes nothing.
    EXPECT_EQ(CPESParser::GetPayloadWithParse(sound.data(), 1, out), 1u) << "never past the data";
    EXPECT_EQ(CPESParser::GetPayloadWithParse(nullptr, 7, out), 0u);
    // 14 bytes are a header with no payload, and the result is flagged damaged.
    EXPECT_EQ(CPESParser::GetPayloadWithParse(sound.data(), 14, out), 4u);
    EXPECT_EQ(out.nDamaged, 1);
}

TEST(PesParserTest, MarkerByteSitsInTheLastHeaderByteBeyondTheTimeStamps) {
    // PTS only (flags 2) with header data length 6: the sixth byte carries the marker.
    Bytes pes = WithPts(90000, 4);
    // The header data length goes from 5 to 6, byte 0x03 is put after the five PTS bytes, and
    // PES_packet_length grows by one to match. The parser reports that byte as 0x83.
    pes[8] = 6;
    pes.insert(pes.begin() + 14, 0x03);
    pes[5] += 1;
    PESPayload out;
    CPESParser::GetPayloadWithParse(pes.data(), static_cast<uint32_t>(pes.size()), out);
    EXPECT_EQ(out.nMarker, 0x83);
    EXPECT_EQ(out.nPayloadLen, 4u);
}

TEST(PesParserTest, GetPesPayloadClipsToTheData) {
    const Bytes pes = WithPts(90000, 10);
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(CPESParser::GetPESPayload(pes.data(), static_cast<uint32_t>(pes.size()), payload, length), 24u);
    EXPECT_EQ(payload, pes.data() + 14);
    EXPECT_EQ(length, 10u);
    // The return is the packet length from the header, 24, even when only 20 bytes are given. The
    // payload length is clipped to 20 - 14 = 6.
    EXPECT_EQ(CPESParser::GetPESPayload(pes.data(), 20, payload, length), 24u);
    EXPECT_EQ(length, 6u);
}

TEST(PesParserTest, RateFromPts) {
    uint64_t last = 0;
    const Bytes a = WithPts(90000), b = WithPts(93600), c = WithPts(92000);
    // last carries the previous PTS between calls. From 90000 to 93600 is 3600 ticks of the 90 kHz
    // clock, or 40 ms, which gives 25. An equal PTS gives -1, an earlier one gives 0, and a packet
    // with no PTS gives -1.
    EXPECT_EQ(CPESParser::GetRateFromPTS(a.data(), static_cast<uint32_t>(a.size()), last), -1) << "first call";
    EXPECT_EQ(last, 90000u);
    EXPECT_EQ(CPESParser::GetRateFromPTS(b.data(), static_cast<uint32_t>(b.size()), last), 25);
    EXPECT_EQ(CPESParser::GetRateFromPTS(b.data(), static_cast<uint32_t>(b.size()), last), -1) << "repeated";
    EXPECT_EQ(CPESParser::GetRateFromPTS(c.data(), static_cast<uint32_t>(c.size()), last), 0) << "backwards";
    const Bytes none = NoPts();
    EXPECT_EQ(CPESParser::GetRateFromPTS(none.data(), static_cast<uint32_t>(none.size()), last), -1);
}

// Inputs the fuzz target found, in its format: mode, count, block sizes, stream. The stream is
// cut into pieces of 1 + 4 * size bytes and each piece is read as a PES packet.
TEST(PesParserTest, FuzzRegressions) {
    for (const char* name : {"ts-pes-piece-shorter-than-start-code.bin"}) {
        std::ifstream file(std::string(SP_TEST_DATA_DIR) + "/regress/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_GE(input.size(), 2u);
        // input[1] picks 1 to 8 size bytes starting at input[2], used in turn. The last piece is
        // cut at the stream's end.
        const size_t count = 1 + input[1] % 8;
        ASSERT_GE(input.size(), 2 + count);
        const Bytes stream(input.begin() + 2 + static_cast<long>(count), input.end());
        size_t turn = 0;
        for (size_t pos = 0; pos < stream.size(); ++turn) {
            const size_t n = std::min<size_t>(1 + input[2 + turn % count] * 4u, stream.size() - pos);
            PESPayload piece;
            EXPECT_LE(CPESParser::GetPayloadWithParse(stream.data() + pos, static_cast<uint32_t>(n), piece), n) << name;
            pos += n;
        }
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
