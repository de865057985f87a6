/*
 * Checks CMPEG4ESParser in three ways: on the pictures of two encoded fixture streams, on header
 * chains built bit by bit with BitWriter, and on raw byte layouts passed to the static
 * GetVOLFrameRate. AppendVol, AppendVop, Stream and StudioStream write a visual object sequence,
 * then a visual object, video object, video object layer and VOP, in that order. Each table row
 * changes a few VOL fields. Rows get a fresh parser, because GetStatedFrameRate reports what the
 * last ParseFrameInfo call found. The studio-profile rows also capture the parser's log and match
 * each expected level-2 message.
 */
#include "es/MPEG4ESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"
#include "support/BitWriter.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using ::Quolex::Testing::BitWriter;

// --- Fixtures: every picture of real encoder output ---------------------------------------

struct StreamCase {
    const char* file;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nFrameRate;  // what ParseFrameInfo reports for a record that had no rate
};

class MPEG4Fixture : public ::testing::TestWithParam<StreamCase> {};

// True only when the first four bytes are the VOP start code 00 00 01 B6, so the picture has no
// configuration headers before its VOP; data shorter than four bytes gives false.
bool StartsWithVop(const std::vector<uint8_t>& data) {
    return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB6;
}

TEST_P(MPEG4Fixture, EveryPictureReportsItsTypeAndTheVolItsSizeAndRate) {
    const StreamCase& c = GetParam();
    const auto pictures = ::Quolex::Testing::ReadEsPictures(c.file);
    // A missing fixture yields few or no pictures, so this stops the test instead of letting an
    // empty loop pass.
    ASSERT_GE(pictures.size(), 8u);
    CMPEG4ESParser parser;
    EXPECT_EQ(parser.GetEncodeType(), 1u);
    // One parser serves every picture in coding order, so the header-less branch also checks that
    // nothing from an earlier picture's VOL is reported for a later picture.
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& data = pictures[i].data;
        const uint32_t length = static_cast<uint32_t>(data.size());
        // The expected type comes from the letter in the .frames list: 0 for I, 1 for P, 2 for B.
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), static_cast<int32_t>(pictures[i].nSubType));
        EXPECT_TRUE(parser.HasPicture(data.data(), length));
        EXPECT_TRUE(parser.IsFrameStart(data.data(), length));

        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        PicSize size;
        if (StartsWithVop(data)) {
            // A picture without configuration headers: only its VOP type is known.
            EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), -1);
            // ParseFrameInfo fails with -1 here yet still fills in the sub type taken from the
            // VOP.
            EXPECT_EQ(+frame.nFrameSubType, pictures[i].nSubType);
            EXPECT_EQ(+frame.nWidth, 0);
            EXPECT_FALSE(parser.GetPicSize(data.data(), length, size));
        } else {
            EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), 0);
            EXPECT_EQ(+frame.nWidth, c.nWidth);
            EXPECT_EQ(+frame.nHeight, c.nHeight);
            EXPECT_EQ(+frame.nFrameRate, c.nFrameRate);
            // GetPicSize must agree with ParseFrameInfo on the size; the ASSERT ends the test if
            // it finds none.
            ASSERT_TRUE(parser.GetPicSize(data.data(), length, size));
            EXPECT_EQ(size.nWidth, c.nWidth);
            EXPECT_EQ(size.nHeight, c.nHeight);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MPEG4Fixture,
    ::testing::Values(
        // fixed_vop_rate 1, resolution 30000, increment 1001: 29 (integer division).
        StreamCase{"mpeg4_fixed.m4v", 176, 144, 29},
        // fixed_vop_rate 0 (a 15 fps stream): the VOL states no rate, 25 is reported.
        StreamCase{"mpeg4_vfr.m4v", 320, 240, 25}),
    StreamParser::Testing::FileName());

// --- Built headers -------------------------------------------------------------------------

struct Vol {
    // video_object_type_indication, written as 8 bits.
    uint32_t nVoType = 1;
    uint32_t nVerid = 0;  // 0: no is_object_layer_identifier
    // aspect_ratio_info; 15 makes AppendVol add 16 bits of extended pixel aspect ratio.
    uint32_t nAspect = 1;
    // vol_control_parameters; bVbv adds its VBV fields only when this is set.
    bool bControl = false;
    bool bVbv = false;
    // video_object_layer_shape: 0 rectangular (the only shape that writes width and height), 1
    // binary, 2 binary only, 3 grayscale.
    uint32_t nShape = 0;
    // vop_time_increment_resolution; it also sets how many bits nIncrement takes, see
    // IncrementWidth.
    uint32_t nResolution = 25;
    // fixed_vop_rate; nIncrement is written only when this is set.
    bool bFixed = false;
    uint32_t nIncrement = 1;
    uint32_t nWidth = 176;
    uint32_t nHeight = 144;
};

