/*
 * Tests CMPEG2ESParser on two fixture streams cut into pictures and on headers built field by
 * field with BitWriter. The builder functions write start codes and header fields in stream order,
 * and Frame chains them from sequence header to slice. Other tests drop or reorder those parts to
 * reach each result code of ParseFrameInfo. One test sends a good frame, a rejected header and a
 * headerless picture through the same parser to show which sequence values persist. All other
 * cases use a fresh parser per input.
 */
#include "es/MPEG2ESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"
#include "support/BitWriter.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using ::Quolex::Testing::BitWriter;

// --- Fixtures ------------------------------------------------------------------------------

struct StreamCase {
    const char* file;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nFrameRate;
};

class MPEG2Fixture : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MPEG2Fixture, EveryPictureReportsItsTypeSizeRateAndFrameStructure) {
    const StreamCase& c = GetParam();
    const auto pictures = ::Quolex::Testing::ReadEsPictures(c.file);
    // A missing fixture gives fewer pictures and stops the test here, instead of passing with no
    // iterations.
    ASSERT_GE(pictures.size(), 9u);
    CMPEG2ESParser parser;
    EXPECT_EQ(parser.GetEncodeType(), 9u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& data = pictures[i].data;
        const uint32_t length = static_cast<uint32_t>(data.size());
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        // 0xFF is not a sub-type the parser reports, so leaving the field unset fails the check
        // below.
        frame.nFrameSubType = 0xFF;
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), 0);
        EXPECT_EQ(+frame.nFrameSubType, pictures[i].nSubType);
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), static_cast<int32_t>(pictures[i].nSubType));
        EXPECT_EQ(+frame.nWidth, c.nWidth);
        EXPECT_EQ(+frame.nHeight, c.nHeight);
        EXPECT_EQ(+frame.nFrameRate, c.nFrameRate);
        EXPECT_EQ(+frame.nPicStructure, 3u);
        EXPECT_TRUE(parser.HasPicture(data.data(), length));
        EXPECT_TRUE(parser.IsFrameStart(data.data(), length));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MPEG2Fixture,
                         ::testing::Values(
                             // frame_rate_code 4 (29.97 Hz) is reported as 30000.
                             StreamCase{"mpeg2_ntsc.m2v", 176, 144, 30000},
                             StreamCase{"mpeg2_25.m2v", 352, 288, 25}),
                         StreamParser::Testing::FileName());

// --- Built headers -------------------------------------------------------------------------

void SequenceHeader(BitWriter& w, uint32_t width, uint32_t height, uint32_t aspect, uint32_t rateCode) {
    // Writes 12-bit width and height, aspect and rate code, then bit rate all ones, a marker, VBV
    // size 112, and no constrained flag or quantiser matrices.
    w.Bits(0x000001B3, 32).Bits(width, 12).Bits(height, 12).Bits(aspect, 4).Bits(rateCode, 4);
    w.Bits(0x3FFFF, 18).Bit(1).Bits(112, 10).Bit(0).Bit(0).Bit(0).Trailing();
}
void SequenceExtension(BitWriter& w) {
    // The fields after the start code total 48 bits, so the extension ends byte-aligned without
    // Trailing. It writes progressive_sequence 1, chroma format 1 and all size and rate extensions
    // 0.
    w.Bits(0x000001B5, 32).Bits(1, 4).Bits(0x48, 8).Bit(1).Bits(1, 2).Bits(0, 4).Bits(0, 12).Bit(1);
    w.Bits(0, 8).Bit(0).Bits(0, 7);
}
void SequenceDisplayExtension(BitWriter& w, bool colour) {
    // Writes video format 5, and when colour is set, three colour description bytes of 1; then
    // display sizes 720 and 576 around a marker bit.
    w.Bits(0x000001B5, 32).Bits(2, 4).Bits(5, 3).Bit(colour);
    if (colour) w.Bits(0x010101, 24);
    w.Bits(720, 14).Bit(1).Bits(576, 14).Trailing();
}
void Picture(BitWriter& w, uint32_t codingType) {
    w.Bits(0x00000100, 32).Bits(0, 10).Bits(codingType, 3).Bits(0xFFFF, 16);
    // P (2) and B (3) add a forward full_pel flag and f_code, and B also adds backward ones.
    if (codingType == 2 || codingType == 3) w.Bits(0x7, 4);
    if (codingType == 3) w.Bits(0x7, 4);
    w.Bit(0).Trailing();
}
void PictureCodingExtension(BitWriter& w, uint32_t forward, uint32_t backward, uint32_t structure) {
    // Writes forward and backward f_codes as two nibbles each, intra DC precision 0, and the
    // structure. The remaining 14 flag bits are fixed.
    w.Bits(0x000001B5, 32).Bits(8, 4).Bits(forward, 8).Bits(backward, 8).Bits(0, 2).Bits(structure, 2);
    w.Bits(0x80, 14).Trailing();
}
void Slice(BitWriter& w) { w.Bits(0x00000101, 32).Bits(0x12345678, 32); }

