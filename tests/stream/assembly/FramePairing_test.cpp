/*
 * Checks the two answers CFramePairing gives. StartsNewFrame, called on a const object, looks at
 * one payload and says whether it begins a picture and whether it carries parameter sets. Its
 * constructor flag chooses whether an H.264 SEI or delimiter begins a frame, and MPEG-2 needs a
 * parser from CreateESParser to get any answer. AddPicture keeps a waiting field between calls and
 * classes each picture as whole, waiting for a second field, or a lone field. Reset drops the
 * waiting field.
 */
#include "stream/assembly/FramePairing.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "es/ESParserFactory.h"
#include "es/H26xStreams.h"
#include "support/ByteJoin.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace T = ::Quolex::Testing;
using Bytes = std::vector<uint8_t>;

using ::Quolex::Testing::Join;

// An SEI unit behind a 4-byte start code: header byte 0x06 is H.264 NAL unit type 6.
const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};

struct StartCase {
    const char* intent;
    uint32_t encodeType;
    bool seiAudBeginFrame;  // the transport-stream rule
    // When set, a parser made by CreateESParser is passed; otherwise null is passed, which leaves
    // MPEG-2 with no new frame.
    bool withParser;
    Bytes payload;
    bool newFrame;
    bool parameterSet;
};

// The two users differ in one point only: whether an H.264 SEI or delimiter begins a frame.
const StartCase kStartCases[] = {
    {"H.264 delimiter then slice, transport rule: new frame with parameter sets", ENC_VIDEO_H264, true, false,
     Join({T::H264Aud(), T::BuildH264Slice({})}), true, true},
    {"H.264 delimiter then slice, assembler rule: new frame from the slice", ENC_VIDEO_H264, false, false,
     Join({T::H264Aud(), T::BuildH264Slice({})}), true, false},
    {"H.264 SEI alone, transport rule: new frame", ENC_VIDEO_H264, true, false, kSei, true, true},
    {"H.264 SEI alone, assembler rule: no new frame", ENC_VIDEO_H264, false, false, kSei, false, false},
    {"H.264 SPS under either rule", ENC_VIDEO_H264, false, false, T::BuildH264Sps({}), true, true},
    {"H.264 slice that does not start at macroblock 0", ENC_VIDEO_H264, true, false, T::BuildH264Slice({5, 40, 7}),
     false, false},
    {"SVAC picture start code", ENC_VIDEO_SVAC, false, false, Bytes{0, 0, 0, 1, 0x04, 0x80}, true, false},
    {"SVAC unit with the forbidden bit", ENC_VIDEO_SVAC, false, false, Bytes{0, 0, 0, 1, 0x84, 0x80}, false, false},
    {"MPEG-2 asks its parser", ENC_VIDEO_MPEG2, false, true, Bytes{0, 0, 1, 0x00, 0x00, 0x0F}, true, false},
    {"MPEG-2 without a parser", ENC_VIDEO_MPEG2, false, false, Bytes{0, 0, 1, 0x00, 0x00, 0x0F}, false, false},
    {"audio never begins a picture", ENC_AUDIO_AAC, true, false, T::BuildH264Sps({}), false, false},
};

class FrameStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(FrameStartTest, AnswersForThePayload) {
    const StartCase& c = GetParam();
    const CFramePairing pairing(c.seiAudBeginFrame);
    // The unique_ptr owns the parser for the call, and get() hands over null when withParser is
    // false.
    const std::unique_ptr<CESParser> parser = c.withParser ? CreateESParser(c.encodeType) : nullptr;
    const H264PayloadStart start = pairing.StartsNewFrame(c.encodeType, parser.get(), c.payload.data(),
                                                          static_cast<uint32_t>(c.payload.size()));
    EXPECT_EQ(start.bNewFrame, c.newFrame);
    EXPECT_EQ(start.bParameterSet, c.parameterSet);
}

INSTANTIATE_TEST_SUITE_P(Payloads, FrameStartTest, ::testing::ValuesIn(kStartCases), Testing::IntentName());

using Pairing = CFramePairing::Pairing;

// Each pair feeds one AddPicture call in order, and expected holds the answer to each call, so
// both vectors have the same length.
struct PairCase {
    const char* intent;
    std::vector<std::pair<uint32_t, bool>> pictures;  // picture structure, next payload has parameter sets
    std::vector<Pairing> expected;
};

// Structure 0 is taken as a frame. A field followed by parameter sets with no partner is a lone
// field and leaves nothing waiting, so the next field waits again. Two fields of the same parity
// never pair.
const PairCase kPairCases[] = {
    {"frame picture", {{PIC_FRAME, false}}, {Pairing::kWhole}},
    {"no structure reported counts as a frame", {{0, false}}, {Pairing::kWhole}},
    {"top then bottom field", {{PIC_TOP_FIELD, false}, {PIC_BOTTOM_FIELD, false}},
     {Pairing::kWaitForField, Pairing::kWhole}},
    {"bottom then top field", {{PIC_BOTTOM_FIELD, false}, {PIC_TOP_FIELD, true}},
     {Pairing::kWaitForField, Pairing::kWhole}},
    {"lone field ended by parameter sets", {{PIC_TOP_FIELD, true}}, {Pairing::kLoneField}},
    {"after a lone field the next field waits again",
     {{PIC_TOP_FIELD, true}, {PIC_TOP_FIELD, false}, {PIC_BOTTOM_FIELD, false}},
     {Pairing::kLoneField, Pairing::kWaitForField, Pairing::kWhole}},
    {"two top fields do not make a frame", {{PIC_TOP_FIELD, false}, {PIC_TOP_FIELD, false}},
     {Pairing::kWaitForField, Pairing::kWaitForField}},
};

class FieldPairingTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(FieldPairingTest, DecidesEachPicture) {
    const PairCase& c = GetParam();
    CFramePairing pairing(false);
    std::vector<Pairing> got;
    for (const auto& picture : c.pictures) got.push_back(pairing.AddPicture(picture.first, picture.second));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FieldPairingTest, ::testing::ValuesIn(kPairCases), Testing::IntentName());

// After Reset the bottom field is treated as a first field and waits. In the sequence cases, a top
// field followed by a bottom field yields kWhole instead.
TEST(FieldPairingTest, ResetForgetsTheWaitingField) {
    CFramePairing pairing(true);
    EXPECT_EQ(pairing.AddPicture(PIC_TOP_FIELD, false), Pairing::kWaitForField);
    pairing.Reset();
    EXPECT_EQ(pairing.AddPicture(PIC_BOTTOM_FIELD, false), Pairing::kWaitForField);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
