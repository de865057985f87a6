/*
 * Tests the SVAC elementary-stream parser against NAL units built bit by bit. AppendSps and
 * AppendNal write the start code, the header byte and the Exp-Golomb fields through BitWriter.
 * Table-driven cases then check what ParseSPS, ParseSlice, ParseFrameInfo and the quick per-type
 * queries report. ParseSPS and ParseSlice each get a fresh parser. The ParseFrameInfo steps share
 * one parser, so a size and rate learned from an SPS carry over to later frames.
 */
#include "es/SvacESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"
#include "support/BitWriter.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::BitWriter;

// NAL header byte: reference flag set, type in bits 5..2, extension flag in bit 0.
uint8_t NalHeader(uint32_t type, bool extension = false) {
    // The type must fit in four bits. Type 7 gives 0x40 | 0x1C = 0x5C, and 0x5D with the extension
    // flag.
    return static_cast<uint8_t>(0x40 | (type << 2) | (extension ? 1 : 0));
}

// SPS fields the tests vary. Sizes are in 16-pixel macroblocks, so the defaults of 120 x 68 code
// 1920 x 1088.
struct Sps {
    uint32_t nWidthMbs = 120;   // coded width in macroblocks
    uint32_t nHeightMbs = 68;
    bool bDouble = false;
    bool bTiming = false;
    uint32_t nUnitsInTick = 1;
    uint32_t nTimeScale = 25;
    bool bExtension = false;
};

// Writes one SPS NAL unit: 00 00 01 (00 00 00 01 when longStartCode), the header byte, one extra
// zero byte when the extension flag is set, then the payload with emulation-prevention bytes
// inserted.
void AppendSps(std::vector<uint8_t>& out, const Sps& s, bool longStartCode = false) {
    if (longStartCode) out.push_back(0);
    out.insert(out.end(), {0, 0, 1, NalHeader(7, s.bExtension)});
    if (s.bExtension) out.push_back(0x00);
    BitWriter w;
    w.Byte(0x4D).Byte(0x28).UE(0).Bits(1, 2).UE(0).UE(0);  // profile, level, id, chroma, depths
    // Width and height are coded minus one. A width of 0 wraps to 0xFFFFFFFF, whose Exp-Golomb
    // code is longer than 32 bits.
    w.UE(s.nWidthMbs - 1).UE(s.nHeightMbs - 1).Bits(0, 2).Bit(s.bDouble);
    w.Bit(1).Bit(s.bTiming);
    // Written only when the timing flag is set, so an SPS without timing ends right after that
    // flag.
    if (s.bTiming) w.Bits(s.nUnitsInTick, 32).Bits(s.nTimeScale, 32);
    w.Trailing();
    const std::vector<uint8_t> escaped = w.Escaped();  // num_units_in_tick 1 is 00 00 03 00 01
    out.insert(out.end(), escaped.begin(), escaped.end());
}

// Writes a slice-like NAL unit with a three-byte start code and no emulation escaping. It holds
// the first macroblock, the slice type, a zero field and 16 filler bits.
void AppendNal(std::vector<uint8_t>& out, uint32_t type, uint32_t firstMb = 0, uint32_t sliceType = 2) {
    out.insert(out.end(), {0, 0, 1, NalHeader(type)});
    BitWriter w;
    w.UE(firstMb).UE(sliceType).UE(0).Bits(0x5A5A, 16).Trailing();
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
}

// Marks a case whose frame rate is not checked.
constexpr uint32_t kAnyRate = 0xFFFFFFFF;

struct SpsCase {
    const char* intent;
    Sps sps;
    uint32_t nWidth, nHeight, nFrameRate;
};

