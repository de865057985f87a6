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

void CFrameRateEstimator::ProcessQueue() {
    for (const auto& entry : m_waiting) {
        const uint32_t time = entry.first;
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
    m_waiting.clear();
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
    const bool forward = time > m_lastTime;
    const bool wait = isB ? !forward : (m_waiting.size() < kReorderDepth && !forward);
    if (!wait) ProcessQueue();
    Queue(time, subType);
    m_lastSeq = seq;
    m_lastTime = time;
    return m_rate;
}

}  // namespace StreamParser
}  // namespace Quolex