// Bits needed for a time increment: the smallest count, at least 1 and at most 16, whose power of
// two reaches the resolution. 25 gives 5 (32), 30000 gives 15 (32768), 1 gives 1 and 65535 gives
// 16.
int IncrementWidth(uint32_t resolution) {
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}

void AppendVol(BitWriter& w, const Vol& v) {
    // VOL start code, random_accessible_vol cleared, then the 8-bit object type.
    w.Bits(0x00000120, 32).Bit(0).Bits(v.nVoType, 8);
    w.Bit(v.nVerid != 0);
    // When is_object_layer_identifier is set, the 4-bit verid and a 3-bit priority of 1 follow.
    if (v.nVerid != 0) w.Bits(v.nVerid, 4).Bits(1, 3);
    w.Bits(v.nAspect, 4);
    if (v.nAspect == 15) w.Bits(0xFFFF, 16);
    w.Bit(v.bControl);
    if (v.bControl) {
        // chroma_format 1, low_delay set, then the vbv_parameters flag.
        w.Bits(1, 2).Bit(1).Bit(v.bVbv);
        // VBV fields of 32, 32 and 15 bits, 79 in all, which the parser must step over to reach
        // the shape.
        if (v.bVbv) w.Bits(0xFFFFFFFF, 32).Bits(0xFFFFFFFF, 32).Bits(0x7FFF, 15);
    }
    w.Bits(v.nShape, 2);
    // The 4-bit shape extension is written only for grayscale shape with a verid other than 1;
    // verid 0 means no identifier was written.
    if (v.nShape == 3 && v.nVerid != 0 && v.nVerid != 1) w.Bits(0xF, 4);
    // Marker, 16-bit resolution, marker, fixed_vop_rate flag. The rate fields come before the
    // size, which is why failing shape rows still report a rate.
    w.Bit(1).Bits(v.nResolution, 16).Bit(1).Bit(v.bFixed);
    if (v.bFixed) w.Bits(v.nIncrement, IncrementWidth(v.nResolution));
    // Only rectangular shape carries the 13-bit width and height between markers, so 8191 is the
    // largest size a row can state.
    if (v.nShape == 0) w.Bit(1).Bits(v.nWidth, 13).Bit(1).Bits(v.nHeight, 13).Bit(1);
    w.Bit(0).Bit(1).Trailing();  // interlaced, obmc_disable, then stuffing
}

// VOP start code and 2-bit vop_coding_type, padded with six more bits so the type sits at the top
// of the byte after the start code.
void AppendVop(BitWriter& w, uint32_t codingType) { w.Bits(0x000001B6, 32).Bits(codingType, 2).Bits(0x10, 6); }

std::vector<uint8_t> Stream(const Vol& vol) {
    BitWriter w;
    w.Bits(0x000001B0, 32).Byte(0x03);                                   // simple profile L3
    w.Bits(0x000001B5, 32).Bit(0).Bits(1, 4).Bit(0).Trailing();          // video object
    // Video object start code, with no payload.
    w.Bits(0x00000100, 32);
    AppendVol(w, vol);
    // A trailing I VOP gives a scan that gets past the VOL, as in the binary-only row, a picture
    // to reach.
    AppendVop(w, 0);
    return w.bytes();
}

struct VolCase {
    const char* intent;
    Vol vol;
    int32_t nRecordRate;  // rate in the record before the call
    // 0 when ParseFrameInfo found the VOL size, -1 otherwise.
    int32_t nResult;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nFrameRate;
    int32_t nStatedRate;  // rounded, 0 without a fixed VOP rate
};

