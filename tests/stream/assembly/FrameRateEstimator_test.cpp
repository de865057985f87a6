#include "stream/assembly/FrameRateEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "support/CaseName.h"

namespace Quolex {
namespace StreamParser {
namespace {

FrameInfo Video(int32_t seq, uint32_t time, uint32_t subType = SUB_TYPE_P) {
    FrameInfo frame;
    ClearFrame(frame);
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nFrameSeq = seq;
    frame.nTimeStamp = time;
    frame.nFrameSubType = subType;
    return frame;
}

TEST(FrameRateEstimatorTest, FortyMillisecondStepsGiveTwentyFive) {
    CFrameRateEstimator estimator;
    float rate = 0;
    for (int i = 0; i < 30; ++i) rate = estimator.Estimate(Video(i, 5000 + 40 * i));
    EXPECT_GE(static_cast<int>(rate), 25) << "measured once a second has passed";
    for (int i = 30; i < 80; ++i) rate = estimator.Estimate(Video(i, 5000 + 40 * i));
    EXPECT_EQ(static_cast<int>(rate), 25);
}

TEST(FrameRateEstimatorTest, NothingBeforeOneSecond) {
    CFrameRateEstimator estimator;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(estimator.Estimate(Video(i, 40 * i)), 0.0f);
}

TEST(FrameRateEstimatorTest, SequenceJumpRestartsTheMeasurement) {
    CFrameRateEstimator estimator;
    for (int i = 0; i < 20; ++i) estimator.Estimate(Video(i, 40 * i));
    // 20 frames (800 ms) in, the numbering jumps: the next second starts from scratch, so
    // after 20 more frames there is still no rate.
    float rate = 0;
    for (int i = 0; i < 20; ++i) rate = estimator.Estimate(Video(100 + i, 800 + 40 * i));
    EXPECT_EQ(rate, 0.0f);
    for (int i = 20; i < 60; ++i) rate = estimator.Estimate(Video(100 + i, 800 + 40 * i));
    EXPECT_EQ(static_cast<int>(rate), 25);
}

TEST(FrameRateEstimatorTest, BFramesGoingBackInTimeDoNotRestartTheMeasurement) {
    // Decoding order I P B B P B B ... with 40 ms display steps at 25 fps: the B frames wait
    // for the next P frame, so every interval is measured in presentation order.
    CFrameRateEstimator estimator;
    float rate = 0;
    int seq = 0;
    for (int gop = 0; gop < 30; ++gop) {
        const uint32_t base = 1000 + 120 * gop;
        rate = estimator.Estimate(Video(seq++, base + 80, gop == 0 ? SUB_TYPE_I : SUB_TYPE_P));
        rate = estimator.Estimate(Video(seq++, base, SUB_TYPE_B));
        rate = estimator.Estimate(Video(seq++, base + 40, SUB_TYPE_B));
    }
    EXPECT_EQ(static_cast<int>(rate), 25);
}

// Frames in decoding order made of mini-GOPs: a reference frame (P, or I for the first) then
// B frames, each at its offset in frames from the start of the mini-GOP before it. Time
// stamps in ms as the containers give them: a 90 kHz PTS divided by 90, rounded down.
struct ReorderCase {
    const char* intent;
    std::vector<uint32_t> miniGop;  // presentation offsets in decoding order, reference first
    uint32_t ptsStep;               // 90 kHz ticks per frame
    uint32_t subTypeOfOthers;       // sub-type of the frames after the reference
    int lowest, highest;            // accepted integer rates
};

const ReorderCase kReorderCases[] = {
    {"two B frames at 25 fps", {3, 1, 2}, 3600, SUB_TYPE_B, 25, 25},
    {"three B frames at 25 fps", {4, 1, 2, 3}, 3600, SUB_TYPE_B, 25, 25},
    {"three B frames as a pyramid at 25 fps", {4, 2, 1, 3}, 3600, SUB_TYPE_B, 25, 25},
    {"three B frames as a pyramid at 30000/1001 fps", {4, 2, 1, 3}, 3003, SUB_TYPE_B, 29, 30},
    {"nineteen B frames in display order at 25 fps",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 3600, SUB_TYPE_B, 25, 25},
    {"no B frames at 30000/1001 fps", {1}, 3003, SUB_TYPE_P, 29, 30},
};

std::ostream& operator<<(std::ostream& out, const ReorderCase& c) { return out << c.intent; }

class FrameRateReorderTest : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(FrameRateReorderTest, RateOfThePresentationOrder) {
    const ReorderCase& c = GetParam();
    CFrameRateEstimator estimator;
    int32_t seq = 0;
    estimator.Estimate(Video(seq++, 0, SUB_TYPE_I));
    const uint32_t length = *std::max_element(c.miniGop.begin(), c.miniGop.end());
    for (uint32_t base = 0; base < 300; base += length) {
        for (size_t i = 0; i < c.miniGop.size(); ++i) {
            const uint32_t time = (base + c.miniGop[i]) * c.ptsStep / 90;
            const int rate = static_cast<int>(estimator.Estimate(Video(seq++, time, i == 0 ? SUB_TYPE_P : c.subTypeOfOthers)));
            if (base < 90) continue;  // three seconds to settle
            EXPECT_GE(rate, c.lowest) << "frame " << seq;
            EXPECT_LE(rate, c.highest) << "frame " << seq;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DecodingOrders, FrameRateReorderTest, ::testing::ValuesIn(kReorderCases),
                         Testing::IntentName());

TEST(FrameRateEstimatorTest, StatedRateWinsAndTheEstimateStandsIn) {
    CFrameRateEstimator stated, measured;
    for (int i = 0; i < 80; ++i) {
        EXPECT_EQ(stated.VideoRate(Video(i, 40 * i), 30), 30);
        const int32_t rate = measured.VideoRate(Video(i, 40 * i), 0);
        if (i >= 60) {
            EXPECT_EQ(rate, 25);
        } else if (i < 20) {
            EXPECT_EQ(rate, 0) << "no estimate yet";
        }
    }
}

TEST(FrameRateEstimatorTest, LongPauseIsNotCountedAsAnInterval) {
    CFrameRateEstimator estimator;
    float rate = 0;
    for (int i = 0; i < 120; ++i) rate = estimator.Estimate(Video(i, 40 * i + (i >= 40 ? 5000 : 0)));
    EXPECT_EQ(static_cast<int>(rate), 25);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
