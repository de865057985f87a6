/*
 * Copies the picture fields of the latest video sub-type-0 frame, stored whole in m_lastKeyFrame,
 * into every other frame passed in.
 */
#include "core/FrameHelper.h"

namespace Quolex {
namespace StreamParser {

void CFrameHelper::Complete(FrameInfo& frame) {
    if (frame.nFrameType == FRAME_TYPE_VIDEO && frame.nFrameSubType == SUB_TYPE_I) {
        // Set before the copy, so later frames inherit the 25 too.
        if (frame.nFrameRate < 1) frame.nFrameRate = 25;
        m_lastKeyFrame = frame;
        return;
    }
    frame.nEncodeType = m_lastKeyFrame.nEncodeType;
    frame.nDeinterlace = m_lastKeyFrame.nDeinterlace;
    frame.nWidth = m_lastKeyFrame.nWidth;
    frame.nHeight = m_lastKeyFrame.nHeight;
    frame.nFrameRate = m_lastKeyFrame.nFrameRate;
}

}  // namespace StreamParser
}  // namespace Quolex
