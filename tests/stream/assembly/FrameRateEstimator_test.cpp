#include "stream/assembly/FrameRateEstimator.h"

#include <gtest/gtest.h>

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
    // Decoding order I P B B P B B ... with 40 ms display steps at 25 fps. The queue is worked
    // off whenever time goes forward, so the second B frame of each pair is measured after
    // the P frame and its interval is lost: the estimate comes out below 25, but it exists.
    CFrameRateEstimator estimator;
    float rate = 0;
    int seq = 0;
    for (int gop = 0; gop < 30; ++gop) {
        const uint32_t base = 1000 + 120 * gop;
        rate = estimator.Estimate(Video(seq++, base + 80, gop == 0 ? SUB_TYPE_I : SUB_TYPE_P));
        rate = estimator.Estimate(Video(seq++, base, SUB_TYPE_B));
        rate = estimator.Estimate(Video(seq++, base + 40, SUB_TYPE_B));
    }
    EXPECT_GE(static_cast<int>(rate), 15);
    EXPECT_LE(static_cast<int>(rate), 25);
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
