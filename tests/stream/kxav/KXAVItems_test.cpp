// Header type table, extension items and the value tables of the KXAV format, seen through
// the stream parser.
#include "stream/kxav/KXAVItems.h"

#include <gtest/gtest.h>

#include <functional>

#include "stream/kxav/KXAVTestHarness.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace Testing;

// --- type / sub-type table ---------------------------------------------------------------

struct TypeCase {
    uint8_t typeByte, subByte;
    uint32_t frameType, subType;
};

// Bytes 0xF1 and 0xF2 index the same data table, and sub bytes 24 and 255 fall past it to 0. Type
// 0x55 passes its sub byte through, except that 0 becomes 256. Unknown type bytes give frame type
// 0 and sub type 0.
const TypeCase kTypeCases[] = {
    {0xFD, 0, 1, 0},   {0xFD, 1, 1, 18},  {0xFD, 2, 1, 20},  {0xFD, 3, 1, 0},    // I and its variants
    {0xFC, 0, 1, 1},   {0xFC, 1, 1, 19},  {0xFC, 2, 1, 1},                        // P
    {0xFE, 7, 1, 2},   {0xFB, 0, 1, 8},   {0xF0, 9, 2, 0},                        // B, JPEG, audio
    {0xF1, 0, 3, 15},  {0xF1, 5, 3, 7},   {0xF2, 8, 3, 13},  {0xF1, 12, 3, 17},   // data table
    {0xF2, 17, 3, 22}, {0xF1, 18, 3, 21}, {0xF1, 22, 3, 25}, {0xF1, 23, 3, 26},
    {0xF1, 24, 3, 0},  {0xF2, 255, 3, 0},                                         // past the table
    {0x55, 0, 3, 256}, {0x55, 42, 3, 42},                                         // 'U'
    {0x00, 0, 0, 0},   {0xFA, 1, 0, 0},                                           // unknown
};

class KXAVTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(KXAVTypes, MapsTypeAndSubTypeBytes) {
    const TypeCase& c = GetParam();
    const SeenKXAV seen = ParseOne(KXAVWriter(c.typeByte, c.subByte).Seq(1).Body(PatternBody(20)).Build());
    EXPECT_EQ(V(seen.frame.nFrameType), c.frameType);
    EXPECT_EQ(V(seen.frame.nFrameSubType), c.subType);
    // The carrier sub type copies the sub type only for frame type 1; otherwise it stays 0.
    EXPECT_EQ(V(seen.ext.nCarrierSubType), c.frameType == 1 ? c.subType : 0u);
}

// Names the rows by their two bytes in hex, such as "TypeF1Sub05", because the table has no intent
// strings and each byte pair is unique.
INSTANTIATE_TEST_SUITE_P(Table, KXAVTypes, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             char name[32];
                             std::snprintf(name, sizeof(name), "Type%02XSub%02X", info.param.typeByte,
                                           info.param.subByte);
                             return std::string(name);
                         });

// --- extension items -----------------------------------------------------------------------

struct ItemCase {
    const char* intent;
    uint8_t typeByte;
    Bytes items;
    std::function<void(const SeenKXAV&)> check;
};

