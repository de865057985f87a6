// Common part of the RTP payload containers: the RTP fixed header check (RFC 3550 5.1), the
// buffer that collects one frame out of the payloads of consecutive packets, sequence-gap
// tracking and the per-container parameters (channel numbers, discard flag, fallback rate).
//
// A container sees one packet per InputPacket call and ends a frame with OutputVideoFrame or
// OutputAudioFrame. Delivered records point into the container's frame buffer, which stays
// untouched until the next InputPacket.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogicData.h"
#include "core/IStreamAnalzyer.h"

namespace Quolex {
namespace StreamParser {

class CRTPMediaContainer {
public:
    enum PacketKind : uint32_t { kKindVideo = 1, kKindAudio = 2 };
    static constexpr uint32_t kFixedHeaderSize = 12;
    // A frame that grows past this without being completed is dropped whole (a stream whose
    // marker never comes, or a payload type that was declared wrongly): the default limit on
    // the bytes held for a frame that has not ended, as in the scanning parsers.
    static constexpr uint32_t kMaxFrameSize = CLogicData::kDefaultHoldLimit;

    CRTPMediaContainer() = default;
    virtual ~CRTPMediaContainer() = default;
    CRTPMediaContainer(const CRTPMediaContainer&) = delete;
    CRTPMediaContainer& operator=(const CRTPMediaContainer&) = delete;

    // One whole RTP packet (fixed header included). A packet that fails the header check
    // drops the frame being collected and is otherwise ignored.
    virtual void InputPacket(const uint8_t* packet, uint32_t length, uint32_t kind) = 0;
    // Ends the current frame; true when it was handled (delivered, kept for later or dropped).
    virtual bool OutputAudioFrame(uint32_t sampleRate, uint32_t channels) = 0;
    virtual bool OutputVideoFrame() = 0;
    virtual void SetChannels(uint32_t /*channels*/) {}
    virtual uint32_t GetChannels() { return 0; }

    void SetSink(IFrameCallBack* sink) { m_sink = sink; }
    void SetSampleRate(uint32_t rate) { m_sampleRate = rate; }
    void SetChannelCount(uint32_t count) { m_channelCount = count; }
    void SetChannelId(uint32_t id) { m_channelId = id; }
    void SetDiscardFlag(bool discard) { m_discard = discard; }
    void SetDeinterlace(uint32_t value) { m_deinterlace = value; }
    void SetFrameRate(uint32_t rate) { m_frameRate = rate; }
    uint32_t GetChannelCount() const { return m_channelCount; }
    uint32_t GetChannelId() const { return m_channelId; }
    uint32_t GetDiscardFlag() const { return m_discard ? 1 : 0; }
    uint32_t GetDeinterlace() const { return m_deinterlace; }
    uint32_t GetFrameRate() const { return m_frameRate; }
    uint32_t FramesOutput() const { return m_framesOutput; }

protected:
    // Checks the fixed header, the CSRC list, the header extension and the padding of the
    // packet, and sets m_payload / m_payloadLength. On failure the frame being collected is
    // dropped. Records the packet's sequence number and time stamp for its kind.
    bool CheckHeader(const uint8_t* packet, uint32_t length, uint32_t kind);
    // Starts a new, empty frame when the previous one has ended.
    void BeginPacket();
    // Appends to the frame being collected; without a frame, or once the frame has passed
    // the size limit, the bytes are dropped.
    void Append(const uint8_t* bytes, uint32_t length);
    void AppendStartCode();
    // Forgets the frame being collected; the next packet starts a new one.
    void DropFrame();
    // The frame being collected holds data (an empty one is never delivered).
    bool HaveFrameData() const { return m_haveFrame && !m_frameTooLarge && m_frame.Size() > 0; }
    // The discard rule at the end of a frame: true (and the frame dropped) when a sequence
    // gap was seen while the discard flag is set.
    bool DiscardLostFrame();
    // 2000 when value lies within 200 of it: the start time the caller's player expects.
    static uint32_t SnapStartTime(uint32_t value);
    // A cleared record of stream type 20 over the collected frame, with the channel id and
    // the frame counter.
    void FillFrameRecord(FrameInfo& frame, uint32_t frameType) const;
    // Remembers what the next frame's time stamp is derived from.
    void RememberOutput(uint32_t timeStamp, uint32_t rtpTimeStamp);

    uint8_t m_outputEveryPacket = 0;
    CDataBuffer m_frame;
    bool m_haveFrame = false;
    bool m_frameTooLarge = false;
    uint8_t m_header[kFixedHeaderSize] = {};
    uint32_t m_extensionLength = 0;
    uint32_t m_paddingLength = 0;
    uint32_t m_payloadOffset = 0;
    uint32_t m_payloadLength = 0;
    const uint8_t* m_payload = nullptr;  // the current packet's payload, valid during InputPacket
    uint32_t m_lastVideoSeq = 0;
    uint32_t m_lastAudioSeq = 0;
    uint32_t m_previousSeq = 0;
    uint8_t m_lossSeen = 0;
    IFrameCallBack* m_sink = nullptr;
    uint32_t m_framesOutput = 0;
    uint32_t m_frameCounter = 0;
    uint32_t m_videoRtpTime = 0;
    uint32_t m_audioRtpTime = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channelCount = 0;
    uint32_t m_channelId = 0;
    uint32_t m_deinterlace = 0;
    uint32_t m_frameRate = 0;
    bool m_discard = false;
    uint32_t m_lastOutputTime = 0;
    uint32_t m_lastOutputRtpTime = 0;
    uint32_t m_currentTime = 0;
    uint32_t m_lastOutputCounter = 0;
    uint8_t m_audioClock90k = 0;
    uint8_t m_newFrame = 1;
};

}  // namespace StreamParser
}  // namespace Quolex