// Expected sizes are the macroblock counts times 16; for example 22 x 18 gives 352 x 288.
// 0x7FFFFFF x 16 = 0x7FFFFFF0 is the largest width expected back. 0x8000000 x 16 = 0x80000000, and
// a doubled 0x4000000 x 16, reach past it and give 0 x 0.
const SpsCase kSpsCases[] = {
    {"1920x1088 is reported as 1080p", {120, 68}, 1920, 1080, 0},
    {"1280x736 is reported as 720p", {80, 46}, 1280, 720, 0},
    {"other sizes as coded", {44, 36}, 704, 576, 0},
    {"1920x1088 only as a pair", {121, 68}, 1936, 1088, 0},
    {"the doubling flag applies after the 1080 fix", {120, 68, true}, 3840, 2160, 0},
    {"timing: time_scale / num_units_in_tick", {22, 18, false, true, 1, 30}, 352, 288, 30},
    {"timing 50 / 2", {22, 18, false, true, 2, 50}, 352, 288, 25},
    {"num_units_in_tick 0 states no rate", {22, 18, false, true, 0, 30}, 352, 288, 0},
    {"second header byte", {22, 18, false, true, 1, 12, true}, 352, 288, 12},
    {"largest size the record holds", {0x7FFFFFF, 1}, 0x7FFFFFF0, 16, 0},
    {"width beyond the record's range is unknown", {0x8000000, 1}, 0, 0, 0},
    {"width beyond 32 bits is unknown (the rate after it is garbage)", {0, 1}, 0, 0, kAnyRate},
    {"doubling beyond the record's range", {0x4000000, 1, true}, 0, 0, 0},
};

TEST(SvacESParser, ParseSPS) {
    for (const SpsCase& c : kSpsCases) {
        SCOPED_TRACE(c.intent);
        for (bool longStartCode : {false, true}) {
            std::vector<uint8_t> nal;
            AppendSps(nal, c.sps, longStartCode);
            CSvacESParser parser;
            // Fields start at 7 so that a parse leaving one unwritten would show.
            SvacSpsInfo info{7, 7, 7};
            EXPECT_EQ(parser.ParseSPS(nal.data(), static_cast<uint32_t>(nal.size()), info), 0);
            EXPECT_EQ(info.nWidth, c.nWidth);
            EXPECT_EQ(info.nHeight, c.nHeight);
            if (c.nFrameRate != kAnyRate) {
                EXPECT_EQ(info.nFrameRate, c.nFrameRate);
            }
            // The same NAL unit without its start code.
            const size_t header = longStartCode ? 4 : 3;
            // Parsing must also succeed when the buffer starts at the NAL header rather than at
            // the start code.
            EXPECT_EQ(parser.ParseSPS(nal.data() + header, static_cast<uint32_t>(nal.size() - header), info), 0);
            EXPECT_EQ(info.nWidth, c.nWidth);
        }
    }
    CSvacESParser parser;
    SvacSpsInfo info{};
    const uint8_t startCodeOnly[] = {0, 0, 1};
    // A start code with no NAL header after it fails with -1, and so does a null buffer.
    EXPECT_EQ(parser.ParseSPS(startCodeOnly, sizeof(startCodeOnly), info), -1);
    EXPECT_EQ(parser.ParseSPS(nullptr, 0, info), -1);
}

TEST(SvacESParser, ParseSlice) {
    struct Case {
        uint32_t nType;
        int32_t nResult;
        int32_t nSubType;
    };
    // Each case is {NAL type, result, sub type}. Types 1 and 3 give sub type 1, types 2 and 4 give
    // 0, and types 5, 7 and 0 are refused, yet nNalType is still filled in for them.
    const Case kCases[] = {{1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 0}, {5, -1, 0}, {7, -1, 0}, {0, -1, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nType);
        std::vector<uint8_t> nal;
        // 396 and slice type 1 are arbitrary values that are read back below.
        AppendNal(nal, c.nType, 396, 1);
        CSvacESParser parser;
        SvacSliceInfo info{};
        EXPECT_EQ(parser.ParseSlice(nal.data(), static_cast<uint32_t>(nal.size()), info), c.nResult);
        EXPECT_EQ(info.nNalType, c.nType);
        if (c.nResult == 0) {
            EXPECT_EQ(info.nSubType, c.nSubType);
            EXPECT_EQ(info.nFirstMb, 396u);
            EXPECT_EQ(info.nSliceType, 1u);
            EXPECT_EQ(info.nPicStructure, 3u);
        }
    }
}