const VolCase kVolCases[] = {
    {"resolution 25, fixed increment 1", {1, 0, 1, false, false, 0, 25, true, 1}, 0, 0, 176, 144, 25, 25},
    {"resolution 30000, fixed increment 1001", {1, 0, 1, false, false, 0, 30000, true, 1001}, 0, 0, 176, 144, 29, 30},
    {"fixed increment 0 keeps the default", {1, 0, 1, false, false, 0, 25, true, 0}, 0, 0, 176, 144, 25, 0},
    {"no fixed rate keeps the record's rate", {1, 0, 1, false, false, 0, 30000, false}, 12, 0, 176, 144, 12, 0},
    {"resolution 1: one-bit increment", {1, 0, 1, false, false, 0, 1, true, 1}, 0, 0, 176, 144, 1, 1},
    {"resolution 65535, 16-bit increment", {1, 0, 1, false, false, 0, 65535, true, 65535}, 0, 0, 176, 144, 1, 1},
    {"layer id, extended PAR, VBV parameters", {17, 2, 15, true, true, 0, 50, true, 2, 720, 576},
     0, 0, 720, 576, 25, 25},
    {"largest 13-bit size", {1, 0, 1, false, false, 0, 25, true, 1, 8191, 8191}, 0, 0, 8191, 8191, 25, 25},
    {"grayscale shape fails after the rate", {1, 2, 1, false, false, 3, 30, true, 1}, 0, -1, 0, 0, 30, 30},
    {"binary-only shape scans on to the VOP", {1, 0, 1, false, false, 2, 30, true, 1}, 0, -1, 0, 0, 30, 30},
    {"binary shape fails", {1, 0, 1, false, false, 1, 25, true, 1}, 0, -1, 0, 0, 25, 25},
};

TEST(MPEG4ESParser, VolFieldsGiveSizeAndFrameRate) {
    for (const VolCase& c : kVolCases) {
        SCOPED_TRACE(c.intent);
        const auto data = Stream(c.vol);
        CMPEG4ESParser parser;
        // The record starts blank apart from nRecordRate, so a row can show whether the parser
        // kept the incoming rate.
        FrameInfo frame = ::Quolex::Testing::BlankFrame(c.nRecordRate);
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), c.nResult);
        EXPECT_EQ(+frame.nWidth, c.nWidth);
        EXPECT_EQ(+frame.nHeight, c.nHeight);
        EXPECT_EQ(+frame.nFrameRate, c.nFrameRate);
        // Read after ParseFrameInfo, because the stated rate is parser state that this call sets.
        EXPECT_EQ(parser.GetStatedFrameRate(), c.nStatedRate);
        PicSize size;
        // GetPicSize succeeds exactly when ParseFrameInfo returned 0, and failing rows expect
        // width 0 in size too.
        EXPECT_EQ(parser.GetPicSize(data.data(), static_cast<uint32_t>(data.size()), size), c.nResult == 0);
        EXPECT_EQ(size.nWidth, c.nWidth);
    }
}

TEST(MPEG4ESParser, NonVideoVisualObjectEndsTheWalk) {
    BitWriter w;
    // This visual object has an identifier, verid 2, priority 1 and type 2 instead of video, so
    // the walk stops before the VOL that follows and neither call reports a size.
    w.Bits(0x000001B5, 32).Bit(1).Bits(2, 4).Bits(1, 3).Bits(2, 4).Trailing();  // still texture
    AppendVol(w, Vol{});
    const auto& data = w.bytes();
    CMPEG4ESParser parser;
    FrameInfo frame = ::Quolex::Testing::BlankFrame();
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), -1);
    EXPECT_EQ(+frame.nWidth, 0);
    PicSize size;
    EXPECT_FALSE(parser.GetPicSize(data.data(), static_cast<uint32_t>(data.size()), size));
}

TEST(MPEG4ESParser, VisualObjectWithSignalTypeAndGovAndUserDataAreSkipped) {
    BitWriter w;
    // Visual object with identifier and video type 1, plus a video signal type with video format 5
    // and a 24-bit colour description, all of which must be skipped bit-exactly.
    w.Bits(0x000001B5, 32).Bit(1).Bits(2, 4).Bits(1, 3).Bits(1, 4).Bit(1).Bits(5, 3).Bit(0).Bit(1)
        .Bits(0x010101, 24).Trailing();
    w.Bits(0x000001B2, 32).Bits(0x000001, 24).Bits(0x20, 8);  // user data that looks like a start code
    // A group-of-VOP header, also to be skipped.
    w.Bits(0x000001B3, 32).Bits(0, 24);
    // Resolution 24 with fixed increment 1 gives 24 fps.
    AppendVol(w, Vol{1, 0, 1, false, false, 0, 24, true, 1, 640, 480});
    const auto& data = w.bytes();
    CMPEG4ESParser parser;
    FrameInfo frame = ::Quolex::Testing::BlankFrame();
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), 0);
    EXPECT_EQ(+frame.nWidth, 640);
    EXPECT_EQ(+frame.nFrameRate, 24);
}

