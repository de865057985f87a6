// Frame boundaries of the raw NAL-unit streams on hand-built access units: synchronisation,
// parameter sets and SEI in front of their picture, slices and field pairs of one picture.
#include "stream/raw/RawH264Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "es/H26xStreams.h"
#include "rodir/Log.h"
#include "support/RawStreamTestSupport.h"
#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

namespace Es = ::Quolex::Testing;
using Es::BitWriter;
using Testing::Bytes;  // the same type as Es::Bytes
using Testing::ParseRaw;
using Testing::RawFrame;

// 352x288 at 25 fps; interlaced: frame_mbs_only_flag 0 with 9 map units of field pairs.
Bytes Sps(bool interlaced = false) {
    // vui and timing must both be set for the parser to derive a frame rate; every sized case
    // expects 25 from this SPS.
    Es::H264Sps s;
    s.vui = true;
    s.timing = true;
    if (interlaced) {
        // With frame_mbs_only_flag 0 each map unit is a pair of macroblock rows, so 9 map units
        // give 2 × 9 × 16 = 288 lines, the same height as the progressive SPS.
        s.frameMbsOnly = 0;
        s.heightInMapUnits = 9;
    }
    return Es::BuildH264Sps(s);
}

// Only meaningful with the interlaced SPS: Frame writes field_pic_flag 0, Top and Bottom write it
// as 1 followed by bottom_field_flag.
enum class Pic { Frame, Top, Bottom };

// A slice with frame_num (4 bits, as the SPS above states).
Bytes Slice(uint32_t nalType, uint32_t sliceType, uint32_t frameNum = 0, uint32_t firstMb = 0,
            Pic pic = Pic::Frame, bool interlaced = false) {
    BitWriter w;
    // Slice header fields in H.264 order: first_mb_in_slice, slice_type, pic_parameter_set_id 0,
    // then frame_num in the 4 bits that log2_max_frame_num in the SPS allows.
    w.UE(firstMb).UE(sliceType).UE(0).Bits(frameNum, 4);
    // field_pic_flag is present only when frame_mbs_only_flag is 0, so these bits must match the
    // SPS the slice is paired with, or the parser reads the fields at the wrong offsets.
    if (interlaced) {
        w.Bit(pic != Pic::Frame);
        if (pic != Pic::Frame) w.Bit(pic == Pic::Bottom);
    }
    // idr_pic_id exists only in IDR slices (nal_unit_type 5).
    if (nalType == 5) w.UE(0);
    // Filler and trailing bits close the RBSP, so that every field the parser reads lies inside
    // the unit.
    w.Bits(0x5A5A, 16).Trailing();
    // The header byte gives nal_ref_idc 3 with type 5 for IDR slices, and nal_ref_idc 2 with type
    // 1 for the others.
    return Es::Nal({static_cast<uint8_t>(nalType == 5 ? 0x65 : 0x41)}, w);
}

// slice_type 7, 5 and 6 are the I, P and B values that also declare all slices of the picture to
// be of that type.
Bytes Idr() { return Slice(5, 7); }
Bytes P(uint32_t frameNum = 1, uint32_t firstMb = 0) { return Slice(1, 5, frameNum, firstMb); }
Bytes B(uint32_t frameNum = 1) { return Slice(1, 6, frameNum); }
Bytes Field(uint32_t nalType, uint32_t frameNum, Pic pic) {
    return Slice(nalType, nalType == 5 ? 7 : 5, frameNum, 0, pic, true);
}
// A minimal non-slice unit; one case requires it to join the picture after it rather than the
// picture before.
Bytes Sei() { return {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80}; }

// An expected frame: units [first, last) of the case, sub-type and nValid.
struct Expected {
    size_t first, last;
    uint32_t subType;
    // 11 is the nValid of a field delivered without its partner.
    uint32_t valid = 0;
};

struct NalCase {
    const char* intent;
    std::vector<Bytes> units;
    std::vector<Expected> frames;
    // Set to false for cases with no SPS, where width, height and rate must stay 0.
    bool sized = true;  // an SPS gives every frame its size and rate
};

