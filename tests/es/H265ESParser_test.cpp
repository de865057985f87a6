/*
 * Tests CH265ESParser on real access units and on VPS, SPS, PPS and slice segments built from
 * H265Vps, H265Sps, H265Pps and H265Slice descriptions. The tests cover picture size after the
 * conformance window, frame rate from VPS and VUI timing, and SPS checks that fail the whole
 * frame. They also cover skipping of optional SPS syntax and the rule that combines slice types
 * into a frame sub-type. Remaining cases cover start-code handling and the frame-start and picture
 * queries. As in the H.264 tests, one parser keeps the last SPS size between calls. The final
 * tests run truncated, random and real data to check bounds and that parsing does not allocate.
 */
#include "es/H265ESParser.h"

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
using Testing::H265Pps;
using Testing::H265Slice;
using Testing::H265Sps;
using Testing::H265Vps;

using Testing::CapturedLog;

int32_t SubTypeOf(char type) { return type == 'I' ? 0 : type == 'P' ? 1 : type == 'B' ? 2 : -1; }
uint32_t Size(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// Most inputs must return 0. The failing SPS and forbidden-bit cases pass -1, and the record is
// still returned for inspection.
Picture Parse(CH265ESParser& parser, const Bytes& data, int32_t expectedResult = 0) {
    FrameInfo frame;
    ClearFrame(frame);
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), Size(data), frame), expectedResult);
    return Testing::PictureOf(frame);
}

// ---- Fixtures ----

struct StreamCase {
    const char* file;
    int32_t width;
    int32_t height;
    int32_t frameRate;
};

const StreamCase kStreams[] = {
    {"h265_360p_cw.265", 640, 360, 25},   // 368 coded, window 4; two slices per picture, B frames
    {"h265_1080.265", 1920, 1080, 25},    // 1088 coded, window 4
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.file; }