TEST(MPEG4ESParser, VopQueriesByCodingType) {
    struct Case {
        uint32_t nCodingType;
        int32_t nSubType;
        bool bFrameStart;
    };
    // Coding types 0 to 2 map straight to sub types I, P and B. Type 3 reports 1 and is the only
    // type that is not a frame start.
    const Case kCases[] = {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 1, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nCodingType);
        BitWriter w;
        // A byte that is not a start code comes before the VOP, so the queries must search for the
        // VOP rather than expect it at offset 0.
        w.Byte(0x55);
        AppendVop(w, c.nCodingType);
        const auto& data = w.bytes();
        const uint32_t length = static_cast<uint32_t>(data.size());
        CMPEG4ESParser parser;
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), c.nSubType);
        EXPECT_TRUE(parser.HasPicture(data.data(), length));
        EXPECT_EQ(parser.IsFrameStart(data.data(), length), c.bFrameStart);
        FrameInfo frame = ::Quolex::Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), -1);
        EXPECT_EQ(+frame.nFrameSubType, static_cast<uint32_t>(c.nSubType));
    }
    // A VOL start code and a GOV header with no VOP: every VOP query comes out negative.
    const uint8_t noVop[] = {0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB3, 0};
    const uint8_t cutVop[] = {0x12, 0, 0, 1, 0xB6};  // the coding type byte is missing
    CMPEG4ESParser parser;
    EXPECT_EQ(parser.GetFrameSubType(noVop, sizeof(noVop)), -1);
    EXPECT_FALSE(parser.HasPicture(noVop, sizeof(noVop)));
    EXPECT_FALSE(parser.IsFrameStart(noVop, sizeof(noVop)));
    EXPECT_EQ(parser.GetFrameSubType(cutVop, sizeof(cutVop)), -1);
    // The start code is found but the coding-type byte is missing, so HasPicture still says true
    // while the type is -1 and no frame start is reported.
    EXPECT_TRUE(parser.HasPicture(cutVop, sizeof(cutVop)));
    EXPECT_FALSE(parser.IsFrameStart(cutVop, sizeof(cutVop)));
}

// --- VOL frame-rate shortcuts ----------------------------------------------------------------