std::vector<NalCase> H264Cases() {
    const Bytes pps = Es::BuildH264Pps();
    const Bytes aud = Es::H264Aud();
    const Bytes isps = Sps(true);
    return {
        {"SPS PPS IDR then P slices each first_mb 0: IDR frame from the SPS, one frame per P",
         {Sps(), pps, Idr(), P(1), P(2)}, {{0, 3, 0}, {3, 4, 1}, {4, 5, 1}}},
        {"leading P slices are skipped until the SPS", {P(1), P(2), Sps(), pps, Idr(), P(1)}, {{2, 5, 0}, {5, 6, 1}}},
        {"leading P slices are skipped until an IDR slice", {P(1), Idr(), P(1)}, {{1, 2, 0}, {2, 3, 1}}, false},
        {"delimiters before the synchronising SPS open its frame", {P(3), aud, Sps(), pps, Idr()}, {{1, 5, 0}}},
        {"delimiter and SEI go with the picture after them",
         {Sps(), pps, Idr(), aud, Sei(), P(1), aud, B(2)}, {{0, 3, 0}, {3, 6, 1}, {6, 8, 2}}},
        {"empty delimiters before the first picture deliver nothing", {Sps(), pps, aud, aud, Idr(), P(1)},
         {{0, 5, 0}, {5, 6, 1}}},
        {"parameter sets after a picture end it", {Sps(), pps, Idr(), P(1), Sps(), pps, Idr()},
         {{0, 3, 0}, {3, 4, 1}, {4, 7, 0}}},
        {"slices of one picture stay one frame", {Sps(), pps, Idr(), Slice(5, 7, 0, 50), P(1), P(1, 50)},
         {{0, 4, 0}, {4, 6, 1}}},
        {"any B slice makes a B frame, any I slice an I frame", {Sps(), pps, Idr(), P(1), Slice(1, 6, 1, 50), P(2), Slice(1, 2, 2, 50)},
         {{0, 3, 0}, {3, 5, 2}, {5, 7, 0}}},
        {"top and bottom field of one picture become one frame",
         {isps, pps, Field(5, 0, Pic::Top), Field(1, 0, Pic::Bottom), Field(1, 1, Pic::Top), Field(1, 1, Pic::Bottom)},
         {{0, 4, 0}, {4, 6, 1}}},
        {"bottom field first pairs too",
         {isps, pps, Field(5, 0, Pic::Bottom), Field(1, 0, Pic::Top), Field(1, 1, Pic::Bottom), Field(1, 1, Pic::Top)},
         {{0, 4, 0}, {4, 6, 1}}},
        {"fields in access units of their own behind delimiters become one frame",
         {aud, isps, pps, Field(5, 0, Pic::Top), aud, Field(1, 0, Pic::Bottom), aud, Field(1, 1, Pic::Top), aud,
          Field(1, 1, Pic::Bottom)},
         {{0, 6, 0}, {6, 10, 1}}},
        {"a lone field before a delimiter leaves alone with nValid 11 and the next pair stays whole",
         {isps, pps, Field(5, 0, Pic::Top), aud, Field(1, 1, Pic::Top), aud, Field(1, 1, Pic::Bottom)},
         {{0, 3, 0, 11}, {3, 7, 1}}},
        {"a field without its partner leaves alone with nValid 11",
         {isps, pps, Field(5, 0, Pic::Top), Field(1, 1, Pic::Top), Field(1, 1, Pic::Bottom), Field(1, 2, Pic::Top),
          Field(1, 2, Pic::Bottom)},
         {{0, 3, 0, 11}, {3, 5, 1}, {5, 7, 1}}},
    };
}

