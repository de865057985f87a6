// Completes the picture fields of video frames whose container does not carry them.
#pragma once

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

class CFrameHelper {
public:
    CFrameHelper() { ClearFrame(m_lastKeyFrame); }
    virtual ~CFrameHelper() = default;

    // Called for every video frame before delivery. A key frame (sub-type 0) gets frame
    // rate 25 when it has none and becomes the reference; any other frame takes encode
    // type, deinterlace, width, height and frame rate from the last key frame (zeros
    // before the first one).
    void Complete(FrameInfo& frame);

    void Reset() { ClearFrame(m_lastKeyFrame); }

    // Frame numbers for nFrameSeq: the first video (audio) frame gets 1, each call the next.
    // The counters wrap after 2^32 frames.
    int32_t NextVideoSeq() { return static_cast<int32_t>(++m_videoSeq); }
    int32_t NextAudioSeq() { return static_cast<int32_t>(++m_audioSeq); }

private:
    FrameInfo m_lastKeyFrame;
    uint32_t m_videoSeq = 0;
    uint32_t m_audioSeq = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