// Worked values: 0x80 multiplies its size bytes by 8, so 80 and 45 give 640x360. Interlace 1 stays
// 1, 2 becomes 0 and 7 becomes 2. In the 0x8C row, rate index 8 is 44100 and bit rate code 14 is
// 128000, taken from the tables tested below.
const ItemCase kItemCases[] = {
    {"0x80 interlace 1, size in units of 8", 0xFD, {0x80, 1, 80, 45},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nDeinterlace), 1u);
         EXPECT_EQ(V(s.frame.nWidth), 640);
         EXPECT_EQ(V(s.frame.nHeight), 360);
     }},
    {"0x80 interlace 2 gives 0", 0xFD, {0x80, 2, 1, 1}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nDeinterlace), 0u); }},
    {"0x80 interlace 7 gives 2", 0xFD, {0x80, 7, 1, 1}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nDeinterlace), 2u); }},
    {"0x81 codec and rate", 0xFD, {0x81, 0, 12, 30},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nEncodeType), 12u);
         EXPECT_EQ(V(s.frame.nFrameRate), 30);
     }},
    {"0x81 MPEG-4 forces deinterlace 2", 0xFD, {0x80, 1, 1, 1, 0x81, 0, 1, 25},
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nDeinterlace), 2u); }},
    {"0x82 16-bit size", 0xFD, Cat({{0x82, 1, 0, 0}, Le16(1920), Le16(1080)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nDeinterlace), 1u);
         EXPECT_EQ(V(s.frame.nWidth), 1920);
         EXPECT_EQ(V(s.frame.nHeight), 1080);
     }},
    {"0x83 audio 8-bit", 0xF0, {0x83, 2, 7, 9},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nChannels), 2);
         EXPECT_EQ(V(s.frame.nEncodeType), 7u);
         EXPECT_EQ(V(s.frame.nBitsPerSample), 8);
         EXPECT_EQ(V(s.frame.nSamplesPerSec), 48000);
     }},
    {"0x83 code 10 becomes 22, index 14 is 8000 Hz", 0xF0, {0x83, 1, 10, 14},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nEncodeType), 22u);
         EXPECT_EQ(V(s.frame.nBitsPerSample), 16);
         EXPECT_EQ(V(s.frame.nSamplesPerSec), 8000);
     }},
    {"0x83 code 0x30 is 8-bit", 0xF0, {0x83, 1, 0x30, 0}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nBitsPerSample), 8); }},
    {"0x85 custom change", 0xFD, {0x85, 4, 5, 6},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nCustomChangeType), 4);
         EXPECT_EQ(V(s.ext.nCustomChangeLen), 5);
         EXPECT_EQ(V(s.ext.nCustomChangeValue), 6);
     }},
    {"0x8A codec and fractional rate", 0xFD, Cat({{0x8A, 0, 8, 0}, Le16(30000), Le16(1001)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nEncodeType), 4u);
         EXPECT_EQ(V(s.frame.nRateValue), 30000);
         EXPECT_EQ(V(s.frame.nRateDenominator), 1001);
     }},
    {"0x8B rotation", 0xFD, {0x8B, 90, 0, 0}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nRotationAngle), 90); }},
    {"0x8C extended audio", 0xF0, {0x8C, 0, 1, 26, 8, 14, 0, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nChannels), 1);
         EXPECT_EQ(V(s.frame.nEncodeType), 26u);
         EXPECT_EQ(V(s.frame.nSamplesPerSec), 44100);
         EXPECT_EQ(V(s.frame.nBitsPerSec), 128000u);
     }},
    {"0x91 fisheye", 0xFD, {0x91, 1, 2, 3, 0, 0, 0, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nFisheyeGain), 1);
         EXPECT_EQ(V(s.ext.nFisheyeDenoiseLevel), 2);
         EXPECT_EQ(V(s.ext.nFishInstallStyle), 3);
     }},
    {"0x92 carried vendor stream", 0xFD, Cat({{0x92, 0}, Le16(0x1234), Le16(40), {0, 0}}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nTPCompanyType), 0x1234);
         EXPECT_EQ(V(s.frame.nTPStreamHeaderLen), 40);
     }},
    {"0x93 fog", 0xFD, {0x93, 1, 2, 3, 250, 0, 0, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nFogValid), 1u);
         EXPECT_EQ(V(s.ext.nFogThMode), 1);
         EXPECT_EQ(V(s.ext.nFogThIntension), 2);
         EXPECT_EQ(V(s.ext.nFogAirLightMode), 3);
         EXPECT_EQ(V(s.ext.nFogAirLightIntension), 250);
     }},
    {"0x94 SVC makes stream type 13", 0xFD, {0x94, 3, 1, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nSvcAllLevels), 3);
         EXPECT_EQ(V(s.frame.nSvcLevelOrder), 1);
         EXPECT_EQ(V(s.frame.nStreamType), 13u);
     }},
    {"0x96 channels", 0xFD, {0x96, 4, 2, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nTotalChannels), 4);
         EXPECT_EQ(V(s.frame.nCurChannel), 2);
     }},
    {"0x99 block grid with 2x1 entries", 0xFD,
     Cat({{0x85, 0, 0, 0}, {0x99, 2, 1}, Le16(960), Le16(540), {0}, Bytes(32, 0xEE)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nSliceN), 2);
         EXPECT_EQ(V(s.ext.nSliceM), 1);
         EXPECT_EQ(V(s.ext.nSliceWidth), 960);
         EXPECT_EQ(V(s.ext.nSliceHeight), 540);
         EXPECT_EQ(V(s.ext.nBlockTableOffset), 4 + 32);
         EXPECT_EQ(V(s.ext.nBlockTableLen), 32);
         EXPECT_EQ(s.data[V(s.ext.nBlockTableOffset)], 0xEE);
     }},
    {"0x9A fisheye circle", 0xFD, Cat({{0x9A, 2}, Le16(100), Le16(200), Le16(300)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nFisheyeCorrectMode), 2);
         EXPECT_EQ(V(s.ext.nFisheyeCircleX), 100);
         EXPECT_EQ(V(s.ext.nFisheyeCircleY), 200);
         EXPECT_EQ(V(s.ext.nFisheyeRadius), 300);
     }},
    {"0x9B ratio", 0xFD, {0x9B, 16, 9, 4, 3, 0, 0, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nRatioWidth), 16);
         EXPECT_EQ(V(s.ext.nRatioHeight), 9);
         EXPECT_EQ(V(s.ext.nRatioEncodeWidth), 4);
         EXPECT_EQ(V(s.ext.nRatioEncodeHeight), 3);
     }},
    {"0x9C signature with its payload", 0xFD, Cat({{0x9C}, Le24(0x010203), Le16(5), {0, 1}, {9, 8, 7, 6, 5}}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nSignSampleLen), 0x010203u);
         EXPECT_EQ(V(s.ext.nSignEncDecLen), 5);
         EXPECT_EQ(V(s.ext.nSignDigestAlgorithm), 1);
         EXPECT_EQ(V(s.ext.nSignEncryptAlgorithm), 0);
         EXPECT_EQ(s.sign, Bytes({9, 8, 7, 6, 5}));
     }},
    {"0xA1 video flag keeps only bit 7", 0xFD, {0xA1, 0xFF, 0, 0}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.byVideoFlag), 0x80); }},
    {"0xB0 value and payload", 0xFD, Cat({{0xB0, 11}, Le16(0xABCD), {0, 0, 0, 3}, {1, 2, 3}}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB0Value), 0xABCD);
         EXPECT_EQ(V(s.ext.nB0DataLen), 3);
         EXPECT_EQ(s.b0, Bytes({1, 2, 3}));
     }},
    {"0xB1 payload after a 2-byte head", 0xFD, {0xB1, 5, 7, 8, 9},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB1DataLen), 3);
         EXPECT_EQ(s.b1, Bytes({7, 8, 9}));
     }},
    {"0xB1 short form carries nothing", 0xFD, {0xB1, 2, 7, 8, 0x8B, 45, 0, 0},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB1DataLen), 0);
         EXPECT_EQ(V(s.frame.nRotationAngle), 45) << "the short form is 4 bytes";
     }},
    {"0xB2 reference frame", 0xFD, Cat({{0xB2, 4}, Le16(3)}),
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.ext.nRefFrameSeq), 100u - 3); }},
    {"0xB3 value and bytes", 0xFD, Cat({{0xB3, 8}, Le16(0x5678), {0xA, 0xB}, Le16(0x1234)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB3Value), 0x12345678u);
         EXPECT_EQ(V(s.ext.nB3ByteA), 0xA);
         EXPECT_EQ(V(s.ext.nB3ByteB), 0xB);
     }},
    {"0xB4 counts and data range", 0xFD, Cat({{0x85, 0, 0, 0}, {0xB4, 20, 2, 1}, Bytes(16, 0)}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB4CountA), 1);
         EXPECT_EQ(V(s.ext.nB4CountB), 2);
         EXPECT_EQ(V(s.ext.nB4DataPos), 4 + 28);
         EXPECT_EQ(V(s.ext.nB4DataLen), 16);
     }},
    {"0xB4 whose data passes the area carries nothing", 0xFD, {0xB4, 4, 200, 200},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB4DataLen), 0);
         EXPECT_EQ(V(s.ext.nB4CountA), 0);
     }},
    {"unknown 0x86 skips 4", 0xFD, {0x86, 9, 9, 9, 0x8B, 1, 0, 0}, [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nRotationAngle), 1); }},
    {"unknown 0xC0 with length 0 skips 4", 0xFD, {0xC0, 0, 9, 9, 0x8B, 2, 0, 0},
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nRotationAngle), 2); }},
    {"unknown 0xC0 with length 12 skips 12", 0xFD, Cat({{0xC0, 12}, Bytes(10, 0x8B), {0x8B, 3, 0, 0}}),
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nRotationAngle), 3); }},
    {"0x84 is recognised and skipped", 0xFD, {0x84, 1, 2, 3, 0x8B, 4, 0, 0},
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.frame.nRotationAngle), 4); }},
    {"an item cut off by the end of the area is ignored", 0xFD, {0x8B, 5, 0, 0, 0x82, 1, 0, 0, 0x80},
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.frame.nRotationAngle), 5);
         EXPECT_EQ(V(s.frame.nWidth), 0);
     }},
    {"a 0x99 grid longer than the area is ignored", 0xFD, {0x99, 255, 255, 1, 0, 1, 0, 0},
     [](const SeenKXAV& s) { EXPECT_EQ(V(s.ext.nSliceN), 0); }},
    {"a 0x9C payload longer than the area is ignored", 0xFD, Cat({{0x9C, 1, 0, 0}, Le16(0xFFFF), {0, 0}}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nSignEncDecLen), 0);
         EXPECT_TRUE(s.sign.empty());
     }},
    {"0xB0 whose count passes the area carries nothing", 0xFD, Cat({{0xB0, 8}, Le16(1), {0, 0, 0, 200}}),
     [](const SeenKXAV& s) {
         EXPECT_EQ(V(s.ext.nB0DataLen), 0);
         EXPECT_EQ(V(s.ext.pB0Data), nullptr);
     }},
};