TEST(MPEG4ESParser, VolFrameRateShortcuts) {
    struct Case {
        const char* intent;
        std::vector<uint8_t> vol;
        uint32_t nRate;
        bool bFromVol;
    };
    // Each row names the leading bytes its layout is recognised by. The 00 CA row reads 0xC8 >> 3
    // = 25 and is the only row the VOL is said to state. A nonzero first byte, or fewer than 11
    // bytes, gives 0.
    const Case kCases[] = {
        // resolution (b3&0x7F)<<9 | b4<<1 | b5>>7 = 30000, increment (b5&0x1F)<<10 | b6<<2 | b7>>6 = 1001
        {"C8 88: resolution over increment, truncated", {0x00, 0xC8, 0x88, 0x3A, 0x98, 0x00, 0xFA, 0x40, 0, 0, 0}, 29, false},
        {"C8 88 with increment 0", {0x00, 0xC8, 0x88, 0x3A, 0x98, 0x00, 0x00, 0x00, 0, 0, 0}, 0, false},
        {"00 86: 16 bits from b2..b4", {0x00, 0x86, 0x00, 0x00, 0x3C, 0, 0, 0, 0, 0, 0}, 15, false},
        {"00 86 above 30 gives 25", {0x00, 0x86, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0}, 25, false},
        {"00 C8 08 80: five bits", {0x00, 0xC8, 0x08, 0x80, 0x0C, 0x80, 0, 0, 0, 0, 0}, 25, false},
        {"00 CA: b5 >> 3, stated by the VOL", {0x00, 0xCA, 0x00, 0x00, 0x00, 0xC8, 0, 0, 0, 0, 0}, 25, true},
        {"no known layout", {0x01, 0xCA, 0x00, 0x00, 0x00, 0xC8, 0, 0, 0, 0, 0}, 0, false},
        {"fewer than 11 bytes", {0x00, 0xCA, 0x00, 0x00, 0x00, 0xC8, 0, 0, 0, 0}, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        // Starts opposite to the expected flag, so the check after the call proves GetVOLFrameRate
        // writes the flag on every path, failures included.
        bool fromVol = !c.bFromVol;
        EXPECT_EQ(CMPEG4ESParser::GetVOLFrameRate(c.vol.data(), static_cast<uint32_t>(c.vol.size()), fromVol), c.nRate);
        EXPECT_EQ(fromVol, c.bFromVol);
    }
}

// --- Studio profile picture size ------------------------------------------------------------

struct StudioCase {
    const char* intent;
    uint32_t nProfileLevel;  // of the visual object sequence; 0x100 = none
    uint32_t nVoType;
    uint32_t nShape;
    uint32_t nChroma;
    uint32_t nBitDepth;
    bool bResult;
    const char* log;  // expected level-2 message, or null for none
};

// Rows show which check fails first. Chroma format 0 logs an illegal chroma format. Other bad
// studio fields, and non-studio object types, log an error patch. A studio object without the
// studio profile logs invalid data.
const StudioCase kStudioCases[] = {
    {"studio VOL gives 14-bit sizes", 0xE1, 14, 0, 2, 10, true, nullptr},
    {"core studio VOL", 0xE8, 15, 0, 3, 10, true, nullptr},
    {"chroma format 0", 0xE1, 14, 0, 0, 10, false, "MPEG4 illegal chroma format\n"},
    {"bit depth other than 10", 0xE1, 14, 0, 2, 8, false, "MPEG4 error patch\n"},
    {"non-rectangular studio shape", 0xE1, 14, 1, 2, 10, false, "MPEG4 error patch\n"},
    {"binary-only studio shape has no chroma", 0xE1, 14, 2, 0, 0, false, "MPEG4 error patch\n"},
    {"studio VOL without the studio profile", 0x03, 14, 0, 2, 10, false, "MPEG4 Invalid data.\n"},
    {"studio VOL without a sequence header", 0x100, 15, 0, 2, 10, false, "MPEG4 Invalid data.\n"},
    {"profile 14 level 0 is not the studio profile", 0xE0, 14, 0, 2, 10, false, "MPEG4 Invalid data.\n"},
    {"profile 14 level 9 is not the studio profile", 0xE9, 14, 0, 2, 10, false, "MPEG4 Invalid data.\n"},
    {"ordinary VOL in a studio stream", 0xE1, 1, 0, 2, 10, false, "MPEG4 error patch\n"},
};

std::vector<uint8_t> StudioStream(const StudioCase& c) {
    BitWriter w;
    // 0x100 does not fit in a byte, so it marks the rows with no visual object sequence header.
    if (c.nProfileLevel != 0x100) w.Bits(0x000001B0, 32).Byte(static_cast<uint8_t>(c.nProfileLevel));
    // A profile byte counts as studio when its high nibble is 14 and its low nibble is 1 to 8, as
    // with 0xE1 and 0xE8; 0xE0 and 0xE9 fall outside.
    const bool studio = (c.nProfileLevel >> 4) == 14 && (c.nProfileLevel & 15) >= 1 && (c.nProfileLevel & 15) <= 8;
    w.Bits(0x000001B5, 32);
    if (studio)
        w.Bits(1, 4).Bits(1, 4).Trailing();  // verid, video type
    else
        w.Bit(0).Bits(1, 4).Bit(0).Trailing();
    w.Bits(0x00000100, 32);
    if (c.nVoType == 14 || c.nVoType == 15) {
        // Studio VOL as built here: start code, random access bit, type, 4-bit verid, 2-bit shape,
        // four zero bits and a set bit.
        w.Bits(0x00000120, 32).Bit(0).Bits(c.nVoType, 8).Bits(1, 4).Bits(c.nShape, 2).Bits(0, 4).Bit(1);
        // Binary-only shape (2) leaves out the chroma format and bit depth.
        if (c.nShape != 2) w.Bit(0).Bits(c.nChroma, 2).Bits(c.nBitDepth, 4);
        // Width and height take 14 bits each between markers: 4096 by 2160.
        w.Bit(1).Bits(4096, 14).Bit(1).Bits(2160, 14).Bit(1).Trailing();
    } else {
        // Other object types get an ordinary rectangular VOL with default fields.
        AppendVol(w, Vol{c.nVoType});
    }
    AppendVop(w, 0);
    return w.bytes();
}

TEST(MPEG4ESParser, StudioProfilePictureSize) {
    for (const StudioCase& c : kStudioCases) {
        SCOPED_TRACE(c.intent);
        const auto data = StudioStream(c);
        ::Quolex::Testing::CapturedEsLog log;
        CMPEG4ESParser parser;
        PicSize size;
        EXPECT_EQ(parser.GetPicSize(data.data(), static_cast<uint32_t>(data.size()), size), c.bResult);
        if (c.bResult) {
            EXPECT_EQ(size.nWidth, 4096);
            EXPECT_EQ(size.nHeight, 2160);
        }
        // A failing row must log exactly one level-2 message, and a passing row must log nothing.
        const auto messages = log.Messages();
        if (c.log == nullptr) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, 2);
            EXPECT_EQ(messages[0].second, c.log);
        }
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
