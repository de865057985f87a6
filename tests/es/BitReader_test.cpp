/*
 * Checks that BitReader reads MSB-first fields across word boundaries, decodes Exp-Golomb codes,
 * skips and aligns to bytes, and returns 1 for every bit past the end. Output of the test
 * BitWriter must read back bit for bit. GetBits is tested separately on single integers.
 */
#include "es/BitReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/BitWriter.h"

namespace Quolex {
namespace StreamParser {
namespace {

TEST(BitReader, ReadsAcrossWordsAndPastTheEndAsOnes) {
    const std::vector<uint8_t> data = {0xA5, 0x0F, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader reader(data.data(), data.size());
    EXPECT_EQ(reader.Read(4), 0xAu);
    // These 8 bits straddle two bytes: the low nibble 5 of 0xA5 and the high nibble 0 of 0x0F give
    // 0x50.
    EXPECT_EQ(reader.Read(8), 0x50u);
    EXPECT_EQ(reader.Read(28), 0xF00FF12u);
    EXPECT_EQ(reader.BitPosition(), 40u);
    // These 32 bits end exactly at bit 72, the end of the 9 bytes, so PastEnd is still false.
    EXPECT_EQ(reader.Read(32), 0x3456789Au);
    EXPECT_FALSE(reader.PastEnd());
    EXPECT_EQ(reader.Read(12), 0xFFFu);
    EXPECT_TRUE(reader.PastEnd());
    // Skipping far past the end stays defined and keeps returning ones.
    reader.Skip(1000);
    EXPECT_EQ(reader.Read(32), 0xFFFFFFFFu);
}

TEST(BitReader, SkipsMoreThanOneWord) {
    const std::vector<uint8_t> data = {0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45};
    BitReader reader(data.data(), data.size());
    // 48 bits is 6 bytes, landing on 0xAB. After 16 more bits and a 40-bit skip the position is
    // 104, past the 96 bits of data.
    reader.Skip(48);
    EXPECT_EQ(reader.Read(16), 0xABCDu);
    reader.Skip(40);
    EXPECT_EQ(reader.Read(16), 0xFFFFu);
}

TEST(BitReader, ExpGolomb) {
    // 1 | 010 | 011 | 00100 | 00101 | 0001000 -> ue 0,1,2,3,4,7
    const std::vector<uint8_t> data = {0b10100110, 0b01000010, 0b10001000};
    BitReader ue(data.data(), data.size());
    for (uint32_t expected : {0u, 1u, 2u, 3u, 4u, 7u}) EXPECT_EQ(ue.ReadUE(), expected);
    BitReader se(data.data(), data.size());
    // The same bits as signed codes: an unsigned value k maps to (k+1)/2 when odd and -k/2 when
    // even, so 7 gives 4.
    for (int32_t expected : {0, 1, -1, 2, -2, 4}) EXPECT_EQ(se.ReadSE(), expected);
    const std::vector<uint8_t> zeros(16, 0);
    BitReader corrupt(zeros.data(), zeros.size());
    // 128 leading zeros are too many for a 32-bit value, and the result is 0xFFFFFFFF.
    EXPECT_EQ(corrupt.ReadUE(), 0xFFFFFFFFu);
    BitReader empty(nullptr, 0);
    EXPECT_EQ(empty.ReadUE(), 0u);  // all ones: the first bit ends the code
}

TEST(BitReader, ReadsWhatTheTestWriterWrites) {
    Testing::BitWriter writer;
    writer.Bits(5, 3).UE(0).UE(41).SE(-17).SE(9).Bits(0xDEADBEEF, 32).UE(65535);
    BitReader reader(writer.bytes().data(), writer.bytes().size());
    EXPECT_EQ(reader.Read(3), 5u);
    EXPECT_EQ(reader.ReadUE(), 0u);
    EXPECT_EQ(reader.ReadUE(), 41u);
    EXPECT_EQ(reader.ReadSE(), -17);
    EXPECT_EQ(reader.ReadSE(), 9);
    EXPECT_EQ(reader.Read(32), 0xDEADBEEFu);
    EXPECT_EQ(reader.ReadUE(), 65535u);
    // Equal bit counts show that each read consumed exactly what the writer emitted.
    EXPECT_EQ(reader.BitPosition(), writer.bitCount());
}

TEST(BitReader, AlignToByte) {
    const std::vector<uint8_t> data = {0xFF, 0x81};
    BitReader reader(data.data(), data.size());
    reader.Skip(3);
    reader.AlignToByte();
    EXPECT_EQ(reader.BitPosition(), 8u);
    // Already aligned at bit 8, so this call does not move the position.
    reader.AlignToByte();
    EXPECT_EQ(reader.Read(8), 0x81u);
}

TEST(GetBits, BitRangesFromTheTop) {
    // Positions count from the most significant bit and the end is exclusive: bits 0 to 2 of
    // 10110000 are 101.
    EXPECT_EQ(GetBits(uint8_t{0b10110000}, 0, 3), 0b101u);
    EXPECT_EQ(GetBits(uint16_t{0x80C0}, 8, 10), 0b11u);  // PTS_DTS_flags of a PES header
    EXPECT_EQ(GetBits(uint32_t{0x47123456}, 0, 8), 0x47u);
    EXPECT_EQ(GetBits(uint32_t{0xFFFFFFFF}, 0, 32), 0xFFFFFFFFu);
    // A start after the end gives 0.
    EXPECT_EQ(GetBits(uint16_t{0xFFFF}, 10, 8), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