class KXAVItems : public testing::TestWithParam<ItemCase> {};

TEST_P(KXAVItems, FillsTheRecords) {
    const ItemCase& c = GetParam();
    SCOPED_TRACE(c.intent);
    // Sequence 100 is the base that the 0xB2 case subtracts from.
    const SeenKXAV seen = ParseOne(KXAVWriter(c.typeByte).Seq(100).Item(c.items).Body(PatternBody(30)).Build());
    // Every item case, including the ignored and dropped ones, must leave the frame undamaged.
    EXPECT_EQ(V(seen.frame.nValid), 0u);
    c.check(seen);
}

INSTANTIATE_TEST_SUITE_P(Table, KXAVItems, testing::ValuesIn(kItemCases),
                         Testing::IntentName());

// --- value tables --------------------------------------------------------------------------

TEST(KXAVStream, VideoCodecTable) {
    // Indexed by the 0x81 codec byte. Codes 16, 17 and 255, which lie beyond the table, give
    // encode type 0.
    const uint32_t expected[] = {0, 1, 2, 1, 0, 3, 0, 0, 4, 9, 10, 11, 12, 35, 129, 13, 0, 0};
    for (uint8_t code = 0; code < sizeof(expected) / sizeof(expected[0]); ++code) {
        const SeenKXAV seen = ParseOne(KXAVWriter().Item({0x81, 0, code, 25}).Body(PatternBody(20)).Build());
        EXPECT_EQ(V(seen.frame.nEncodeType), expected[code]) << "code " << int{code};
    }
    EXPECT_EQ(ParseOne(KXAVWriter().Item({0x81, 0, 255, 25}).Body(PatternBody(20)).Build()).frame.nEncodeType, 0u);
}

