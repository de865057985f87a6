// Raw MPEG-2 video stream (stream type 25): a frame begins at a sequence header, GOP header
// or picture start code and runs up to the first of those that follows its picture.
#pragma once

#include <cstdint>

#include "es/MPEG2ESParser.h"
#include "stream/raw/RawStreamBase.h"

namespace Quolex {
namespace StreamParser {

class CRawMPEG2Stream : public CRawStreamBase {
public:
    CRawMPEG2Stream() : CRawStreamBase(STREAM_TYPE_MPEG2, ENC_VIDEO_MPEG2) {}

protected:
    bool MatchStartCode(uint32_t window) override { return IsStartCode(window); }
    bool IsStartCode(uint32_t window) override;
    // Needs 100 bytes from the frame start and the start code that ends the frame (at the
    // end of input, the end of the data). A header the picture parser rejects gives nValid 9.
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    CMPEG2ESParser m_es;
};

}  // namespace StreamParser
}  // namespace Quolex