class H265Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(H265Stream, EveryAccessUnitReportsTypeSizeAndRate) {
    const StreamCase& c = GetParam();
    const std::vector<AccessUnit> units = Testing::ReadAccessUnits(c.file);
    ASSERT_GE(units.size(), 3u);
    CH265ESParser parser;
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE("access unit " + std::to_string(i) + " " + units[i].type);
        const Bytes& au = units[i].data;
        const Picture frame = Parse(parser, au);
        EXPECT_EQ(frame.nFrameSubType, SubTypeOf(units[i].type));
        EXPECT_EQ(frame.nWidth, c.width);
        EXPECT_EQ(frame.nHeight, c.height);
        EXPECT_EQ(frame.nFrameRate, c.frameRate);
        // H.265 frames are expected to report structure 0, unlike the H.264 frame structure.
        EXPECT_EQ(frame.nPicStructure, 0u);
        EXPECT_EQ(parser.GetFrameSubType(au.data(), Size(au)), SubTypeOf(units[i].type));
        EXPECT_TRUE(parser.HasPicture(au.data(), Size(au)));
        EXPECT_TRUE(parser.IsFrameStart(au.data(), Size(au)));
        // The encoder repeats VPS, SPS and PPS with every IRAP picture, and only there.
        PicSize size;
        EXPECT_EQ(parser.GetPicSize(au.data(), Size(au), size), units[i].type == 'I');
        if (units[i].type == 'I') {
            EXPECT_EQ(size.nWidth, c.width);
            EXPECT_EQ(size.nHeight, c.height);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H265Stream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// ---- Parameter sets built field by field ----

Bytes IdrFrame(const H265Vps& vps, const H265Sps& sps, const H265Pps& pps = H265Pps{}) {
    H265Slice slice;
    // NAL type 19 is an IDR picture. The slice copies the PPS's extra header bit count so the
    // slice_type field that follows is read at the right place.
    slice.nalType = 19;
    slice.extraBits = pps.extraSliceHeaderBits;
    return Concat({BuildH265Vps(vps), BuildH265Sps(sps), BuildH265Pps(pps), BuildH265Slice(slice)});
}

H265Vps VpsTiming(uint32_t numUnitsInTick, uint32_t timeScale, uint32_t subLayers = 0, uint32_t layerSets = 0) {
    H265Vps vps;
    vps.timing = true;
    vps.numUnitsInTick = numUnitsInTick;
    vps.timeScale = timeScale;
    vps.maxSubLayersMinus1 = subLayers;
    vps.numLayerSetsMinus1 = layerSets;
    return vps;
}

H265Sps VuiTiming(uint32_t numUnitsInTick, uint32_t timeScale) {
    H265Sps sps;
    sps.vui = true;
    sps.vuiTiming = true;
    sps.numUnitsInTick = numUnitsInTick;
    sps.timeScale = timeScale;
    return sps;
}

struct RateCase {
    const char* intent;
    H265Vps vps;
    H265Sps sps;
    int32_t frameRate;
    bool mismatchLogged;
    int32_t statedRate;  // rounded, 0 when the stream states no timing
};

TEST(H265ESParser, FrameRateFromVpsAndVui) {
    H265Sps vuiWithoutTiming;
    vuiWithoutTiming.vui = true;
    // The rate is timeScale / numUnitsInTick, with no factor 2, so 30000 / 1001 = 29 and the
    // stated rate is 30. When the two rates differ the VUI wins and the mismatch is logged. A VUI
    // tick of 0 is ignored and the VPS rate kept. Sub-layers and layer sets must be skipped to
    // reach the VPS timing.
    const RateCase kCases[] = {
        {"VPS 25, VUI 50: the VUI wins", VpsTiming(1, 25), VuiTiming(1, 50), 50, true, 50},
        {"neither VPS nor VUI timing: default", H265Vps{}, H265Sps{}, 25, false, 0},
        {"VUI without timing: default", H265Vps{}, vuiWithoutTiming, 25, false, 0},
        {"VPS only, no factor 2", VpsTiming(1001, 30000), H265Sps{}, 29, false, 30},
        {"VUI only, no factor 2", H265Vps{}, VuiTiming(1, 60), 60, false, 60},
        {"same rate in both", VpsTiming(1, 25), VuiTiming(2, 50), 25, false, 25},
        {"VUI tick 0 keeps the VPS rate", VpsTiming(1, 30), VuiTiming(0, 50), 30, false, 30},
        {"VPS with sub-layers and layer sets", VpsTiming(1, 24, 2, 3), H265Sps{}, 24, false, 24},
    };
    for (const RateCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH265ESParser parser;
        CapturedLog log;
        EXPECT_EQ(Parse(parser, IdrFrame(c.vps, c.sps)).nFrameRate, c.frameRate);
        EXPECT_EQ(parser.GetStatedFrameRate(), c.statedRate);
        // LevelOf gives -1 when the message was never logged, and 3 for the mismatch warning.
        EXPECT_EQ(log.LevelOf(", Rate is not same in VPS and VUI, prior to use VUI\n"), c.mismatchLogged ? 3 : -1);
    }
}

struct SizeCase {
    const char* intent;
    H265Sps sps;
    int32_t width;
    int32_t height;
};

H265Sps Window(uint32_t chroma, uint32_t width, uint32_t height, uint32_t right, uint32_t bottom,
               bool separatePlanes = false) {
    H265Sps sps;
    sps.chromaFormatIdc = chroma;
    sps.separateColourPlane = separatePlanes;
    sps.width = width;
    sps.height = height;
    sps.confRight = right;
    sps.confBottom = bottom;
    return sps;
}

TEST(H265ESParser, PictureSizeLessConformanceWindow) {
    H265Sps allSides = Window(1, 1920, 1088, 1, 2);
    allSides.confLeft = 3;
    allSides.confTop = 4;
    // Window offsets are scaled by chroma unit: 2 x 2 for 4:2:0, 2 x 1 for 4:2:2, 1 x 1 for 4:4:4,
    // monochrome and separate planes. All sides: 1920 - 2 x (3 + 1) = 1912 and 1088 - 2 x (4 + 2)
    // = 1076. 4:2:2: 1920 - 4 = 1916, 1088 - 4 = 1084.
    const SizeCase kCases[] = {
        {"1920x1088, bottom 4 in 4:2:0", Window(1, 1920, 1088, 0, 4), 1920, 1080},
        {"4:2:0 on all four sides", allSides, 1912, 1076},
        {"4:2:2: vertical unit 1", Window(2, 1920, 1088, 2, 4), 1916, 1084},
        {"4:4:4: units 1", Window(3, 1920, 1088, 2, 4), 1918, 1084},
        {"monochrome: units 1", Window(0, 1920, 1088, 2, 4), 1918, 1084},
        {"separate colour planes count as monochrome", Window(3, 1920, 1088, 2, 4, true), 1918, 1084},
        {"no window", Window(1, 640, 368, 0, 0), 640, 368},
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH265ESParser parser;
        const Bytes frame = IdrFrame(H265Vps{}, c.sps);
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
    H265Sps sps;
    const char* message;
    bool sizeStillRead;  // the check comes after the conformance window
};

// Captureless lambdas convert to this function pointer, so each case states a single changed field
// on a default SPS.
H265Sps With(void (*change)(H265Sps&)) {
    H265Sps sps;
    change(sps);
    return sps;
}

TEST(H265ESParser, OutOfRangeSpsFailsTheFrame) {
    // sizeStillRead is true for checks made after the conformance window has been parsed, so
    // GetPicSize still reports a size even though the SPS fails. A minimum transform block of 2^(1
    // + 2) = 8 equals the minimum coding block of 2^3 and is rejected.
    const InvalidSpsCase kCases[] = {
        {"sps_max_sub_layers_minus1 7", With([](H265Sps& s) { s.maxSubLayersMinus1 = 7; }),
         "sps max_sub_layer  is out of range.\n", false},
        {"sps_seq_parameter_set_id 16", With([](H265Sps& s) { s.spsId = 16; }), "sps id  is out of range.\n", false},
        {"chroma_format_idc 4", With([](H265Sps& s) { s.chromaFormatIdc = 4; }),
         "chroma_format_idc is invalid.\n", false},
        {"luma 8, chroma 10 bits", With([](H265Sps& s) { s.bitDepthChromaMinus8 = 2; }),
         "bit_depth_luma not equal bit_depth_chroma.\n", true},
        {"log2_max_pic_order_cnt_lsb 17", With([](H265Sps& s) { s.log2MaxPocLsbMinus4 = 13; }),
         "pic_order_cnt_lsb out range.\n", true},
        {"minimum coding block 2^31", With([](H265Sps& s) { s.log2MinCbMinus3 = 28; }),
         "log2_min_luma_coding_block_size Invalid.\n", true},
        {"coding block difference 31", With([](H265Sps& s) { s.log2DiffMaxMinCb = 31; }),
         "log2_diff_max_min_luma_coding_block_size Invalid.\n", true},
        {"minimum transform block as large as the minimum coding block",
         With([](H265Sps& s) { s.log2MinTbMinus2 = 1; }), "log2_min_luma_transform_block_size Invalid.\n", true},
        {"transform block difference 31", With([](H265Sps& s) { s.log2DiffMaxMinTb = 31; }),
         "log2_diff_max_min_luma_transform_block_size Invalid.\n", true},
    };
    for (const InvalidSpsCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        CH265ESParser parser;
        // A valid 352x288 SPS first, so the failed SPS shows the previous size being kept.
        Parse(parser, IdrFrame(H265Vps{}, Window(1, 352, 288, 0, 0)));
        CapturedLog log;
        const Bytes frame = IdrFrame(H265Vps{}, c.sps);
        const Picture info = Parse(parser, frame, -1);
        EXPECT_EQ(log.LevelOf(std::string(", ") + c.message), 2) << c.message;
        EXPECT_EQ(info.nFrameSubType, -1) << "the slice is never reached";
        EXPECT_EQ(info.nWidth, 352);
        EXPECT_EQ(info.nHeight, 288);
        PicSize size;
        EXPECT_EQ(parser.GetPicSize(frame.data(), Size(frame), size), c.sizeStillRead);
    }
}

TEST(H265ESParser, DifferentBitDepthsAreAcceptedWithoutChroma) {
    for (bool separatePlanes : {false, true}) {
        // Monochrome and separate colour planes are both expected to accept a different chroma
        // depth; the height is 368 - 4 = 364 with unit 1.
        H265Sps sps = Window(separatePlanes ? 3 : 0, 640, 368, 0, 4, separatePlanes);
        sps.bitDepthChromaMinus8 = 2;
        CH265ESParser parser;
        EXPECT_EQ(Parse(parser, IdrFrame(H265Vps{}, sps)).nHeight, 364);
    }
}

// Optional SPS parts must be skipped bit-exactly: the VUI rate behind them shows it.
TEST(H265ESParser, OptionalSpsPartsAreSkipped) {
    struct Case {
        const char* intent;
        void (*change)(H265Sps&);
    };
    const Case kCases[] = {
        {"scaling list data", [](H265Sps& s) { s.scalingList = true; }},
        {"PCM parameters", [](H265Sps& s) { s.pcm = true; }},
        {"inter-predicted short-term sets", [](H265Sps& s) { s.interRps = true; }},
        {"long-term reference pictures", [](H265Sps& s) { s.longTermPics = 3; }},
        {"three sub-layers", [](H265Sps& s) { s.maxSubLayersMinus1 = 2; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        // Each change inserts syntax before the VUI, so the 30 fps from the VUI is read only if
        // that syntax is skipped bit-exactly.
        H265Sps sps = VuiTiming(1, 30);
        c.change(sps);
        CH265ESParser parser;
        const Picture info = Parse(parser, IdrFrame(H265Vps{}, sps));
        EXPECT_EQ(info.nFrameRate, 30);
        EXPECT_EQ(info.nWidth, 640);
        EXPECT_EQ(info.nFrameSubType, 0);
    }
}

// ---- Slices ----

Bytes Segment(uint32_t sliceType, uint32_t address, uint32_t nalType = 1, bool dependent = false,
              uint32_t extraBits = 0, bool ppsDependent = false) {
    H265Slice s;
    s.nalType = nalType;
    s.first = address == 0;
    s.address = address;
    // ceil(log2(60)) = 6 bits address any of the 60 CTBs.
    s.addressBits = 6;  // 640x368 in 64x64 CTBs: 60 of them
    s.sliceType = sliceType;
    s.dependent = dependent;
    s.ppsDependent = ppsDependent;
    s.extraBits = extraBits;
    return BuildH265Slice(s);
}

TEST(H265ESParser, SliceTypesCombineIntoTheFrameSubType) {
    const Bytes headers = Concat({BuildH265Vps(H265Vps{}), BuildH265Sps(Window(1, 640, 368, 0, 4))});
    // Segments below pass 2 extra bits and ppsDependent to match this PPS, so their slice_type
    // lands where the parser looks.
    const Bytes pps = BuildH265Pps(H265Pps{true, 2});
    struct Step {
        const char* intent;
        Bytes data;
        int32_t subType;
    };
    // Expected rule: any B segment makes the frame B; otherwise any P makes it P; otherwise I.
    // Dependent segments carry no slice type of their own, so only-dependent data gives -1. Steps
    // share one parser, so 640 x 360 comes from the first step's SPS.
    const Step kSteps[] = {
        {"I", Concat({headers, pps, Segment(2, 0, 19, false, 2, true)}), 0},
        {"I, P and B slices: B", Concat({Segment(2, 0, 1, false, 2, true), Segment(1, 20, 1, false, 2, true),
                                         Segment(0, 40, 1, false, 2, true)}), 2},
        {"B then I: B", Concat({Segment(0, 0, 1, false, 2, true), Segment(2, 30, 1, false, 2, true)}), 2},
        {"I and P: P", Concat({Segment(2, 0, 1, false, 2, true), Segment(1, 30, 1, false, 2, true)}), 1},
        {"P then I: P", Concat({Segment(1, 0, 1, false, 2, true), Segment(2, 30, 1, false, 2, true)}), 1},
        {"I then dependent segments: I",
         Concat({Segment(2, 0, 1, false, 2, true), Segment(0, 30, 1, true, 2, true)}), 0},
        {"only dependent segments: none",
         Concat({Segment(0, 10, 1, true, 2, true), Segment(0, 30, 1, true, 2, true)}), -1},
    };
    CH265ESParser parser;
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.intent);
        const Picture info = Parse(parser, s.data);
        EXPECT_EQ(info.nFrameSubType, s.subType);
        EXPECT_EQ(info.nWidth, 640) << "the I frame's size";
        EXPECT_EQ(info.nHeight, 360);
        EXPECT_EQ(info.nFrameRate, 25);
        EXPECT_EQ(parser.GetFrameSubType(s.data.data(), Size(s.data)), s.subType);
    }
}

TEST(H265ESParser, UnknownSliceTypeIsLoggedAndIgnored) {
    CH265ESParser parser;
    Parse(parser, IdrFrame(H265Vps{}, Window(1, 640, 368, 0, 0)));
    CapturedLog log;
    // Slice type 3 is logged at level 2 and skipped, so the P segment alone decides.
    const Bytes data = Concat({Segment(3, 0), Segment(1, 30)});
    EXPECT_EQ(Parse(parser, data).nFrameSubType, 1);
    EXPECT_EQ(log.LevelOf(", Unknown Slice Type 3\n"), 2);
}

TEST(H265ESParser, DataBeforeTheFirstStartCode) {
    struct Case {
        const char* intent;
        Bytes prefix;
        bool warned;
    };
    // A zero before a three-byte code forms a four-byte code; other leading bytes are parsed
    // anyway but warned about at level 3.
    const Case kCases[] = {
        {"three-byte start code at 0", {}, false},
        {"four-byte start code (found at 1)", {0}, false},
        {"two bytes of garbage", {0x12, 0x34}, true},
    };
    const Bytes frame = IdrFrame(H265Vps{}, Window(1, 640, 368, 0, 4));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        // IdrFrame units begin with 00 00 00 01: drop the first zero for a three-byte code.
        const Bytes data = Concat({c.prefix, Bytes(frame.begin() + 1, frame.end())});
        CH265ESParser parser;
        CapturedLog log;
        const Picture info = Parse(parser, data);
        EXPECT_EQ(info.nFrameSubType, 0);
        EXPECT_EQ(info.nHeight, 360);
        EXPECT_EQ(log.LevelOf(", MAYBE something wrong in H265 data.\n"), c.warned ? 3 : -1);
    }
    CH265ESParser parser;
    CapturedLog log;
    // With no start code at all, the result is still 0 with sub-type -1, and the warning is
    // logged.
    const Bytes noStartCode = {0x40, 0x01, 0x0C, 0x01, 0xFF};
    EXPECT_EQ(Parse(parser, noStartCode, 0).nFrameSubType, -1);
    EXPECT_EQ(log.LevelOf(", MAYBE something wrong in H265 data.\n"), 3);
}

TEST(H265ESParser, ForbiddenBitAndEmptyDataFail) {
    CH265ESParser parser;
    Parse(parser, IdrFrame(H265Vps{}, Window(1, 640, 368, 0, 4)));
    const Bytes first = Segment(2, 0);
    Bytes forbidden = Concat({first, Segment(1, 30)});
    // Setting the top bit of the second unit's first NAL header byte makes its forbidden_zero_bit
    // 1, which makes ParseFrameInfo return -1.
    forbidden[first.size() + 4] |= 0x80;  // header of the second slice
    CapturedLog log;
    const Picture info = Parse(parser, forbidden, -1);
    EXPECT_EQ(info.nFrameSubType, 0) << "the slice before the bad unit counts";
    EXPECT_EQ(info.nWidth, 640) << "the record is still filled";
    EXPECT_EQ(parser.GetFrameSubType(forbidden.data(), Size(forbidden)), 0);
    FrameInfo frame;
    // Unlike the H.264 parser, null data and zero length make ParseFrameInfo return -1.
    EXPECT_EQ(parser.ParseFrameInfo(nullptr, 10, frame), -1);
    EXPECT_EQ(parser.ParseFrameInfo(forbidden.data(), 0, frame), -1);
    EXPECT_EQ(parser.GetFrameSubType(nullptr, 0), -1);
    PicSize size;
    EXPECT_FALSE(parser.GetPicSize(nullptr, 10, size));
}

struct QueryCase {
    const char* intent;
    Bytes data;
    bool frameStart;
    bool picture;
};

Bytes NalHeaderOnly(uint32_t type, std::initializer_list<uint8_t> rest = {}) {
    // The type sits above the layer bit in the first header byte; the second byte 0x01 gives
    // temporal id plus 1 = 1.
    Bytes out = {0, 0, 1, static_cast<uint8_t>(type << 1), 0x01};
    for (uint8_t byte : rest) out.push_back(byte);
    return out;
}

TEST(H265ESParser, FrameStartAndPictureQueries) {
    // The top bit of the byte after the header is first_slice_segment_in_pic_flag: 0xAF and 0x80
    // set it, 0x2F and 0x00 do not. VPS, SPS and PPS start a frame but AUD and SEI do not.
    // Reserved types 10 and 22 are neither. The last case shows every unit in the data is scanned.
    const QueryCase kCases[] = {
        {"VPS", NalHeaderOnly(32, {0x0C}), true, false},
        {"SPS", NalHeaderOnly(33, {0x01}), true, false},
        {"PPS", NalHeaderOnly(34, {0xC1}), true, false},
        {"access unit delimiter", NalHeaderOnly(35, {0x50}), false, false},
        {"prefix SEI", NalHeaderOnly(39, {0x05}), false, false},
        {"trailing picture, first segment", NalHeaderOnly(1, {0xAF}), true, true},
        {"trailing picture, later segment", NalHeaderOnly(1, {0x2F}), false, true},
        {"RASL picture (type 9), first segment", NalHeaderOnly(9, {0x80}), true, true},
        {"reserved VCL type 10", NalHeaderOnly(10, {0x80}), false, false},
        {"IDR (type 19), first segment", NalHeaderOnly(19, {0x80}), true, true},
        {"CRA (type 21), first segment", NalHeaderOnly(21, {0x80}), true, true},
        {"reserved IRAP type 22", NalHeaderOnly(22, {0x80}), false, false},
        {"slice header ends after the NAL header", NalHeaderOnly(1), false, true},
        {"slice with only its first header byte", {0, 0, 1, 0x02}, false, true},
        {"later segment then an SPS", Concat({NalHeaderOnly(1, {0x00}), NalHeaderOnly(33, {0x01})}), true, true},
    };
    CH265ESParser parser;
    for (const QueryCase& c : kCases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(parser.IsFrameStart(c.data.data(), Size(c.data)), c.frameStart);
        EXPECT_EQ(parser.HasPicture(c.data.data(), Size(c.data)), c.picture);
    }
    EXPECT_EQ(parser.GetEncodeType(), ENC_VIDEO_H265);
}

// ---- Hostile input ----

TEST(H265ESParser, TruncatedUnitsAreReadInsideTheirBuffers) {
    // Every optional SPS part is switched on, so prefixes stop inside each skipped structure.
    H265Sps full = VuiTiming(1, 30);
    full.scalingList = true;
    full.interRps = true;
    full.longTermPics = 2;
    full.pcm = true;
    const std::vector<Bytes> units = {
        BuildH265Vps(VpsTiming(1, 24, 3, 2)),
        BuildH265Sps(full),
        IdrFrame(VpsTiming(1, 25), VuiTiming(1, 50), H265Pps{true, 3}),
        Concat({Segment(1, 0), Segment(2, 30, 1, true, 0, true)}),
        Testing::ReadAccessUnits("h265_360p_cw.265").at(0).data,
    };
    for (const Bytes& unit : units) {
        for (size_t n = 0; n <= unit.size() && n <= 700; ++n) {
            CH265ESParser parser;
            std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
            std::copy(unit.begin(), unit.begin() + n, copy.get());
            FrameInfo frame;
            parser.ParseFrameInfo(copy.get(), static_cast<uint32_t>(n), frame);
            parser.GetFrameSubType(copy.get(), static_cast<uint32_t>(n));
            parser.HasPicture(copy.get(), static_cast<uint32_t>(n));
            parser.IsFrameStart(copy.get(), static_cast<uint32_t>(n));
            PicSize size;
            parser.GetPicSize(copy.get(), static_cast<uint32_t>(n), size);
        }
    }
}

TEST(H265ESParser, RandomBytesAfterStartCodes) {
    std::mt19937 rng(265);
    CH265ESParser parser;
    // Parameter sets, a trailing picture, an IDR and type 0 are cycled by round number.
    const uint8_t kTypes[] = {32, 33, 34, 1, 19, 0};
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 300;
        std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        if (n > 5) {
            data[0] = data[1] = 0;
            data[2] = 1;
            data[3] = static_cast<uint8_t>(kTypes[round % 6] << 1);
            // A second header byte of 1 keeps temporal id plus 1 nonzero.
            data[4] = 1;
        }
        FrameInfo frame;
        // Results are not checked, since random bytes may legitimately fail; only bounds are
        // tested.
        parser.ParseFrameInfo(data.get(), static_cast<uint32_t>(n), frame);
        PicSize size;
        parser.GetPicSize(data.get(), static_cast<uint32_t>(n), size);
    }
}

TEST(H265ESParser, ParsingDoesNotAllocate) {
    const std::vector<AccessUnit> units = Testing::ReadAccessUnits("h265_360p_cw.265");
    ASSERT_FALSE(units.empty());
    CH265ESParser parser;
    Testing::AllocationScope scope;
    for (const AccessUnit& unit : units) {
        FrameInfo frame;
        parser.ParseFrameInfo(unit.data.data(), Size(unit.data), frame);
        PicSize size;
        parser.GetPicSize(unit.data.data(), Size(unit.data), size);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
