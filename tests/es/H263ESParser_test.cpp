/*
 * Checks CH263ESParser against a fixture stream of CIF pictures and against baseline picture
 * headers built bit by bit with BitWriter. In every case ParseFrameInfo is expected to return -1.
 * The record is filled only when a byte-aligned picture start code with source format 0 to 5 is
 * found; otherwise it is left as it was. HasPicture and IsFrameStart are checked against the
 * leading bytes alone.
 */
#include "es/H263ESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"
#include "support/BitWriter.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::BitWriter;

TEST(H263ESParser, EveryCifPictureReportsItsTypeAndSize) {
    const auto pictures = Testing::ReadEsPictures("h263_cif.h263");
    ASSERT_GE(pictures.size(), 5u);
    CH263ESParser parser;
    EXPECT_EQ(parser.GetEncodeType(), 46u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& data = pictures[i].data;
        const uint32_t length = static_cast<uint32_t>(data.size());
        FrameInfo frame = Testing::BlankFrame();
        // The return value is -1 even for a fully parsed picture, so callers must read the result
        // from the record's fields.
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), -1);
        EXPECT_EQ(+frame.nFrameSubType, pictures[i].nSubType);
        EXPECT_EQ(+frame.nWidth, 352);
        EXPECT_EQ(+frame.nHeight, 288);
        EXPECT_EQ(+frame.nFrameRate, 0);  // H.263 headers state no rate
        // The parser keeps no sub-type of its own: callers use the record's.
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), -1);
        EXPECT_TRUE(parser.HasPicture(data.data(), length));
        EXPECT_TRUE(parser.IsFrameStart(data.data(), length));
    }
}

// A baseline picture header after `lead` bytes of other data.
std::vector<uint8_t> PictureHeader(uint32_t format, uint32_t codingType, size_t lead = 0) {
    BitWriter w;
    for (size_t i = 0; i < lead; ++i) w.Byte(0x5A);
    // The 22-bit value 0x20 is sixteen zeros, a one and five zeros, so the start code stays
    // byte-aligned when `lead` is a whole number of bytes.
    w.Bits(0x20, 22).Bits(0x37, 8);                   // PSC, temporal reference
    w.Bit(1).Bit(0).Bit(0).Bit(0).Bit(0);             // PTYPE 1-5
    // A coding-type bit of 0 is reported as sub-type 0 and a bit of 1 as sub-type 1.
    w.Bits(format, 3).Bit(codingType).Bits(0, 4);     // source format, coding type, options
    w.Bits(8, 5).Bit(0).Bit(0).Trailing();            // PQUANT, CPM, PEI
    return w.bytes();
}

TEST(H263ESParser, SourceFormatGivesTheSize) {
    struct Case {
        uint32_t nFormat;
        int32_t nWidth, nHeight;
    };
    // Format 0 is expected to overwrite the 7 sentinels with 0 x 0, whereas formats 6 and 7 in the
    // next test leave them untouched.
    const Case kCases[] = {{0, 0, 0},     {1, 128, 96},   {2, 176, 144},
                           {3, 352, 288}, {4, 704, 576}, {5, 1408, 1152}};
    for (const Case& c : kCases) {
        for (uint32_t codingType : {0u, 1u}) {
            // The trace encodes both loop values, e.g. format 3 with coding type 1 shows as 31.
            SCOPED_TRACE(c.nFormat * 10 + codingType);
            const auto data = PictureHeader(c.nFormat, codingType);
            CH263ESParser parser;
            FrameInfo frame = Testing::BlankFrame();
            // The sentinel 7 matches no table entry, so any write to these fields is detected.
            frame.nWidth = frame.nHeight = 7;
            EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), -1);
            EXPECT_EQ(+frame.nWidth, c.nWidth);
            EXPECT_EQ(+frame.nHeight, c.nHeight);
            EXPECT_EQ(+frame.nFrameSubType, codingType);
        }
    }
}

TEST(H263ESParser, ExtendedAndMissingHeadersLeaveTheRecord) {
    struct Case {
        const char* intent;
        std::vector<uint8_t> data;
    };
    const Case kCases[] = {
        {"PLUSPTYPE (format 7)", PictureHeader(7, 0)},
        {"reserved format 6", PictureHeader(6, 0)},
        {"no picture start code", std::vector<uint8_t>(64, 0x11)},
        {"empty", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH263ESParser parser;
        FrameInfo frame = Testing::BlankFrame();
        frame.nWidth = frame.nHeight = 7;
        // Each case must leave all three sentinels intact, which proves the parser bailed out
        // before touching the record.
        frame.nFrameSubType = 9;
        EXPECT_EQ(parser.ParseFrameInfo(c.data.data(), static_cast<uint32_t>(c.data.size()), frame), -1);
        EXPECT_EQ(+frame.nWidth, 7);
        EXPECT_EQ(+frame.nHeight, 7);
        EXPECT_EQ(+frame.nFrameSubType, 9u);
    }
}

TEST(H263ESParser, FindsAByteAlignedStartCodeAfterOtherData) {
    // Lead bytes are 0x5A, so the only start code is the one at offset `lead`; 17 checks a search
    // that goes past the first few bytes.
    for (size_t lead : {1u, 2u, 3u, 17u}) {
        SCOPED_TRACE(lead);
        const auto data = PictureHeader(2, 1, lead);
        CH263ESParser parser;
        FrameInfo frame = Testing::BlankFrame();
        parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame);
        EXPECT_EQ(+frame.nWidth, 176);
        EXPECT_EQ(+frame.nFrameSubType, 1u);
        // HasPicture looks at the start of the data only.
        EXPECT_FALSE(parser.HasPicture(data.data(), static_cast<uint32_t>(data.size())));
    }
}

TEST(H263ESParser, HasPictureNeedsTheFirst17BitsOfTheStartCode) {
    // Each array tests one condition. psc and sorenson both begin with sixteen zero bits followed
    // by a one. zeroBit has 0 as its seventeenth bit. shifted has a nonzero second byte. The
    // two-byte call on psc checks that fewer than three bytes is rejected.
    const uint8_t psc[] = {0x00, 0x00, 0x80};
    const uint8_t sorenson[] = {0x00, 0x00, 0x84, 0x00};
    const uint8_t zeroBit[] = {0x00, 0x00, 0x7F, 0xFF};
    const uint8_t shifted[] = {0x00, 0x01, 0x80};
    CH263ESParser parser;
    EXPECT_TRUE(parser.HasPicture(psc, sizeof(psc)));
    EXPECT_TRUE(parser.HasPicture(sorenson, sizeof(sorenson)));
    EXPECT_FALSE(parser.HasPicture(zeroBit, sizeof(zeroBit)));
    EXPECT_FALSE(parser.HasPicture(shifted, sizeof(shifted)));
    EXPECT_FALSE(parser.HasPicture(psc, 2));
    EXPECT_FALSE(parser.HasPicture(nullptr, 0));
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
