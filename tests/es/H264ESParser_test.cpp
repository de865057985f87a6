/*
 * Tests CH264ESParser on real access units from fixture files and on Annex B units built from
 * H264Sps and H264Slice descriptions. The tests check sub-type, picture size, frame rate, picture
 * structure and SPS validation. One parser object carries state between calls: the last accepted
 * SPS size, its frame_num width, and the structure reported for combined fields. Several tests
 * therefore feed steps in order to a single parser. The last tests feed truncated, random and real
 * data, checking that reads stay inside each buffer and that parsing allocates nothing.
 */
#include "es/H264ESParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "es/H26xStreams.h"
#include "rodir/Log.h"
#include "support/AllocationCounter.h"
#include "support/CapturedLog.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::AccessUnit;
using Testing::Bytes;
using Testing::Picture;
using Testing::Concat;
using Testing::Field;
using Testing::H264Slice;
using Testing::H264Sps;

using Testing::CapturedLog;

// Maps the fixture's type letter to the sub-type codes the parser reports: I 0, P 1, B 2, anything
// else -1.
int32_t SubTypeOf(char type) { return type == 'I' ? 0 : type == 'P' ? 1 : type == 'B' ? 2 : -1; }

// Clears the record first so stale values cannot pass a check, and expects ParseFrameInfo to
// return 0 on every input it is given.
Picture Parse(CH264ESParser& parser, const Bytes& data) {
    FrameInfo frame;
    ClearFrame(frame);
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), static_cast<uint32_t>(data.size()), frame), 0);
    return Testing::PictureOf(frame);
}

uint32_t Size(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// ---- Fixtures: every access unit of real encoder output ----

struct StreamCase {
    const char* file;
    int32_t width;
    int32_t height;
    int32_t frameRate;
};

// Rates come from integer division, so 60000 / (2 x 1001) = 29.97 is expected as 29.
const StreamCase kStreams[] = {
    {"h264_cif_b.264", 352, 288, 25},          // progressive, B frames, VUI 1/50
    {"h264_1080_ntsc.264", 1920, 1080, 29},    // 1088 cropped by 8; 1001/60000
    {"h264_tff_mbaff.264", 352, 288, 25},      // interlaced MBAFF: 9 field map units
    {"h264_high_sps_cqm.264", 320, 240, 15},   // High profile, scaling matrices in the SPS
};

// Lets gtest print a case by its file name instead of raw struct bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.file; }

class H264Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(H264Stream, EveryAccessUnitReportsTypeSizeRateAndStructure) {
    const StreamCase& c = GetParam();
    const std::vector<AccessUnit> units = Testing::ReadAccessUnits(c.file);
    ASSERT_GE(units.size(), 3u);
    CH264ESParser parser;
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE("access unit " + std::to_string(i) + " " + units[i].type);
        const Bytes& au = units[i].data;
        const Picture frame = Parse(parser, au);
        EXPECT_EQ(frame.nFrameSubType, SubTypeOf(units[i].type));
        EXPECT_EQ(frame.nWidth, c.width);
        EXPECT_EQ(frame.nHeight, c.height);
        EXPECT_EQ(frame.nFrameRate, c.frameRate);
        EXPECT_EQ(frame.nPicStructure, PIC_FRAME);
        EXPECT_EQ(parser.GetFrameSubType(au.data(), Size(au)), SubTypeOf(units[i].type));
        EXPECT_TRUE(parser.HasPicture(au.data(), Size(au)));
        EXPECT_TRUE(parser.IsFrameStart(au.data(), Size(au)));
        EXPECT_EQ(parser.GetPicStruct(au.data(), Size(au)), PIC_FRAME);
        // The encoder repeats SPS and PPS with every IDR picture, and only there.
        PicSize size;
        // GetPicSize answers only from an SPS inside the data it is given, not from one remembered
        // from earlier calls.
        EXPECT_EQ(parser.GetPicSize(au.data(), Size(au), size), units[i].type == 'I');
        if (units[i].type == 'I') {
            EXPECT_EQ(size.nWidth, c.width);
            EXPECT_EQ(size.nHeight, c.height);
        }
    }
}

