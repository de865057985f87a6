// Rebuilds Annex B access units (start code 00 00 00 01 before every NAL unit) or MPEG-2
// video pictures from RTP payloads: H.264 (RFC 6184: single NAL unit, STAP-A, FU-A), H.265
// (RFC 7798: single NAL unit, AP, FU; without DONL fields) and MPEG-2 video (RFC 2250). A
// frame ends with the packet whose marker bit is set.
//
// H.264 parameter sets and SEI that end with a marker of their own (some cameras mark every
// packet) are not a frame: they stay in the buffer and are delivered in front of the next
// picture.
#pragma once

#include <cstdint>
#include <memory>

#include "es/ESParser.h"
#include "stream/assembly/FrameRateEstimator.h"
#include "stream/rtp/RTPMediaContainer.h"

namespace Quolex {
namespace StreamParser {

class CRTPVideoContainer : public CRTPMediaContainer {
public:
    static constexpr uint32_t kDefaultFrameRate = 25;

    // encodeType: 2, 4 or 8 (H.264), 9 (MPEG-2 video) or 12 (H.265).
    explicit CRTPVideoContainer(uint32_t encodeType) : m_encodeType(encodeType) {}

    static bool IsSupported(uint32_t encodeType);

    void InputPacket(const uint8_t* packet, uint32_t length, uint32_t kind) override;
    bool OutputAudioFrame(uint32_t /*sampleRate*/, uint32_t /*channels*/) override { return false; }
    bool OutputVideoFrame() override;

    uint32_t GetEncodeType() const { return m_encodeType; }

private:
    bool IsH264() const;
    void InputH264(const uint8_t* payload, uint32_t length);
    void InputH265(const uint8_t* payload, uint32_t length);
    void AppendNal(const uint8_t* nal, uint32_t length);
    void NoteH264Nal(uint8_t header);
    uint32_t NextTimeStamp();
    int32_t FrameRate(const FrameInfo& frame);

    std::unique_ptr<CESParser> m_parser;
    uint8_t m_pictureSeen = 0;
    uint32_t m_encodeType;
    CFrameRateEstimator m_rateEstimator;
};

}  // namespace StreamParser
}  // namespace Quolex
