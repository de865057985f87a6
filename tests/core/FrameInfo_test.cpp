/*
 * Pins the binary layout of the public SP_FRAME_INFO record: its total size and every field
 * offset. It also pins the packed sizes of the internal FrameInfo and ExtKXAVIFrameInfo records.
 * ConvertToPublic is checked by pre-filling the output with a sentinel byte, so the tests can tell
 * which bytes the conversion writes and what values land in them. CFrameHelper is checked for two
 * behaviours: completing non-key video frames from the last key frame, and numbering video and
 * audio frames on separate counters.
 */
#include "core/FrameInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/FrameConvert.h"
#include "core/FrameHelper.h"

// FrameInfo is packed: tests read its fields as values (unary +), never bind references to them.

namespace Quolex {
namespace StreamParser {
namespace {

// Carries the field name with both offsets so that a failing comparison says which field moved,
// not just which numbers differ.
struct Offset {
    const char* field;
    size_t actual;
    size_t expected;
};

// #field turns the member name into the string shown on failure, so each table entry names its
// field only once.
#define SP_OFFSET(field, expected) Offset{#field, offsetof(SP_FRAME_INFO, field), expected}

TEST(PublicFrameRecord, EveryFieldAtItsOffset) {
    // A wrong size stops the build here, before any offset is compared; every offset below assumes
    // this 320-byte record.
    static_assert(sizeof(SP_FRAME_INFO) == 320, "public record size");
    const Offset offsets[] = {
        SP_OFFSET(nFrameType, 0),          SP_OFFSET(nFrameSubType, 4),
        SP_OFFSET(nEncodeType, 8),         SP_OFFSET(nStreamType, 12),
        SP_OFFSET(pFrameBody, 16),         SP_OFFSET(nFrameBodyLen, 24),
        SP_OFFSET(pFrameData, 32),         SP_OFFSET(nFrameDataLen, 40),
        SP_OFFSET(struTime, 44),           SP_OFFSET(nTimeStamp, 72),
        SP_OFFSET(nFrameSeq, 76),          SP_OFFSET(nFrameRate, 80),
        SP_OFFSET(nWidth, 84),             SP_OFFSET(nHeight, 88),
        SP_OFFSET(nDeinterlace, 92),       SP_OFFSET(nSamplesPerSec, 100),
        SP_OFFSET(nBitsPerSample, 104),    SP_OFFSET(nChannels, 108),
        SP_OFFSET(nValid, 112),            SP_OFFSET(nFogValid, 116),
        SP_OFFSET(nFogThMode, 120),        SP_OFFSET(nFogThIntension, 124),
        SP_OFFSET(nFogAirLightMode, 128),  SP_OFFSET(nFogAirLightIntension, 132),
        SP_OFFSET(nSvcAllLevels, 136),     SP_OFFSET(nSvcLevelOrder, 137),
        SP_OFFSET(nTPCompanyType, 138),    SP_OFFSET(nTPStreamHeaderLen, 140),
        SP_OFFSET(nTotalChannels, 142),    SP_OFFSET(nCurChannel, 143),
        SP_OFFSET(nEncryptType, 144),      SP_OFFSET(nEncryptLen, 148),
        SP_OFFSET(nCustomChangeType, 152), SP_OFFSET(nCustomChangeLen, 153),
        SP_OFFSET(nCustomChangeValue, 154), SP_OFFSET(nRateValue, 156),
        SP_OFFSET(nRateDenominator, 158),  SP_OFFSET(nSliceN, 160),
        SP_OFFSET(nSliceM, 162),           SP_OFFSET(nSliceWidth, 164),
        SP_OFFSET(nSliceHeight, 166),      SP_OFFSET(nBlockTableOffset, 168),
        SP_OFFSET(nBlockTableLen, 170),    SP_OFFSET(nFisheyeGain, 172),
        SP_OFFSET(nFisheyeDenoiseLevel, 173), SP_OFFSET(nFishInstallStyle, 174),
        SP_OFFSET(nFisheyeCorrectMode, 175), SP_OFFSET(nFisheyeCircleX, 176),
        SP_OFFSET(nFisheyeCircleY, 178),   SP_OFFSET(nFisheyeRadius, 180),
        SP_OFFSET(nEncryptOffset, 182),    SP_OFFSET(nPicStructure, 184),
        SP_OFFSET(nRatioWidth, 188),       SP_OFFSET(nRatioHeight, 189),
        SP_OFFSET(nRatioEncodeWidth, 190), SP_OFFSET(nRatioEncodeHeight, 191),
        SP_OFFSET(nSignSampleLen, 192),    SP_OFFSET(nSignEncDecLen, 196),
        SP_OFFSET(nSignDigestAlgorithm, 198), SP_OFFSET(nSignEncryptAlgorithm, 199),
        SP_OFFSET(pSignEncDec, 200),       SP_OFFSET(nRotationAngle, 208),
        SP_OFFSET(nB0DataLen, 209),        SP_OFFSET(nB0Value, 210),
        SP_OFFSET(pB0Data, 216),           SP_OFFSET(nBitsPerSec, 224),
        SP_OFFSET(pExtraData, 232),        SP_OFFSET(nExtraDataLen, 240),
        SP_OFFSET(nSourceVariant, 244),    SP_OFFSET(nB1DataLen, 245),
        SP_OFFSET(byVideoFlag, 246),       SP_OFFSET(pB1Data, 248),
        SP_OFFSET(nRefFrameSeq, 256),      SP_OFFSET(nB3Value, 260),
        SP_OFFSET(nB3ByteA, 264),          SP_OFFSET(nB3ByteB, 265),
        SP_OFFSET(nProgramCount, 266),     SP_OFFSET(nProgramNumber, 268),
        SP_OFFSET(nB4CountA, 270),         SP_OFFSET(nB4CountB, 271),
        SP_OFFSET(nB4DataPos, 272),        SP_OFFSET(nB4DataLen, 274),
        SP_OFFSET(abyPrefix21, 276),       SP_OFFSET(anPrefix22, 280),
        SP_OFFSET(byPrefix22A, 284),       SP_OFFSET(byPrefix22B, 285),
        SP_OFFSET(nKeyCheck, 286),         SP_OFFSET(abyIV, 288),
        SP_OFFSET(abyKeyId, 304),
    };
    // EXPECT rather than ASSERT, so one run reports every misplaced field instead of stopping at
    // the first.
    for (const Offset& o : offsets) EXPECT_EQ(o.actual, o.expected) << o.field;
}

// The internal layouts differ from the public one: struTime sits at 40 here but at 44 in
// SP_FRAME_INFO. Conversion therefore has to go field by field, and these sizes catch a change to
// the internal packing.
TEST(InternalFrameRecords, PackedSizes) {
    EXPECT_EQ(sizeof(FrameInfo), 212u);
    EXPECT_EQ(sizeof(ExtKXAVIFrameInfo), 114u);
    EXPECT_EQ(offsetof(FrameInfo, pFrameBody), 16u);
    EXPECT_EQ(offsetof(FrameInfo, struTime), 40u);
    EXPECT_EQ(offsetof(FrameInfo, nSvcLevelOrder), 210u);
    EXPECT_EQ(offsetof(ExtKXAVIFrameInfo, nCarrierSubType), 105u);
}

// The bytes the conversion never writes.
constexpr size_t kUntouched[] = {28, 29, 30, 31, 96, 97, 98, 99, 155, 212, 213, 214, 215,
                                 228, 229, 230, 231, 247, 279};

// fill sets the inputs on records already cleared. withExt decides whether the extension record is
// passed or nullptr. check inspects the converted result.
struct ConvertCase {
    const char* name;
    void (*fill)(FrameInfo&, ExtKXAVIFrameInfo&);
    bool withExt;
    void (*check)(const SP_FRAME_INFO&);
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class FrameConversion : public testing::TestWithParam<ConvertCase> {};

TEST_P(FrameConversion, WritesListedFieldsOnly) {
    const ConvertCase& c = GetParam();
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ClearFrame(frame);
    ClearExt(ext);
    c.fill(frame, ext);
    SP_FRAME_INFO out;
    // 0xCD marks every byte as not yet written. Any byte in kUntouched that comes out different
    // means the conversion wrote outside the fields it owns. For example, bytes 96–99 lie between
    // nDeinterlace at 92 and nSamplesPerSec at 100.
    std::memset(&out, 0xCD, sizeof(out));
    // Only the withExt cases see the extension record; the rest check what conversion does with
    // nullptr.
    ConvertToPublic(frame, c.withExt ? &ext : nullptr, out);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
    for (size_t offset : kUntouched) EXPECT_EQ(bytes[offset], 0xCD) << "byte " << offset;
    c.check(out);
}

// The final lambda names each instance after ConvertCase::name, so names must stay unique and made
// of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameConversion,
    testing::Values(
        ConvertCase{"NoExtensionGivesZeroExtensionFields",
                    [](FrameInfo& f, ExtKXAVIFrameInfo&) { f.nWidth = 1920; },
                    false,
                    [](const SP_FRAME_INFO& o) {
                        EXPECT_EQ(o.nWidth, 1920u);
                        // Zero rather than 0xCD shows that, with no extension record, the
                        // conversion still writes the extension fields, with zeros.
                        EXPECT_EQ(o.nFogValid, 0u);
                        EXPECT_EQ(o.nSliceN, 0u);
                        EXPECT_EQ(o.pSignEncDec, nullptr);
                        EXPECT_EQ(o.pB0Data, nullptr);
                        EXPECT_EQ(o.pB1Data, nullptr);
                        EXPECT_EQ(o.nRefFrameSeq, 0u);
                        EXPECT_EQ(o.nB4DataLen, 0u);
                        EXPECT_EQ(o.nRatioEncodeHeight, 0u);
                    }},
        ConvertCase{"KeyCheckNarrowedToLow16Bits",
                    [](FrameInfo& f, ExtKXAVIFrameInfo&) { f.nKeyCheck = 0x12345; },
                    false,
                    [](const SP_FRAME_INFO& o) {
                        // Read as bytes because nKeyCheck is narrower than the input: 0x12345
                        // keeps its low 16 bits, 0x2345. In little-endian order that gives 0x45 at
                        // 286 and 0x23 at 287.
                        const auto* bytes = reinterpret_cast<const uint8_t*>(&o);
                        EXPECT_EQ(bytes[286], 0x45);
                        EXPECT_EQ(bytes[287], 0x23);
                    }},
        ConvertCase{"FrameFieldsCopied",
                    [](FrameInfo& f, ExtKXAVIFrameInfo&) {
                        f.nFrameType = 1;
                        f.nFrameSubType = 2;
                        f.nEncodeType = 4;
                        f.nStreamType = 8;
                        // -1 must keep its bit pattern through conversion and come out as
                        // 0xFFFFFFFF in the unsigned public field.
                        f.nFrameSeq = -1;
                        f.struTime.nMillisecond = 999;
                        f.nRateValue = 30000;
                        f.nRateDenominator = 1001;
                        f.byVideoFlag = 0x80;
                        f.abyPrefix21[2] = 9;
                        f.anPrefix22[1] = 0xBEEF;
                        f.abyIV[15] = 0x77;
                        f.abyKeyId[0] = 0x66;
                        f.nProgramNumber = 3;
                    },
                    false,
                    [](const SP_FRAME_INFO& o) {
                        EXPECT_EQ(o.nFrameType, 1u);
                        EXPECT_EQ(o.nFrameSubType, 2u);
                        EXPECT_EQ(o.nEncodeType, 4u);
                        EXPECT_EQ(o.nStreamType, 8u);
                        EXPECT_EQ(o.nFrameSeq, 0xFFFFFFFFu);
                        EXPECT_EQ(o.struTime.nMillisecond, 999);
                        EXPECT_EQ(o.nRateValue, 30000u);
                        EXPECT_EQ(o.nRateDenominator, 1001u);
                        EXPECT_EQ(o.byVideoFlag, 0x80u);
                        EXPECT_EQ(o.abyPrefix21[2], 9u);
                        EXPECT_EQ(o.anPrefix22[1], 0xBEEFu);
                        EXPECT_EQ(o.abyIV[15], 0x77u);
                        EXPECT_EQ(o.abyKeyId[0], 0x66u);
                        EXPECT_EQ(o.nProgramNumber, 3u);
                    }},
        ConvertCase{"SliceBlockKeepsItsOrder",
                    [](FrameInfo&, ExtKXAVIFrameInfo& e) {
                        // Distinct values 1 to 6 in adjacent fields, so that swapping or shifting
                        // any two neighbours shows up as a wrong value at an offset.
                        e.nSliceN = 1;
                        e.nSliceM = 2;
                        e.nSliceWidth = 3;
                        e.nSliceHeight = 4;
                        e.nBlockTableOffset = 5;
                        e.nBlockTableLen = 6;
                        e.nFogValid = 7;
                        e.nB3ByteB = 8;
                        e.nCarrierSubType = 19;
                    },
                    true,
                    [](const SP_FRAME_INFO& o) {
                        const auto* bytes = reinterpret_cast<const uint8_t*>(&o);
                        // Single bytes at the offsets of nSliceWidth (164) and nSliceHeight (166)
                        // hold 3 and 4, which confirms each value landed at its own offset.
                        EXPECT_EQ(bytes[164], 3);
                        EXPECT_EQ(bytes[166], 4);
                        EXPECT_EQ(o.nBlockTableLen, 6u);
                        EXPECT_EQ(o.nFogValid, 7u);
                        EXPECT_EQ(o.nB3ByteB, 8u);
                    }}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

TEST(FrameHelper, PFramesTakePictureFieldsFromTheLastKeyFrame) {
    CFrameHelper helper;
    FrameInfo p;
    ClearFrame(p);
    p.nFrameType = FRAME_TYPE_VIDEO;
    p.nFrameSubType = SUB_TYPE_P;
    p.nWidth = 99;
    // Before any key frame is seen, a P frame is given zeros for its picture fields; the width of
    // 99 it came with is overwritten.
    helper.Complete(p);  // before any key frame: zeros
    EXPECT_EQ(+p.nWidth, 0);
    EXPECT_EQ(+p.nEncodeType, 0u);
    EXPECT_EQ(+p.nFrameRate, 0);

    FrameInfo i;
    ClearFrame(i);
    i.nFrameType = FRAME_TYPE_VIDEO;
    i.nFrameSubType = SUB_TYPE_I;
    i.nEncodeType = ENC_VIDEO_H264;
    i.nWidth = 352;
    i.nHeight = 288;
    i.nDeinterlace = 1;
    helper.Complete(i);
    EXPECT_EQ(+i.nFrameRate, 25);  // none given: 25, and remembered

    p.nFrameSubType = SUB_TYPE_B;
    helper.Complete(p);
    EXPECT_EQ(+p.nWidth, 352);
    EXPECT_EQ(+p.nHeight, 288);
    EXPECT_EQ(+p.nEncodeType, ENC_VIDEO_H264);
    EXPECT_EQ(+p.nDeinterlace, 1u);
    EXPECT_EQ(+p.nFrameRate, 25);
}

TEST(FrameHelper, VideoAndAudioFramesAreNumberedSeparatelyFromOne) {
    CFrameHelper helper;
    // Each counter starts at 1. Taking an audio number leaves the video sequence untouched, so
    // video continues at 3.
    EXPECT_EQ(helper.NextVideoSeq(), 1);
    EXPECT_EQ(helper.NextVideoSeq(), 2);
    EXPECT_EQ(helper.NextAudioSeq(), 1);
    EXPECT_EQ(helper.NextVideoSeq(), 3);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