// Test names drop the extension, e.g. "h264_cif_b.264" becomes "h264_cif_b", because gtest names
// may not contain dots.
INSTANTIATE_TEST_SUITE_P(Fixtures, H264Stream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// ---- Sequence parameter sets built field by field ----

Bytes IdrFrame(const H264Sps& sps) {
    H264Slice slice;
    // The slice's frame_num must be as wide as the SPS declares, or every later slice header field
    // would be read at the wrong bit.
    slice.frameNumBits = sps.log2MaxFrameNumMinus4 + 4;
    // Interlaced SPSs make the slice header carry field_pic_flag, so the builder must know which
    // kind it follows.
    slice.interlacedSps = sps.frameMbsOnly == 0;
    return Concat({Testing::H264Aud(), BuildH264Sps(sps), Testing::BuildH264Pps(), BuildH264Slice(slice)});
}

H264Sps Timed(uint32_t numUnitsInTick, uint32_t timeScale) {
    H264Sps sps;
    sps.vui = true;
    sps.timing = true;
    sps.numUnitsInTick = numUnitsInTick;
    sps.timeScale = timeScale;
    return sps;
}

struct RateCase {
    const char* intent;
    H264Sps sps;
    int32_t frameRate;
    int32_t statedRate;  // rounded, 0 when the stream states no timing
};

TEST(H264ESParser, FrameRateFromVuiTiming) {
    H264Sps vuiWithoutTiming;
    vuiWithoutTiming.vui = true;
    // The rate is timeScale / (2 x numUnitsInTick), truncated. 2 x 0x80000000 overflows 32 bits to
    // 0. Timed(100, 50) gives 50 / 200 = 0. Both fall back to 25, and the stated rate then reads
    // 0.
    const RateCase kCases[] = {
        {"no VUI: default", H264Sps{}, 25, 0},
        {"VUI without timing: default", vuiWithoutTiming, 25, 0},
        {"60000 / (2 x 1001) rounds down", Timed(1001, 60000), 29, 30},
        {"50 / (2 x 1) (also escaped 00 00 0x bytes)", Timed(1, 50), 25, 25},
        {"2 x 0x80000000 wraps to 0: default", Timed(0x80000000u, 50), 25, 0},
        {"tick 0: default", Timed(0, 50), 25, 0},
        {"below 1 fps gives 0, then the default", Timed(100, 50), 25, 0},
    };
    for (const RateCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH264ESParser parser;
        EXPECT_EQ(Parse(parser, IdrFrame(c.sps)).nFrameRate, c.frameRate);
        EXPECT_EQ(parser.GetStatedFrameRate(), c.statedRate);
    }
}

struct SizeCase {
    const char* intent;
    H264Sps sps;
    int32_t width;
    int32_t height;
};

// Profile 66 carries no chroma_format_idc or bit depths in the SPS, so the chroma argument only
// matters with a profile such as 100.
H264Sps Sized(uint32_t widthInMbs, uint32_t heightInMapUnits, uint32_t frameMbsOnly, uint32_t cropBottom,
              uint32_t cropRight = 0, uint32_t profile = 66, uint32_t chroma = 1) {
    H264Sps sps;
    sps.widthInMbs = widthInMbs;
    sps.heightInMapUnits = heightInMapUnits;
    sps.frameMbsOnly = frameMbsOnly;
    sps.cropBottom = cropBottom;
    sps.cropRight = cropRight;
    sps.profileIdc = profile;
    sps.chromaFormatIdc = chroma;
    return sps;
}

TEST(H264ESParser, PictureSizeWithCroppingAndFieldMapUnits) {
    // Width is 16 x widthInMbs - 2 x cropRight; height is 16 x map units (x2 when not
    // frame-MBs-only) minus the crop. Progressive: 68 x 16 = 1088 - 2 x 4 = 1080. Interlaced: 34 x
    // 32 = 1088 - 4 x 2 = 1080. The 4:4:4 case is expected as 352 - 2 = 350 by 288 - 2 = 286.
    const SizeCase kCases[] = {
        {"120 x 68 MBs, bottom crop 4, progressive", Sized(120, 68, 1, 4), 1920, 1080},
        {"interlaced: 34 map units of two MB rows, crop counts double", Sized(120, 34, 0, 2), 1920, 1080},
        {"right crop in 4:2:0 units", Sized(22, 18, 1, 0, 3), 346, 288},
        {"crop units stay 4:2:0 for 4:4:4", Sized(22, 18, 1, 1, 1, 100, 3), 350, 286},
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH264ESParser parser;
        const Bytes frame = IdrFrame(c.sps);
        const Picture info = Parse(parser, frame);
        EXPECT_EQ(info.nWidth, c.width);
        EXPECT_EQ(info.nHeight, c.height);
        PicSize size;
        ASSERT_TRUE(parser.GetPicSize(frame.data(), Size(frame), size));
        EXPECT_EQ(size.nWidth, c.width);
        EXPECT_EQ(size.nHeight, c.height);
    }
}

struct InvalidSpsCase {
    const char* intent;
    H264Sps sps;
    const char* message;  // nullptr: rejected without a log line
};

H264Sps High(uint32_t chroma, uint32_t lumaMinus8, uint32_t chromaMinus8) {
    // 44 x 36 MBs is 704 x 576, and profile 100 puts chroma_format_idc and both bit depths into
    // the SPS.
    H264Sps sps = Sized(44, 36, 1, 0, 0, 100, chroma);
    sps.bitDepthLumaMinus8 = lumaMinus8;
    sps.bitDepthChromaMinus8 = chromaMinus8;
    return sps;
}

// Both POC fields get the same value; only the one read for the chosen pic_order_cnt_type affects
// the outcome.
H264Sps Poc(uint32_t type, uint32_t value) {
    H264Sps sps = Sized(44, 36, 1, 0);
    sps.picOrderCntType = type;
    sps.log2MaxPocLsbMinus4 = value;
    sps.pocCycleLength = value;
    return sps;
}

TEST(H264ESParser, OutOfRangeSpsIsRejectedAndTheFrameKeepsThePreviousSize) {
    H264Sps badId = Sized(44, 36, 1, 0);
    badId.spsId = 32;
    const InvalidSpsCase kCases[] = {
        {"seq_parameter_set_id 32", badId, "sps_id out of range\n"},
        {"luma 8 bits, chroma 10 bits", High(1, 0, 2), "Different chroma and luma bit depth.\n"},
        {"16-bit samples", High(1, 8, 8), "Illagel bit depth.\n"},
        {"chroma_format_idc 4", High(4, 0, 0), nullptr},
        {"log2_max_pic_order_cnt_lsb_minus4 13", Poc(0, 13), "Out of range.\n"},
        {"16 reference frames in the POC cycle", Poc(1, 16), nullptr},
        {"pic_order_cnt_type 3", Poc(3, 0), nullptr},
    };
    for (const InvalidSpsCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH264ESParser parser;
        // A valid 352x288 SPS goes first, so a rejected SPS shows up as the old size being kept.
        Parse(parser, IdrFrame(Sized(22, 18, 1, 0)));  // 352x288 first
        CapturedLog log;
        const Bytes frame = IdrFrame(c.sps);
        const Picture info = Parse(parser, frame);
        // The IDR slice still yields sub-type 0 and the default rate 25 even though its SPS was
        // dropped.
        EXPECT_EQ(info.nFrameSubType, 0);
        EXPECT_EQ(info.nWidth, 352);
        EXPECT_EQ(info.nHeight, 288);
        EXPECT_EQ(info.nFrameRate, 25);
        if (c.message) {
            // Rejections are logged at level 2 from ReadSps; the three cases with nullptr reject
            // silently.
            EXPECT_EQ(log.LevelOf(std::string(", ") + c.message), 2) << c.message;
            EXPECT_EQ(log.records.back().function, "Quolex::StreamParser::CH264ESParser::ReadSps");
        } else {
            EXPECT_TRUE(log.records.empty());
        }
        // The sentinel 7 checks that a failed GetPicSize leaves its output untouched.
        PicSize size{7, 7};
        EXPECT_FALSE(parser.GetPicSize(frame.data(), Size(frame), size));
        EXPECT_EQ(size.nWidth, 7);
    }
}

TEST(H264ESParser, ValidHighProfileSpsAcceptsEqualDepthsUpTo14Bits) {
    // minus8 values 0, 2 and 6 are 8, 10 and 14 bits with luma and chroma equal.
    for (uint32_t minus8 : {0u, 2u, 6u}) {
        CH264ESParser parser;
        EXPECT_EQ(Parse(parser, IdrFrame(High(1, minus8, minus8))).nWidth, 704);
    }
}

// ---- Sub-type and structure over a sequence of frames ----

Bytes Slice(uint32_t sliceType, Field field, uint32_t firstMb = 0, bool idr = false) {
    H264Slice s;
    // Only the NAL type marks IDR; slice_type alone does not.
    s.nalType = idr ? 5 : 1;
    s.sliceType = sliceType;
    s.field = field;
    s.firstMb = firstMb;
    s.interlacedSps = true;
    return BuildH264Slice(s);
}

TEST(H264ESParser, FieldPicturesCombineIntoOneFrame) {
    // 45 MBs x 16 = 720 wide; 18 map units x 2 MB rows x 16 = 576 high.
    const Bytes sps = BuildH264Sps(Sized(45, 18, 0, 0));  // 720x576 field-coded
    const Bytes pps = Testing::BuildH264Pps();
    CH264ESParser parser;
    struct Step {
        const char* intent;
        Bytes data;
        int32_t subType;
        uint32_t structure;
        uint32_t lastSliceStructure;
    };
    const Step kSteps[] = {
        {"I top then P bottom: an I frame of both fields",
         Concat({sps, pps, Slice(7, Field::Top, 0, true), Slice(5, Field::Bottom)}), 0, 3, 2},
        {"P top then P bottom: a P frame (structure of the last I)",
         Concat({Slice(5, Field::Top), Slice(5, Field::Bottom)}), 1, 3, 2},
        {"B pair", Concat({Slice(6, Field::Top), Slice(1, Field::Bottom)}), 2, 3, 2},
        {"P top then I bottom: the I field decides", Concat({Slice(0, Field::Top), Slice(2, Field::Bottom)}), 0, 3, 2},
        {"a lone I bottom field", Slice(2, Field::Bottom), 0, 2, 2},
        {"I frame slice then P frame slice: the last slice decides; P after an I frame without "
         "SPS takes the SPS's size and no structure",
         Concat({Slice(7, Field::Frame), Slice(5, Field::Frame, 10)}), 1, 0, 3},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.intent);
        const Picture info = Parse(parser, s.data);
        EXPECT_EQ(info.nFrameSubType, s.subType);
        EXPECT_EQ(info.nPicStructure, s.structure);
        EXPECT_EQ(info.nWidth, 720);
        EXPECT_EQ(info.nHeight, 576);
        // GetPicStruct reflects only the last slice in the data, unlike the combined structure in
        // the record.
        EXPECT_EQ(parser.GetPicStruct(s.data.data(), Size(s.data)), s.lastSliceStructure);
    }
}