TEST(KXAVStream, SampleRateAndBitRateTables) {
    // Indexes 0, 14 and 15 give 8000, and so does any index past the table.
    const int32_t rates[] = {8000,  4000,  8000,  11025,  16000,  20000, 22050, 32000,
                             44100, 48000, 96000, 128000, 192000, 64000, 8000,  8000};
    const uint32_t bitRates[] = {0,      16000,  32000,  5300,   6300,   8000,   24000,  40000,
                                 48000,  56000,  64000,  80000,  96000,  112000, 128000, 144000,
                                 160000, 192000, 224000, 256000, 320000, 384000, 0,      0};
    // Bit rate codes run to 23, past the 16-entry rate table. From i = 16 on, the rate index is
    // 200 so that rate falls back to 8000, while codes 22 and 23 give a bit rate of 0.
    for (uint8_t i = 0; i < 24; ++i) {
        const uint8_t rateIndex = i < 16 ? i : 200;
        const SeenKXAV seen =
            ParseOne(KXAVWriter(0xF0).Item({0x8C, 0, 1, 14, rateIndex, i, 0, 0}).Body(PatternBody(20)).Build());
        EXPECT_EQ(V(seen.frame.nSamplesPerSec), i < 16 ? rates[i] : 8000) << "index " << int{rateIndex};
        EXPECT_EQ(V(seen.frame.nBitsPerSec), bitRates[i]) << "code " << int{i};
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