// Builds the stream from the case's units and checks each delivered frame's offset, length,
// sub-type, nValid and counter against the expected unit ranges.
std::vector<RawFrame> Check(uint32_t type, const NalCase& c, size_t block) {
    Bytes stream;
    std::vector<size_t> at;
    for (const Bytes& unit : c.units) {
        at.push_back(stream.size());
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    // The extra end offset lets last == units.size() map to the end of the stream.
    at.push_back(stream.size());
    const std::vector<RawFrame> frames = ParseRaw(type, stream, block);
    EXPECT_EQ(frames.size(), c.frames.size());
    // Bounded by both sizes so that a count mismatch, already reported above, cannot index past
    // either vector.
    for (size_t i = 0; i < frames.size() && i < c.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = c.frames[i];
        EXPECT_EQ(frames[i].offset, at[e.first]);
        EXPECT_EQ(frames[i].data.size(), at[e.last] - at[e.first]);
        EXPECT_EQ(frames[i].subType, e.subType);
        EXPECT_EQ(frames[i].valid, e.valid);
        // Counters start at 1 and rise by one per delivered frame.
        EXPECT_EQ(frames[i].seq, static_cast<int32_t>(i + 1));
    }
    return frames;
}

class RawH264Boundaries : public ::testing::TestWithParam<NalCase> {};

TEST_P(RawH264Boundaries, FramesAsExpectedInAnyBlockSize) {
    // The run with block 0 is the reference; runs in 1- and 17-byte blocks must give identical
    // frames, so boundaries cannot depend on where the input is cut.
    const std::vector<RawFrame> whole = Check(STREAM_TYPE_H264, GetParam(), 0);
    for (size_t block : {size_t{1}, size_t{17}}) EXPECT_EQ(Check(STREAM_TYPE_H264, GetParam(), block), whole);
    for (const RawFrame& f : whole) {
        EXPECT_EQ(f.width, GetParam().sized ? 352 : 0);
        EXPECT_EQ(f.height, GetParam().sized ? 288 : 0);
        EXPECT_EQ(f.rate, GetParam().sized ? 25 : 0);
        EXPECT_EQ(f.encodeType, ENC_VIDEO_H264);
        EXPECT_EQ(f.streamType, STREAM_TYPE_H264);
    }
}

INSTANTIATE_TEST_SUITE_P(Nal, RawH264Boundaries, ::testing::ValuesIn(H264Cases()),
                         [](const ::testing::TestParamInfo<NalCase>& info) {
                             return Testing::CaseName(info.param.intent);
                         });

// The first call ends halfway through the SPS, PPS and IDR bytes, so nothing can be delivered. The
// second call brings the P slice, whose first_mb 0 closes the IDR frame. The P frame has nothing
// after it and comes out only on FlushBuffer.
TEST(RawH264Stream, AFrameSplitAcrossTwoCallsIsDeliveredOnceAfterTheSecond) {
    const Bytes stream = Es::Concat({Sps(), Es::BuildH264Pps(), Idr(), P(1)});
    // pStart is the P slice's offset, which is also the IDR frame's length.
    const size_t pStart = stream.size() - P(1).size();
    CRawH264Stream parser;
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    Testing::RawFrameSink sink(data);
    Bytes copy = stream;
    const uint32_t half = static_cast<uint32_t>(pStart / 2);
    ASSERT_EQ(data.SetData(copy.data(), half), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    EXPECT_TRUE(sink.frames.empty());
    ASSERT_EQ(data.SetData(copy.data() + half, static_cast<uint32_t>(copy.size() - half)), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].data, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(pStart)));
    ASSERT_EQ(parser.FlushBuffer(data, &sink), 0u);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[1].data, P(1));
}