TEST(H264ESParser, FramesWithoutSliceOrWithoutSps) {
    CH264ESParser parser;
    // Braced H264Slice values are NAL type, first_mb_in_slice and slice_type, as the ParseSlice
    // checks below confirm. Before any SPS the width is 0.
    const Picture before = Parse(parser, BuildH264Slice(H264Slice{1, 0, 5}));
    EXPECT_EQ(before.nFrameSubType, 1) << "a P frame before any I frame";
    EXPECT_EQ(before.nWidth, 0);

    const Bytes headers = Concat({BuildH264Sps(Sized(40, 30, 1, 0)), Testing::BuildH264Pps()});
    // SPS and PPS with no slice still give sub-type 0 and the 640 width (40 MBs), although the
    // query methods report no picture.
    const Picture noSlice = Parse(parser, headers);
    EXPECT_EQ(noSlice.nFrameSubType, 0);
    EXPECT_EQ(noSlice.nWidth, 640);
    EXPECT_EQ(noSlice.nPicStructure, 0u);
    EXPECT_FALSE(parser.HasPicture(headers.data(), Size(headers)));
    EXPECT_EQ(parser.GetFrameSubType(headers.data(), Size(headers)), -1);
    EXPECT_EQ(parser.GetPicStruct(headers.data(), Size(headers)), 0u);

    const Picture p = Parse(parser, BuildH264Slice(H264Slice{1, 0, 0}));
    EXPECT_EQ(p.nFrameSubType, 1);
    EXPECT_EQ(p.nWidth, 640);
    EXPECT_EQ(p.nHeight, 480);
    EXPECT_EQ(p.nFrameRate, 25);

    // Slice type 2 is I; with no SPS in this unit the size remembered from the last SPS is used.
    const Picture iWithoutSps = Parse(parser, BuildH264Slice(H264Slice{1, 0, 2}));
    EXPECT_EQ(iWithoutSps.nFrameSubType, 0);
    EXPECT_EQ(iWithoutSps.nWidth, 640) << "size of the last SPS";
}