// The steps run in order on one parser, and each expects what the previous steps left behind. Rate
// is 25 and size 0 until an SPS is seen. A timing rate is kept even when a later SPS has none. Sub
// type is -1 when the frame holds no slice.
TEST(SvacESParser, FramesTakeSizeAndRateFromTheirSpsOrTheLastOne) {
    CSvacESParser parser;
    EXPECT_EQ(parser.GetEncodeType(), 11u);
    struct Step {
        const char* intent;
        std::vector<uint8_t> data;
        int32_t nSubType;
        int32_t nWidth, nHeight, nFrameRate;
    };
    auto frame = [](const Sps* sps, std::vector<uint32_t> types) {
        std::vector<uint8_t> out;
        if (sps) AppendSps(out, *sps, true);
        for (uint32_t type : types) AppendNal(out, type);
        return out;
    };
    const Sps hd{120, 68};
    const Sps timed{22, 18, false, true, 1, 30};
    const Step kSteps[] = {
        {"nothing known yet: rate 25, size 0", frame(nullptr, {1}), 1, 0, 0, 25},
        {"I frame with an SPS without timing", frame(&hd, {8, 2, 2}), 0, 1920, 1080, 25},
        {"P frame keeps the size", frame(nullptr, {6, 1, 1}), 1, 1920, 1080, 25},
        {"SPS with timing", frame(&timed, {8, 4}), 0, 352, 288, 30},
        {"the stored rate outlives a timing-less SPS", frame(&hd, {2}), 0, 1920, 1080, 30},
        {"the first slice decides", frame(nullptr, {3, 2}), 1, 1920, 1080, 30},
        {"no slice", frame(nullptr, {6, 8}), -1, 1920, 1080, 30},
        {"an SPS after the first slice is not read", frame(nullptr, {1}), 1, 1920, 1080, 30},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.intent);
        FrameInfo record = Testing::BlankFrame();
        EXPECT_EQ(parser.ParseFrameInfo(s.data.data(), static_cast<uint32_t>(s.data.size()), record), 0);
        EXPECT_EQ(static_cast<int32_t>(record.nFrameSubType), s.nSubType);
        EXPECT_EQ(+record.nWidth, s.nWidth);
        EXPECT_EQ(+record.nHeight, s.nHeight);
        EXPECT_EQ(+record.nFrameRate, s.nFrameRate);
    }
    // Runs on the same parser, so the expected width is the 1920 that earlier steps stored.
    std::vector<uint8_t> late;
    AppendNal(late, 2);
    AppendSps(late, timed);
    FrameInfo record = Testing::BlankFrame();
    parser.ParseFrameInfo(late.data(), static_cast<uint32_t>(late.size()), record);
    EXPECT_EQ(+record.nWidth, 1920);  // the SPS behind the slice was ignored
}

TEST(SvacESParser, QuickQueriesByNalType) {
    struct Case {
        std::vector<uint32_t> types;
        int32_t nSubType;
        bool bHasPicture;
        bool bFrameStart;
    };
    // Cases by NAL types in order. A frame whose first slice is type 2 or 4 gets sub type 0, and
    // every other frame gets 1, even with no slice. Only these cases with types 1 to 4 count as a
    // picture. Data starting with type 10, or holding nothing, is not a frame start.
    const Case kCases[] = {
        {{7, 8, 2}, 0, true, true}, {{6, 1}, 1, true, true}, {{4, 1}, 0, true, true},
        {{3}, 1, true, true},       {{9}, 1, false, true},   {{5}, 1, false, true},
        {{10, 0}, 1, false, false}, {{}, 1, false, false},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
        SCOPED_TRACE(i);
        const Case& c = kCases[i];
        std::vector<uint8_t> data;
        for (uint32_t type : c.types) AppendNal(data, type);
        CSvacESParser parser;
        const uint32_t length = static_cast<uint32_t>(data.size());
        EXPECT_EQ(parser.GetFrameSubType(data.data(), length), c.nSubType);
        EXPECT_EQ(parser.HasPicture(data.data(), length), c.bHasPicture);
        EXPECT_EQ(parser.IsFrameStart(data.data(), length), c.bFrameStart);
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
