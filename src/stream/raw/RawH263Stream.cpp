/*
 * Cuts a raw H.263 byte stream into frames. ParseHeader looks for the next picture start code
 * after the current frame, and the bytes before it form one frame, which is filled and then parsed
 * by the elementary stream parser. While no next code is found, the search position is remembered
 * and the call returns false, except once the stream has ended.
 */
#include "stream/raw/RawH263Stream.h"

#include <algorithm>


namespace Quolex {
namespace StreamParser {
namespace {

constexpr int32_t kMinFrameBytes = 5;

}  // namespace

int32_t CRawH263Stream::FindPictureStart(const CLogicData& data, int32_t from, int32_t& resume) {
    const int32_t size = data.GetSize();
    // A picture start code is 00 00 followed by a byte 1000 00xx.
    for (int32_t q = from; q + 2 < size;) {
        // For example, with bytes 00 00 00 00 82, the pair at 0 has a zero third byte. The first
        // non-zero byte is at 4, and 0x82 & 0xFC = 0x80, so 2 is returned.
        const int32_t hit = data.FindPair(q, size, 0x00, 0x00);
        if (hit < 0 || hit + 2 >= size) break;
        const uint8_t third = data.GetByte(hit + 2);
        if ((third & 0xFC) == 0x80) return hit;
        if (third == 0) {
            // Inside a run of zeros only its end can begin a picture: cross it at once.
            const int32_t other = data.FindOtherThan(hit + 2, size, 0);
            if (other < 0) break;
            if ((data.GetByte(other) & 0xFC) == 0x80) return other - 2;
            q = other;
            continue;
        }
        q = hit + 1;
    }
    // The last two bytes may begin a start code that is still incomplete, so the next search
    // restarts there, but never before from.
    resume = std::max(from, size - 2);
    return -1;
}

bool CRawH263Stream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo&) {
    const int32_t size = data.GetSize();
    // With fewer than 5 bytes, the frame waits for more data unless the stream has ended.
    if (size - framePos < kMinFrameBytes && !m_atEnd) return false;
    FrameEndSearch search = ResumeSearch(data, framePos);
    int32_t resume = search.resumeAt;
    int32_t end = FindPictureStart(data, search.resumeAt, resume);
    if (end < 0) {
        if (!m_atEnd) {
            search.resumeAt = resume;
            RememberSearch(data, framePos, search);
            return false;
        }
        end = size - m_appended;
    }
    const int32_t length = end - framePos;
    if (PastHoldLimit(data, length, frame)) return true;
    uint8_t* p = data.GetPointer(framePos, length);
    if (p == nullptr) return false;
    FillVideoFrame(frame, p, static_cast<uint32_t>(length));
    m_es.ParseFrameInfo(p, static_cast<uint32_t>(length), frame);
    Complete(frame);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