TEST(H264ESParser, SliceTypesMapToSubTypes) {
    // Indexed by slice_type. Values 5 to 9 repeat the types of 0 to 4. Types 3 and 4 and their
    // repeats 8 and 9 give -1, as does the out-of-range 10.
    const int32_t kExpected[] = {1, 2, 0, -1, -1, 1, 2, 0, -1, -1, -1};
    for (uint32_t sliceType = 0; sliceType <= 10; ++sliceType) {
        SCOPED_TRACE(sliceType);
        CH264ESParser parser;
        const Bytes data = Concat({Testing::H264Aud(), BuildH264Slice(H264Slice{1, 0, sliceType})});
        EXPECT_EQ(parser.GetFrameSubType(data.data(), Size(data)), kExpected[sliceType]);
        H264SliceInfo info;
        const Bytes slice = BuildH264Slice(H264Slice{1, 3, sliceType});
        ASSERT_EQ(parser.ParseSlice(slice.data(), Size(slice), info), 0);
        EXPECT_EQ(info.nSubType, kExpected[sliceType]);
        EXPECT_EQ(info.nFirstMbInSlice, 3u);
        EXPECT_EQ(info.nSliceType, sliceType);
    }
}

TEST(H264ESParser, FrameNumWidthFollowsTheLastSps) {
    H264Sps sps = Sized(22, 18, 0, 0);
    // log2_max_frame_num of 5 + 4 = 9 bits. The bottom-field flag below is found only if the
    // parser takes that width from the remembered SPS.
    sps.log2MaxFrameNumMinus4 = 5;
    CH264ESParser parser;
    Parse(parser, IdrFrame(sps));
    H264Slice slice;
    slice.frameNumBits = 9;
    slice.interlacedSps = true;
    slice.field = Field::Bottom;
    const Bytes data = BuildH264Slice(slice);
    EXPECT_EQ(parser.GetPicStruct(data.data(), Size(data)), PIC_BOTTOM_FIELD);
    H264SliceInfo info;
    parser.ParseSlice(data.data(), Size(data), info);
    EXPECT_EQ(info.nStructure, PIC_BOTTOM_FIELD);
}

