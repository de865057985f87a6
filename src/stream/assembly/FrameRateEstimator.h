// Frame rate of a video stream measured from the sequence numbers and time stamps of the
// frames delivered, for streams that do not state one. Frames are held in time stamp order
// until no frame decoded later can be shown before them (the next I or P frame in decoding
// order), so the intervals are measured in presentation order whatever the B-frame
// reordering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

class CFrameRateEstimator {
public:
    // Feeds one video frame (nFrameSeq, nTimeStamp in ms, nFrameSubType) and returns the
    // current rate: 0 until about one second of consecutive frames has been measured. The
    // caller takes the integer part and replaces a value below 1 by its default.
    float Estimate(const FrameInfo& frame);
    // The rate to report for a video frame: statedRate, the codec's own timing, when it is
    // above 0, else the integer part of the estimate (0 before there is one). The frame is
    // measured either way.
    int32_t VideoRate(const FrameInfo& frame, int32_t statedRate);

private:
    void Restart(uint32_t timeStamp);
    // Measures the first count waiting frames (all of them by default) and drops them.
    void ProcessQueue(size_t count = SIZE_MAX);

    uint32_t m_startTime = 0;
    uint32_t m_frameCount = 0;
    bool m_haveLast = false;
    int32_t m_lastSeq = 0;
    uint32_t m_lastTime = 0;
    int32_t m_integerRate = 0;
    float m_fraction = 0.0f;
    float m_rate = 0.0f;
    uint32_t m_elapsed = 0;
    void Queue(uint32_t timeStamp, uint32_t subType);

    // Frames waiting, sorted by time stamp (one entry per time stamp). A handful at most in
    // practice; kept in a vector so that steady operation does not allocate.
    std::vector<std::pair<uint32_t, uint32_t>> m_waiting;
    uint32_t m_lastInterval = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