// Fifty P slices with no SPS or IDR never synchronise the parser. frame_num cycles 0–15 to stay
// within its 4 bits.
TEST(RawH264Stream, NothingBeforeSynchronisationIsKeptOrDelivered) {
    std::vector<Bytes> units;
    for (uint32_t i = 0; i < 50; ++i) units.push_back(P(i & 15));
    Bytes stream;
    for (const Bytes& u : units) stream.insert(stream.end(), u.begin(), u.end());
    CRawH264Stream parser;
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    Testing::RawFrameSink sink(data);
    ASSERT_EQ(data.SetData(stream.data(), static_cast<uint32_t>(stream.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    EXPECT_TRUE(sink.frames.empty());
    // Skipped input must not build up between calls: at most 4 bytes may be kept.
    EXPECT_LE(data.NextKeptSize(), 4u);
}

// Records the frames' pointers, as the stream front's queue does, to read them only after
// the parsing call.
class PointerSink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        // Packed record: copy the fields out instead of binding references to them.
        const uint8_t* data = frame->pFrameData;
        const uint32_t length = frame->nFrameDataLen;
        frames.emplace_back(data, length);
        return 0;
    }
    // Only pointer and length are stored, so the test reads the bodies after ParseData returns and
    // thereby checks that they still point at valid bytes.
    std::vector<std::pair<const uint8_t*, uint32_t>> frames;
};

TEST(RawH264Stream, FramesDeliveredEarlierInACallStayReadableAfterIt) {
    // Call 1 keeps a frame that fills the kept part's first 16 KiB and ends with the next
    // slice's start code and header; call 2 completes that slice header and brings a 100 KiB
    // frame. The kept frame is delivered first, then the large one is joined onto the kept
    // part; reading the next slice's header must not grow the kept part once more.
    Es::H264Sps sps;
    const Bytes head = Es::Concat({Es::BuildH264Sps(sps), Es::BuildH264Pps(), Idr()});
    Bytes first = head;
    // The IDR slice is padded with 0x5A bytes so that head plus padding is 16376 bytes, followed
    // by the 5-byte start of the next slice.
    first.resize(16384 - 8, 0x5A);  // the IDR slice's data
    const Bytes nextHeader = {0, 0, 0, 1, 0x41};
    first.insert(first.end(), nextHeader.begin(), nextHeader.end());
    Bytes second(100 * 1024, 0x77);
    second[0] = 0x9A;  // first_mb_in_slice 0, slice_type P
    const Bytes after = Idr();
    second.insert(second.end(), after.begin(), after.end());

    CRawH264Stream parser;
    CLogicData data;
    ASSERT_EQ(data.Reserve(), 0u);
    PointerSink sink;
    ASSERT_EQ(data.SetData(first.data(), static_cast<uint32_t>(first.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    EXPECT_TRUE(sink.frames.empty());
    ASSERT_EQ(data.SetData(second.data(), static_cast<uint32_t>(second.size())), 0u);
    ASSERT_EQ(parser.ParseData(data, &sink), 0u);
    // Two frames: the kept IDR frame, then the large P frame, which the trailing IDR slice ends;
    // that IDR itself stays pending.
    ASSERT_EQ(sink.frames.size(), 2u);
    // The kept frame is everything in the first block except the next slice's start code and
    // header byte.
    const size_t keptFrame = first.size() - nextHeader.size();
    EXPECT_EQ(Bytes(sink.frames[0].first, sink.frames[0].first + sink.frames[0].second),
              Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(keptFrame)));
    // The P frame runs from that 5-byte header through the 100 KiB body up to the trailing IDR: 5
    // + 102400 = 102405 bytes.
    EXPECT_EQ(sink.frames[1].second, nextHeader.size() + second.size() - after.size());
}

// ---- SVAC ----

using Es::SvacHeader;
Bytes SvacSps() { return Es::BuildSvacSps(); }
Bytes SvacSlice(uint32_t type, uint32_t firstMb = 0) { return Es::BuildSvacSlice(type, firstMb); }

// The third case shows that a PPS after a slice ends the frame and opens the next one, unlike the
// H.264 cases where delimiters and SEI join the following picture.
std::vector<NalCase> SvacCases() {
    const Bytes pps = {0, 0, 0, 1, SvacHeader(8), 0x80};
    return {
        {"SPS, IDR slice, then non-IDR slices", {SvacSps(), pps, SvacSlice(2), SvacSlice(1), SvacSlice(3)},
         {{0, 3, 0}, {3, 4, 1}, {4, 5, 1}}},
        {"slices of one picture stay one frame", {SvacSps(), SvacSlice(4), SvacSlice(4, 30), SvacSlice(1), SvacSlice(1, 30)},
         {{0, 3, 0}, {3, 5, 1}}},
        {"any unit but a slice ends a frame and opens the next", {SvacSps(), SvacSlice(2), pps, SvacSlice(1)},
         {{0, 2, 0}, {2, 4, 1}}},
    };
}

class RawSvacBoundaries : public ::testing::TestWithParam<NalCase> {};

// Every SVAC case carries an SPS, so all frames must report 352x288 at 30 fps; there is no unsized
// variant.
TEST_P(RawSvacBoundaries, FramesAsExpectedInAnyBlockSize) {
    const std::vector<RawFrame> whole = Check(STREAM_TYPE_SVAC, GetParam(), 0);
    for (size_t block : {size_t{1}, size_t{17}}) EXPECT_EQ(Check(STREAM_TYPE_SVAC, GetParam(), block), whole);
    for (const RawFrame& f : whole) {
        EXPECT_EQ(f.width, 352);
        EXPECT_EQ(f.height, 288);
        EXPECT_EQ(f.rate, 30);
        EXPECT_EQ(f.encodeType, ENC_VIDEO_SVAC);
        EXPECT_EQ(f.streamType, STREAM_TYPE_SVAC);
    }
}

INSTANTIATE_TEST_SUITE_P(Nal, RawSvacBoundaries, ::testing::ValuesIn(SvacCases()),
                         [](const ::testing::TestParamInfo<NalCase>& info) {
                             return Testing::CaseName(info.param.intent);
                         });

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
