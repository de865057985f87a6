/*
 * Tests CFLV1ESParser on recorded FLV1 fixture streams and on Sorenson picture headers built bit
 * by bit with BitWriter. ParseFrameInfo fills the subtype, width, height and frame rate of a
 * FrameInfo, and returns -1 in every case here. GetFrameSubType without data reports the type
 * stored by the last ParseFrameInfo, and -1 before any.
 */
#include "es/FLV1ESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"
#include "support/BitWriter.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using ::Quolex::Testing::BitWriter;

struct StreamCase {
    const char* file;
    int32_t nWidth;
    int32_t nHeight;
};

class FLV1Fixture : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FLV1Fixture, EveryPictureReportsItsTypeAndSize) {
    const StreamCase& c = GetParam();
    const auto pictures = ::Quolex::Testing::ReadLengthPrefixedPictures(c.file);
    ASSERT_GE(pictures.size(), 5u);
    CFLV1ESParser parser;
    EXPECT_EQ(parser.GetEncodeType(), 46u);
    EXPECT_EQ(parser.GetFrameSubType(nullptr, 0), -1);  // nothing parsed yet
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& data = pictures[i].data;
        const uint32_t length = static_cast<uint32_t>(data.size());
        EXPECT_TRUE(parser.HasPicture(data.data(), length));
        EXPECT_TRUE(parser.IsFrameStart(data.data(), length));
        // Each picture gets a fresh FrameInfo from BlankFrame, so no field carries over from the
        // previous picture.
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), -1);
        EXPECT_EQ(+frame.nFrameSubType, pictures[i].nSubType);
        EXPECT_EQ(+frame.nWidth, c.nWidth);
        EXPECT_EQ(+frame.nHeight, c.nHeight);
        EXPECT_EQ(+frame.nFrameRate, 25);
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), static_cast<int32_t>(pictures[i].nSubType));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FLV1Fixture,
                         ::testing::Values(StreamCase{"flv1_qvga.bin", 320, 240},      // size code 5
                                           StreamCase{"flv1_custom.bin", 200, 120}),  // size code 0
                         StreamParser::Testing::FileName());

// A Sorenson picture header; custom sizes take 8 bits (code 0) or 16 bits (code 1).
std::vector<uint8_t> PictureHeader(uint32_t sizeCode, uint32_t width, uint32_t height, uint32_t type,
                                   std::vector<uint8_t> extra = {}) {
    BitWriter w;
    // A 17-bit start value of 1, five zero bits, an 8-bit value 0x21, then the 3-bit size code.
    w.Bits(1, 17).Bits(0, 5).Bits(0x21, 8).Bits(sizeCode, 3);
    if (sizeCode == 0) w.Bits(width, 8).Bits(height, 8);
    if (sizeCode == 1) w.Bits(width, 16).Bits(height, 16);
    // After the size come the 2-bit picture type, one set bit and a 5-bit value of 4.
    w.Bits(type, 2).Bit(1).Bits(4, 5);
    // Each extra byte is announced by a 1 bit. The 0 written next ends the list, and the 14 bits
    // after it stand in the place of macroblock data.
    for (uint8_t byte : extra) w.Bit(1).Byte(byte);
    w.Bit(0).Bits(0x2AAA, 14).Trailing();  // PEI end, then macroblock data
    return w.bytes();
}

TEST(FLV1ESParser, PictureSizeCodes) {
    struct Case {
        uint32_t nCode;
        uint32_t nCodedWidth, nCodedHeight;
        int32_t nWidth, nHeight;
    };
    // Codes 2 to 6 are fixed sizes and ignore the coded width and height. Code 7 gives 0 by 0, and
    // code 1 reaches 65535 in its 16-bit fields.
    const Case kCases[] = {
        {0, 200, 120, 200, 120}, {1, 1024, 768, 1024, 768}, {1, 65535, 1, 65535, 1},
        {2, 0, 0, 352, 288},     {3, 0, 0, 176, 144},       {4, 0, 0, 128, 96},
        {5, 0, 0, 320, 240},     {6, 0, 0, 160, 120},       {7, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nCode);
        const auto data = PictureHeader(c.nCode, c.nCodedWidth, c.nCodedHeight, 0);
        CFLV1ESParser parser;
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        // Width and height start at 7, so the 0 expected for code 7 proves the parser wrote them.
        frame.nWidth = frame.nHeight = 7;
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), -1);
        EXPECT_EQ(+frame.nWidth, c.nWidth);
        EXPECT_EQ(+frame.nHeight, c.nHeight);
    }
}

TEST(FLV1ESParser, PictureTypeIsStoredForGetFrameSubType) {
    CFLV1ESParser parser;
    // One parser is reused, so each ParseFrameInfo must replace the stored type.
    for (uint32_t type : {2u, 1u, 0u}) {  // disposable inter, inter, intra
        SCOPED_TRACE(type);
        // Size code 3 fixes 176 by 144. The two extra bytes make the parser walk the
        // extra-information list.
        const auto data = PictureHeader(3, 0, 0, type, {0x11, 0x22});
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame);
        EXPECT_EQ(+frame.nFrameSubType, type);
        EXPECT_EQ(+frame.nWidth, 176);
        EXPECT_EQ(parser.GetFrameSubType(nullptr, 0), static_cast<int32_t>(type));
    }
}

TEST(FLV1ESParser, ExtraInformationRunningToTheEndStops) {
    // Every PEI flag set up to the last byte: past the end the flag reads as 1 and must not
    // keep the parser looping.
    BitWriter w;
    // Size code 5 with picture type 1, followed by 320 one-bits, so every flag is set until the
    // reader runs past the end.
    w.Bits(1, 17).Bits(0, 5).Bits(0, 8).Bits(5, 3).Bits(1, 2).Bit(1).Bits(4, 5);
    for (int i = 0; i < 320; ++i) w.Bit(1);
    const std::vector<uint8_t>& data = w.bytes();
    CFLV1ESParser parser;
    FrameInfo frame = ::Quolex::Testing::BlankFrame();
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), -1);
    // The size is still reported although the flag list never ended.
    EXPECT_EQ(+frame.nWidth, 320);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
