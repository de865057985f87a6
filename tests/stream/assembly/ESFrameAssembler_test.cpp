/*
 * Drives CESFrameAssembler with built payloads and checks what reaches T::TsFrameSink. An H.264
 * frame is held until a payload that begins the next picture arrives, or until Flush. Two fields
 * merge into one frame. Changing the encode type delivers the held frame under the old type. A
 * codec with no parser is framed by the PES marker byte. The fixture registers the sink and sets
 * the encode type before any payload is added.
 */
#include "stream/assembly/ESFrameAssembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/H26xStreams.h"
#include "support/ByteJoin.h"
#include "support/TsTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace T = ::Quolex::Testing;
using Bytes = std::vector<uint8_t>;

using ::Quolex::Testing::Join;

// The returned PESPayload only points into data and holds no bytes of its own, so data must
// outlive every use of it.
PESPayload Piece(const Bytes& data, uint8_t marker = 0) {
    PESPayload p;
    p.pPayload = data.data();
    p.nPayloadLen = static_cast<uint32_t>(data.size());
    p.nMarker = marker;
    return p;
}

class AssemblerTest : public ::testing::Test {
protected:
    AssemblerTest() {
        assembler.SetSink(&sink);
        assembler.SetEncodeType(ENC_VIDEO_H264);
    }
    CESFrameAssembler assembler;
    T::TsFrameSink sink;
    const Bytes sps = T::BuildH264Sps({});
    const Bytes pps = T::BuildH264Pps();
};

// The second and third slices start past macroblock 0, so they extend the first frame. Only the
// fourth payload starts at macroblock 0 again, and it alone pushes the three-payload frame to the
// sink.
TEST_F(AssemblerTest, SlicesInThreePayloadsAreOneFrame) {
    const Bytes first = Join({sps, pps, T::BuildH264Slice({5, 0, 7})});
    const Bytes second = T::BuildH264Slice({5, 30, 7});
    const Bytes third = T::BuildH264Slice({5, 60, 7});
    for (const Bytes* b : {&first, &second, &third}) EXPECT_EQ(assembler.AddPayload(Piece(*b)), 0u);
    EXPECT_TRUE(sink.frames.empty());
    const Bytes next = T::BuildH264Slice({1, 0, 5});
    EXPECT_EQ(assembler.AddPayload(Piece(next)), 0u);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].body, Join({first, second, third}));
    EXPECT_EQ(sink.frames[0].subType, SUB_TYPE_I);
    EXPECT_EQ(sink.frames[0].width, 352);
    EXPECT_EQ(sink.frames[0].frameType, FRAME_TYPE_VIDEO);
    assembler.Flush();
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[1].body, next);
    EXPECT_EQ(sink.frames[1].subType, SUB_TYPE_P);
}

TEST_F(AssemblerTest, TopAndBottomFieldsBecomeOneFrame) {
    T::H264Sps interlaced;
    interlaced.frameMbsOnly = 0;
    interlaced.heightInMapUnits = 9;
    const auto field = [](T::Field f) {
        T::H264Slice s{5, 0, 7};
        s.interlacedSps = true;
        s.field = f;
        return T::BuildH264Slice(s);
    };
    const Bytes top = Join({T::BuildH264Sps(interlaced), pps, field(T::Field::Top)});
    const Bytes bottom = field(T::Field::Bottom);
    assembler.AddPayload(Piece(top));
    // The SPS with frameMbsOnly 0 makes these slices field pictures. The bottom field completes
    // the pair, but the pair still waits for a payload that begins a frame.
    assembler.AddPayload(Piece(bottom));
    EXPECT_TRUE(sink.frames.empty()) << "the top field waits for its bottom field";
    // The parameter sets in this payload begin a new picture, and that releases the merged top and
    // bottom fields as one frame with valid 0.
    assembler.AddPayload(Piece(Join({T::BuildH264Sps(interlaced), pps, field(T::Field::Top)})));
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].body, Join({top, bottom}));
    EXPECT_EQ(sink.frames[0].picStructure, PIC_FRAME);
    EXPECT_EQ(sink.frames[0].valid, 0u);
    // A lone top field followed by parameter sets goes out marked.
    assembler.AddPayload(Piece(Join({T::BuildH264Sps(interlaced), pps, field(T::Field::Frame)})));
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[1].valid, kValidSingleField);
}

TEST_F(AssemblerTest, EncodeTypeChangeDeliversWithTheOldParserAndSwitches) {
    const Bytes h264 = Join({sps, pps, T::BuildH264Slice({5, 0, 7})});
    assembler.AddPayload(Piece(h264));
    // SetEncodeType returns the type it replaces. The held H.264 frame is not lost by the switch:
    // it is delivered with its own encode type by the time the H.265 payload is added.
    EXPECT_EQ(assembler.SetEncodeType(ENC_VIDEO_H265), ENC_VIDEO_H264);
    const Bytes h265 = Join({T::BuildH265Vps({}), T::BuildH265Sps({}), T::BuildH265Pps({}), T::BuildH265Slice({})});
    assembler.AddPayload(Piece(h265));
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].encodeType, ENC_VIDEO_H264);
    EXPECT_EQ(sink.frames[0].body, h264);
    EXPECT_EQ(assembler.GetEncodeType(), ENC_VIDEO_H265);
    assembler.Flush();
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[1].encodeType, ENC_VIDEO_H265);
    EXPECT_EQ(sink.frames[1].body, h265);
}

TEST_F(AssemblerTest, NullPayloadIsRefused) {
    EXPECT_EQ(assembler.AddPayload(Piece(sps)), 0u);
    PESPayload none;
    // A PESPayload left at its defaults is refused with ERR_NO_MEMORY. Adding 0u makes both sides
    // unsigned for EXPECT_EQ.
    EXPECT_EQ(assembler.AddPayload(none), 0u + ERR_NO_MEMORY);
}

TEST(AssemblerMarkerTest, CodecsWithoutParserAreFramedByTheMarker) {
    CESFrameAssembler assembler;
    T::TsFrameSink sink;
    assembler.SetSink(&sink);
    assembler.SetEncodeType(100);
    const Bytes a = {1, 2, 3}, b = {4, 5}, c = {6};
    assembler.AddPayload(Piece(a));  // takes the encode type
    assembler.AddPayload(Piece(a, 0x81));  // first piece, more follow: clears what came before
    assembler.AddPayload(Piece(b, 0x83));  // continues, more follow
    EXPECT_TRUE(sink.frames.empty());
    assembler.AddPayload(Piece(c, 0x82));  // continues, last
    ASSERT_EQ(sink.frames.size(), 1u);
    // The bytes of the unmarked first payload are absent; only the pieces from 0x81 through 0x82
    // make up the body.
    EXPECT_EQ(sink.frames[0].body, Join({a, b, c}));
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
