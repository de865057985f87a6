#include "stream/assembly/FrameRateEstimator.h"

#include <algorithm>

namespace Quolex {
namespace StreamParser {

namespace {
// A measurement is taken once this many milliseconds of intervals have been summed.
constexpr uint32_t kMeasureSpanMs = 1000;
// An interval this many times longer than the previous one is a gap in the stream (a
// pause, a lost stretch), not part of the rate.
constexpr uint32_t kGapFactor = 10;
// Without reordering a frame may wait until this many frames are queued.
constexpr size_t kReorderDepth = 3;
// B frames wait for the next I or P frame; beyond this many waiting (a stream of B frames
// that are never reordered) the earliest ones are measured.
constexpr size_t kMaxWaiting = 16;
// An estimate from this value on does not fit the record's rate field.
constexpr float kRateLimit = 2147483520.0f;
}  // namespace

void CFrameRateEstimator::Restart(uint32_t timeStamp) {
    m_frameCount = 0;
    m_startTime = timeStamp;
    m_elapsed = 0;
    m_waiting.clear();
}

void CFrameRateEstimator::Queue(uint32_t timeStamp, uint32_t subType) {
    auto at = std::lower_bound(m_waiting.begin(), m_waiting.end(), timeStamp,
                               [](const std::pair<uint32_t, uint32_t>& e, uint32_t t) { return e.first < t; });
    if (at != m_waiting.end() && at->first == timeStamp)
        at->second = subType;
    else
        m_waiting.insert(at, {timeStamp, subType});
}

void CFrameRateEstimator::ProcessQueue(size_t count) {
    const size_t measured = std::min(count, m_waiting.size());
    for (size_t i = 0; i < measured; ++i) {
        const uint32_t time = m_waiting[i].first;
        ++m_frameCount;
        if (time < m_startTime) {
            // B frames shown before the frame the measurement started with.
            m_startTime = time;
            continue;
        }
        const uint32_t interval = time - m_startTime;
        m_startTime = time;
        if (m_lastInterval != 0 && uint64_t{interval} > uint64_t{kGapFactor} * m_lastInterval) {
            m_lastInterval = interval;
            continue;
        }
        m_lastInterval = interval;
        m_elapsed += interval;
        if (m_elapsed < kMeasureSpanMs) continue;
        float rate = static_cast<float>(m_frameCount) * 1000.0f / static_cast<float>(m_elapsed);
        m_frameCount = 0;
        m_elapsed = 0;
        // Smoothing with the previous measurement carries its fractional part along.
        if (static_cast<int32_t>(rate) != 0 && m_integerRate != 0)
            rate += rate * m_fraction / static_cast<float>(m_integerRate);
        if (static_cast<int32_t>(rate) == 0) rate += 1.0f;
        m_integerRate = static_cast<int32_t>(rate);
        m_fraction = rate - static_cast<float>(m_integerRate);
        m_rate = rate;
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(measured));
}

float CFrameRateEstimator::Estimate(const FrameInfo& frame) {
    const int32_t seq = frame.nFrameSeq;
    const uint32_t time = frame.nTimeStamp;
    const uint32_t subType = frame.nFrameSubType;
    if (!m_haveLast) {
        // The measurement starts at the first frame's own time stamp.
        Restart(time);
        Queue(time, subType);
        m_haveLast = true;
        m_lastSeq = seq;
        m_lastTime = time;
        return 0.0f;
    }
    const bool isB = subType == SUB_TYPE_B;
    if (seq != static_cast<int32_t>(static_cast<uint32_t>(m_lastSeq) + 1u) || (time < m_lastTime && !isB))
        Restart(time);
    // An I or P frame moving forward is shown after every frame decoded later: whatever
    // waits can be measured. A B frame may still be followed by one shown before it.
    const bool forward = time > m_lastTime;
    if (!isB && (forward || m_waiting.size() >= kReorderDepth)) ProcessQueue();
    Queue(time, subType);
    if (m_waiting.size() > kMaxWaiting) ProcessQueue(m_waiting.size() - kMaxWaiting);
    m_lastSeq = seq;
    m_lastTime = time;
    return m_rate;
}

int32_t CFrameRateEstimator::VideoRate(const FrameInfo& frame, int32_t statedRate) {
    const float estimate = Estimate(frame);
    if (statedRate > 0) return statedRate;
    return estimate >= 1.0f && estimate < kRateLimit ? static_cast<int32_t>(estimate) : 0;
}

}  // namespace StreamParser
}  // namespace Quolex
