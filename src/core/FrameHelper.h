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

private:
    FrameInfo m_lastKeyFrame;
};

}  // namespace StreamParser
}  // namespace Quolex