struct QueryCase {
    const char* intent;
    Bytes data;
    bool frameStart;
    bool picture;
};

TEST(H264ESParser, FrameStartAndPictureQueries) {
    // AUD, SEI, SPS and PPS count as the start of a frame but not as a picture. A slice starts a
    // frame only with first_mb_in_slice 0. A slice NAL header alone counts as a picture. A start
    // code at the very end of the buffer counts as neither.
    const QueryCase kCases[] = {
        {"access unit delimiter", Testing::H264Aud(), true, false},
        {"SEI", {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80}, true, false},
        {"SPS", BuildH264Sps(H264Sps{}), true, false},
        {"PPS", Testing::BuildH264Pps(), true, false},
        {"slice with first_mb_in_slice 0", BuildH264Slice(H264Slice{1, 0, 0}), true, true},
        {"IDR slice with first_mb_in_slice 0", BuildH264Slice(H264Slice{5, 0, 7}), true, true},
        {"slice with first_mb_in_slice 1", BuildH264Slice(H264Slice{1, 1, 0}), false, true},
        {"slice header byte is the last byte", {0, 0, 1, 0x41}, false, true},
        {"second slice of a picture after filler data",
         Concat({{0, 0, 1, 0x0C, 0xFF, 0x80}, BuildH264Slice(H264Slice{1, 40, 0})}), false, true},
        {"start code without NAL header", {0x12, 0, 0, 1}, false, false},
        {"no start code", {0x09, 0xF0, 0x41, 0x80}, false, false},
    };
    CH264ESParser parser;
    for (const QueryCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(parser.IsFrameStart(c.data.data(), Size(c.data)), c.frameStart);
        EXPECT_EQ(parser.HasPicture(c.data.data(), Size(c.data)), c.picture);
    }
    // A null pointer with a nonzero length must be treated as no data.
    EXPECT_FALSE(parser.IsFrameStart(nullptr, 10));
    EXPECT_FALSE(parser.HasPicture(nullptr, 10));
    EXPECT_EQ(parser.GetEncodeType(), ENC_VIDEO_H264);
}

TEST(H264ESParser, NullAndTinyInputs) {
    CH264ESParser parser;
    H264AccessUnit unit;
    // The lower-level parsers return -1 on null data, while ParseFrameInfo below returns 0 and
    // leaves the record with sub-type 0.
    EXPECT_EQ(parser.ParseNalUnit(nullptr, 10, 7, unit), -1);
    H264SpsInfo sps;
    EXPECT_EQ(parser.ParseSPS(nullptr, 10, sps), -1);
    H264SliceInfo slice;
    EXPECT_EQ(parser.ParseSlice(nullptr, 10, slice), -1);
    FrameInfo frame;
    ClearFrame(frame);
    EXPECT_EQ(parser.ParseFrameInfo(nullptr, 100, frame), 0);
    EXPECT_EQ(Testing::PictureOf(frame).nFrameSubType, 0);
    PicSize size;
    EXPECT_FALSE(parser.GetPicSize(nullptr, 100, size));
    EXPECT_EQ(parser.GetFrameSubType(nullptr, 100), -1);
    EXPECT_EQ(parser.GetPicStruct(nullptr, 100), 0u);
}