std::vector<uint8_t> Frame(uint32_t rateCode, uint32_t forward = 0xFF, uint32_t backward = 0xFF, uint32_t structure = 3) {
    BitWriter w;
    SequenceHeader(w, 1920, 1088, 3, rateCode);
    SequenceExtension(w);
    SequenceDisplayExtension(w, true);
    w.Bits(0x000001B8, 32).Bits(0, 27).Trailing();  // GOP
    // The coding type is always 1 here, so the sub-types in
    // PictureCodingExtensionGivesSubTypeAndStructure come from the f_codes alone.
    Picture(w, 1);
    PictureCodingExtension(w, forward, backward, structure);
    w.Bits(0x000001B2, 32).Bits(0x414243, 24);  // user data
    Slice(w);
    return w.bytes();
}

TEST(MPEG2ESParser, FrameRateCodes) {
    // 1..8: 23.976 24 25 29.97 30 50 59.94 60; 9..12 are reserved in ISO/IEC 13818-2 but
    // written by some device encoders for 15, 5, 10 and 12 Hz.
    const int32_t kExpected[13] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60, 15, 5, 10, 12};
    for (uint32_t code = 1; code <= 12; ++code) {
        SCOPED_TRACE(code);
        const auto data = Frame(code);
        CMPEG2ESParser parser;
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), 0);
        EXPECT_EQ(+frame.nFrameRate, kExpected[code]);
        EXPECT_EQ(+frame.nWidth, 1920);
        EXPECT_EQ(+frame.nHeight, 1088);
    }
}

TEST(MPEG2ESParser, PictureCodingExtensionGivesSubTypeAndStructure) {
    struct Case {
        const char* intent;
        uint32_t nForward, nBackward, nStructure;
        uint32_t nSubType;
    };
    // A nibble of 0xF marks an unused f_code. Any other nibble in backward gives B, otherwise any
    // in forward gives P. The structure is reported as written.
    const Case kCases[] = {
        {"no motion vectors: I frame", 0xFF, 0xFF, 3, 0},
        {"forward only: P top field", 0x11, 0xFF, 1, 1},
        {"backward f_codes: B bottom field", 0x22, 0x22, 2, 2},
        {"one backward f_code is enough for B", 0xFF, 0xF1, 3, 2},
        {"one forward f_code is enough for P", 0x1F, 0xFF, 3, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        const auto data = Frame(3, c.nForward, c.nBackward, c.nStructure);
        CMPEG2ESParser parser;
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), 0);
        EXPECT_EQ(+frame.nFrameSubType, c.nSubType);
        EXPECT_EQ(+frame.nPicStructure, c.nStructure);
    }
}

TEST(MPEG2ESParser, BadHeadersGiveTheirCodes) {
    struct Case {
        const char* intent;
        std::vector<uint8_t> data;
        int32_t nResult;
    };
    // Takes a generic filler so each case writes its own sequence of headers into a fresh writer.
    auto build = [](auto&& fill) {
        BitWriter w;
        fill(w);
        return w.bytes();
    };
    // Bad size and a missing slice give -1, aspect 0 gives -2, and rate codes outside 1 to 12 give
    // -3. An extension in the wrong place gives -4, while a lone slice is accepted with 0.
    const Case kCases[] = {
        {"zero width", build([](BitWriter& w) { SequenceHeader(w, 0, 576, 2, 3); }), -1},
        {"zero height", build([](BitWriter& w) { SequenceHeader(w, 720, 0, 2, 3); }), -1},
        {"zero aspect ratio", build([](BitWriter& w) { SequenceHeader(w, 720, 576, 0, 3); }), -2},
        {"frame_rate_code 0", build([](BitWriter& w) { SequenceHeader(w, 720, 576, 2, 0); }), -3},
        {"frame_rate_code 13", build([](BitWriter& w) { SequenceHeader(w, 720, 576, 2, 13); }), -3},
        {"sequence extension after a picture", build([](BitWriter& w) { Picture(w, 1); SequenceExtension(w); }), -4},
        {"sequence extension after user data",
         build([](BitWriter& w) { SequenceHeader(w, 720, 576, 2, 3); w.Bits(0x000001B2, 32).Byte(1); SequenceExtension(w); }), -4},
        {"picture coding extension without a picture",
         build([](BitWriter& w) { SequenceHeader(w, 720, 576, 2, 3); SequenceExtension(w); PictureCodingExtension(w, 0xFF, 0xFF, 3); }), -4},
        {"no slice", build([](BitWriter& w) { SequenceHeader(w, 720, 576, 2, 3); Picture(w, 1); }), -1},
        {"slice only", build([](BitWriter& w) { Slice(w); }), 0},
        {"empty", {}, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        CMPEG2ESParser parser;
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(c.data.data(), static_cast<uint32_t>(c.data.size()), frame), c.nResult);
    }
}

