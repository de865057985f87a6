// Frame rate of a video stream measured from the sequence numbers and time stamps of the
// frames delivered, for containers that do not state one. Frames are held briefly in time
// stamp order so that B-frame reordering does not disturb the intervals.
#pragma once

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

private:
    void Restart(uint32_t timeStamp);
    void ProcessQueue();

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
