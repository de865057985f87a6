// Audio frames out of RTP payloads: AAC (RFC 3640 AU headers; each access unit gets an ADTS
// header so that the frame decodes on its own), MPEG audio (RFC 2250) and payloads taken as
// they are (G.711, G.722, G.726, PCM, ...). Every packet is one frame. 16-bit PCM arrives
// big-endian (RFC 3551 L16) and is delivered in host (little-endian) order.
#pragma once

#include <cstdint>

#include "stream/rtp/RTPMediaContainer.h"

namespace Quolex {
namespace StreamParser {

class CRTPAudioContainer : public CRTPMediaContainer {
public:
    // ADTS frame_length is a 13-bit field: an access unit that does not fit is dropped.

    explicit CRTPAudioContainer(uint32_t encodeType) : m_encodeType(encodeType) { m_outputEveryPacket = 1; }

    // 7..16, 22, 25..33 and 48.
    static bool IsSupported(uint32_t encodeType);
    // Playing time in ms of a frame's data, truncated; 0 for codecs whose duration is not
    // derived from the data.
    static uint32_t PlayingTime(uint32_t encodeType, const uint8_t* data, uint32_t size, uint32_t sampleRate);
    // ISO/IEC 14496-3 sampling_frequency_index of the rate; 11 (8000 Hz) for a rate outside
    // the table.
    static uint32_t SamplingFrequencyIndex(uint32_t sampleRate);

    void InputPacket(const uint8_t* packet, uint32_t length, uint32_t kind) override;
    bool OutputAudioFrame(uint32_t sampleRate, uint32_t channels) override;
    bool OutputVideoFrame() override { return false; }
    void SetChannels(uint32_t channels) override { m_channels = channels; }
    uint32_t GetChannels() override { return m_channels; }

    uint32_t GetEncodeType() const { return m_encodeType; }
    bool OutputsEveryPacket() const { return m_outputEveryPacket != 0; }

private:
    void InputAac(const uint8_t* payload, uint32_t length);
    void AppendAdtsFrame(const uint8_t* accessUnit, uint32_t length);
    uint32_t NextTimeStamp(uint32_t sampleRate);

    uint32_t m_encodeType;
    uint32_t m_channels = 0;
    uint32_t m_lastPlayingTime = 0;  // of the last delivered frame, ms
};

}  // namespace StreamParser
}  // namespace Quolex
