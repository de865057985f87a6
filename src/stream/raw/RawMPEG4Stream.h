// Raw MPEG-4 Part 2 video stream (stream type 21), optionally interleaved with audio frames
// behind the start code 00 00 01 F0.
//
// A video frame begins at a visual object sequence, video object or VOP start code and runs
// up to the first start code of that set (or an audio frame) after its VOP. Picture size
// and rate come from the last VOL; the rate from device user data when the VOL states none.
// Audio frames: start code, encode type, sample-rate index, payload length (u16 LE), then the
// payload; the header is 8 bytes, or 16 in CRawMPEG4StreamEx.
#pragma once

#include <cstdint>

#include "es/MPEG4ESParser.h"
#include "stream/raw/RawStreamBase.h"

namespace Quolex {
namespace StreamParser {

class CRawMPEG4Stream : public CRawStreamBase {
public:
    CRawMPEG4Stream() : CRawMPEG4Stream(kAudioHeaderSize) {}

protected:
    static constexpr int32_t kAudioHeaderSize = 8;
    static constexpr int32_t kAudioHeaderSizeEx = 16;
    explicit CRawMPEG4Stream(int32_t audioHeaderSize)
        : CRawStreamBase(STREAM_TYPE_MPEG4, ENC_VIDEO_MPEG4), m_audioHeaderSize(audioHeaderSize) {}

    bool MatchStartCode(uint32_t window) override { return IsStartCode(window); }
    bool IsStartCode(uint32_t window) override;
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    // An audio frame must be followed by a start code of the set; otherwise it is marked
    // damaged and the scan resynchronises.
    void VerifyFrame(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    // An audio start code: the last video frame ends before it.
    uint32_t FlushBytes(const uint8_t*& bytes) const override;

private:
    bool ParseVideo(CLogicData& data, int32_t framePos, FrameInfo& frame);
    bool ParseAudio(CLogicData& data, int32_t framePos, FrameInfo& frame);
    // The headers in the first bytes of a video frame: VOL, user data, GOV and VOP.
    void WalkHeaders(const uint8_t* head, uint32_t length, FrameInfo& frame);

    CMPEG4ESParser m_es;
    int32_t m_audioHeaderSize;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRate = 0;
};

// The variant whose audio frames have a 16-byte header; every audio frame is accepted.
class CRawMPEG4StreamEx : public CRawMPEG4Stream {
public:
    CRawMPEG4StreamEx() : CRawMPEG4Stream(kAudioHeaderSizeEx) {}

protected:
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}
};

}  // namespace StreamParser
}  // namespace Quolex