// ---- Hostile input ----

// Every prefix of each unit in a buffer of exactly that size: ASan reports any read past it.
TEST(H264ESParser, TruncatedUnitsAreReadInsideTheirBuffers) {
    // The SPS is interlaced, High profile, with VUI timing and a POC type 1 cycle, so prefixes cut
    // through as many optional fields as possible.
    H264Sps full = Sized(120, 68, 0, 2, 0, 100, 1);
    full.vui = true;
    full.timing = true;
    full.picOrderCntType = 1;
    full.pocCycleLength = 5;
    const std::vector<Bytes> units = {
        BuildH264Sps(full),
        Slice(2, Field::Bottom),
        Concat({Testing::H264Aud(), BuildH264Sps(full), Testing::BuildH264Pps(), Slice(7, Field::Top, 0, true)}),
        Testing::ReadAccessUnits("h264_high_sps_cqm.264").at(0).data,
    };
    for (const Bytes& unit : units) {
        // Prefixes are capped at 600 bytes, and n = 0 is included.
        for (size_t n = 0; n <= unit.size() && n <= 600; ++n) {
            CH264ESParser parser;
            // An exact-size heap copy, at least one byte so the pointer is never null, lets
            // AddressSanitizer flag a read past byte n.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
            std::copy(unit.begin(), unit.begin() + n, copy.get());
            FrameInfo frame;
            parser.ParseFrameInfo(copy.get(), static_cast<uint32_t>(n), frame);
            parser.GetFrameSubType(copy.get(), static_cast<uint32_t>(n));
            parser.HasPicture(copy.get(), static_cast<uint32_t>(n));
            parser.IsFrameStart(copy.get(), static_cast<uint32_t>(n));
            parser.GetPicStruct(copy.get(), static_cast<uint32_t>(n));
            PicSize size;
            parser.GetPicSize(copy.get(), static_cast<uint32_t>(n), size);
            H264SpsInfo sps;
            parser.ParseSPS(copy.get(), static_cast<uint32_t>(n), sps);
            H264SliceInfo slice;
            parser.ParseSlice(copy.get(), static_cast<uint32_t>(n), slice);
        }
    }
}

TEST(H264ESParser, RandomBytesAfterStartCodes) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937 rng(264);
    CH264ESParser parser;
    for (int round = 0; round < 2000; ++round) {
        const size_t n = rng() % 300;
        std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
        // About one byte in four is zero, which produces frequent start codes and 00 00 0x runs
        // inside payloads.
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        if (n > 4) {
            data[0] = data[1] = 0;
            data[2] = 1;
            // Odd rounds start an SPS (0x67); even rounds cycle through 0x41 to 0x45, NAL types 1
            // to 5.
            data[3] = static_cast<uint8_t>(round % 2 ? 0x67 : 0x41 + round % 5);
        }
        FrameInfo frame;
        ClearFrame(frame);
        EXPECT_EQ(parser.ParseFrameInfo(data.get(), static_cast<uint32_t>(n), frame), 0);
        PicSize size;
        parser.GetPicSize(data.get(), static_cast<uint32_t>(n), size);
        parser.GetPicStruct(data.get(), static_cast<uint32_t>(n));
        parser.GetFrameSubType(data.get(), static_cast<uint32_t>(n));
    }
}

TEST(H264ESParser, ParsingDoesNotAllocate) {
    const std::vector<AccessUnit> units = Testing::ReadAccessUnits("h264_tff_mbaff.264");
    ASSERT_FALSE(units.empty());
    CH264ESParser parser;
    // Units are loaded before the scope opens, so only allocations made by the parser calls are
    // counted.
    Testing::AllocationScope scope;
    for (const AccessUnit& unit : units) {
        FrameInfo frame;
        parser.ParseFrameInfo(unit.data.data(), Size(unit.data), frame);
        PicSize size;
        parser.GetPicSize(unit.data.data(), Size(unit.data), size);
        parser.GetPicStruct(unit.data.data(), Size(unit.data));
    }
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