TEST(MPEG2ESParser, PicturesWithoutSequenceHeaderUseTheLastGoodOne) {
    CMPEG2ESParser parser;
    FrameInfo frame = ::Quolex::Testing::BlankFrame();
    const auto first = Frame(4);
    // Rate code 4 leaves 1920×1088 at 30000 stored in the parser.
    ASSERT_EQ(parser.ParseFrameInfo(first.data(), static_cast<uint32_t>(first.size()), frame), 0);

    BitWriter bad;
    SequenceHeader(bad, 640, 480, 0, 3);  // rejected: the stored values stay
    const auto& badData = bad.bytes();
    // A header rejected with -2 replaces nothing: the 640×480 never shows up below.
    EXPECT_EQ(parser.ParseFrameInfo(badData.data(), static_cast<uint32_t>(badData.size()), frame), -2);

    BitWriter p;
    Picture(p, 2);
    PictureCodingExtension(p, 0x11, 0xFF, 3);
    Slice(p);
    const auto& pData = p.bytes();
    // The frame is reset, so the size and rate checked below can only come from the parser's
    // stored state.
    frame = ::Quolex::Testing::BlankFrame();
    EXPECT_EQ(parser.ParseFrameInfo(pData.data(), static_cast<uint32_t>(pData.size()), frame), 0);
    EXPECT_EQ(+frame.nFrameSubType, 1u);
    EXPECT_EQ(+frame.nWidth, 1920);
    EXPECT_EQ(+frame.nHeight, 1088);
    EXPECT_EQ(+frame.nFrameRate, 30000);
}

TEST(MPEG2ESParser, GetFrameSubTypeReadsTheFirstPictureHeader) {
    struct Case {
        const char* intent;
        std::vector<uint8_t> data;
        int32_t nSubType;
    };
    // A leading 0x47 puts the first start code off offset 0. A slice before the picture header
    // makes the result -1.
    auto pictureOf = [](uint32_t codingType, bool sliceFirst) {
        BitWriter w;
        w.Byte(0x47);
        if (sliceFirst) Slice(w);
        Picture(w, codingType);
        Slice(w);
        return w.bytes();
    };
    const Case kCases[] = {
        {"I", pictureOf(1, false), 0},
        {"P", pictureOf(2, false), 1},
        {"B", pictureOf(3, false), 2},
        {"D picture", pictureOf(4, false), -1},
        {"coding type 0", pictureOf(0, false), -1},
        {"a slice before the picture", pictureOf(1, true), -1},
        {"picture header cut after its start code: ones give type 7", {0, 0, 1, 0}, -1},
        {"no picture", {0, 0, 1, 0xB3, 0x10}, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        CMPEG2ESParser parser;
        EXPECT_EQ(parser.GetFrameSubType(c.data.data(), static_cast<uint32_t>(c.data.size())), c.nSubType);
    }
}

TEST(MPEG2ESParser, HasPictureOnPictureLevelStartCodes) {
    struct Case {
        uint8_t nCode;
        bool bHasPicture;
    };
    // Picture, GOP, sequence header and end codes and slice 0x01 count. Slice codes 0x02 and 0xAF,
    // extension and user data do not.
    const Case kCases[] = {{0x00, true}, {0xB8, true}, {0xB3, true}, {0xB7, true}, {0x01, true},
                           {0x02, false}, {0xB5, false}, {0xB2, false}, {0xAF, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nCode);
        // The leading 0xFF keeps the start code off offset 0.
        const uint8_t data[] = {0xFF, 0, 0, 1, c.nCode, 0x55};
        CMPEG2ESParser parser;
        EXPECT_EQ(parser.HasPicture(data, sizeof(data)), c.bHasPicture);
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
