// One elementary stream (one PID) of a transport stream: reassembles its PES payloads into
// frames, finds picture boundaries with the codec parser, joins field pairs, holds video back
// until the first I frame, and hands finished frames to the owning transport-stream parser.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FrameArena.h"
#include "core/FrameHelper.h"
#include "core/IStreamAnalzyer.h"
#include "es/ESParser.h"
#include "stream/assembly/DemuxObserver.h"
#include "stream/assembly/FramePairing.h"
#include "stream/assembly/FrameRateEstimator.h"
#include "stream/ts/TsPacket.h"
#include "stream/assembly/PESParser.h"

namespace Quolex {
namespace StreamParser {

class CTsChnStream : public CFrameHelper {
public:
    static constexpr uint32_t kPacketSize = kTsPacketSize;
    // Storage a channel starts with: a PMT may name thousands of PIDs, so channels do not
    // reserve room for a large frame up front; the storage grows with the frames it sees.
    static constexpr uint32_t kFrameReserve = 65536;

    CTsChnStream(uint32_t programNumber, uint16_t pid, uint32_t channelIndex);
    ~CTsChnStream() override;
    CTsChnStream(const CTsChnStream&) = delete;
    CTsChnStream& operator=(const CTsChnStream&) = delete;

    // Frames go to sink. With keepDelivered, delivered bodies stay valid until
    // ReleaseDelivered (without, they live until the channel's next frame). 0, or 13 when the
    // frame buffer cannot be reserved.
    uint32_t Init(uint32_t frameType, uint32_t encodeType, IFrameCallBack* sink, bool keepDelivered = false);
    // Bodies delivered so far may be overwritten (the start of a parse call).
    void ReleaseDelivered() { m_frame.Reset(); }
    // Told where each payload and frame body of this PID lies (null: nobody).
    void SetDemuxObserver(IDemuxObserver* observer) { m_observer = observer; }
    // The payload of one 188-byte packet as a channel takes it: after the header and the
    // adaptation field and, in a packet that begins a PES packet, after the PES header (an
    // empty payload when that header runs past the packet). pesStart tells whether it began
    // one, header receives that PES header. False when the packet carries no payload bytes.
    static bool PacketPayload(const uint8_t* packet, uint32_t length, bool& pesStart, PESHeaderInfo& header,
                              const uint8_t*& payload, uint32_t& payloadLen);
    // The same with the packet header already read: `afterHeader` stands just after it.
    static bool PacketPayload(ByteReader afterHeader, const TsPacketHeader& ts, bool& pesStart,
                              PESHeaderInfo& header, const uint8_t*& payload, uint32_t& payloadLen);

    // The PMT now names another frame or encode type for this PID.
    void Update(uint32_t frameType, uint32_t encodeType);
    // One 188-byte packet of this PID. 0; 6 for a null packet, another length or another
    // PID; 13 when the frame buffer cannot grow.
    uint32_t InputPacket(uint16_t pid, const uint8_t* packet, uint32_t length, const SPTime& time);
    // Delivers whatever the buffer holds (end of input).
    void FlushChannel();

    uint16_t GetPid() const { return m_pid; }
    uint32_t GetFrameType() const { return m_frameType; }
    uint32_t GetEncodeType() const { return m_encodeType; }
    uint32_t GetChannelIndex() const { return m_channelIndex; }
    uint32_t GetProgramNumber() const { return m_programNumber; }
    // Rate from the last two PES time stamps in arrival (decoding) order; frames report the
    // codec's rate or one measured in presentation order instead.
    uint32_t GetRateFromPTS() const { return m_rateFromPts; }

private:
    void CreateParser();
    uint32_t Append(const uint8_t* packet, const uint8_t* data, uint32_t length);
    void EmitFrame();
    void EmitAudio();
    void FillCommon(FrameInfo& frame);
    void DeliverVideo(FrameInfo& frame);
    void Deliver(FrameInfo& frame);
    void DropBuffer();

    uint16_t m_pid;
    uint32_t m_channelIndex;
    uint32_t m_programNumber;
    uint32_t m_rateFromPts = 0;
    uint32_t m_expectedCc = 0;
    uint32_t m_frameType = 0;
    uint32_t m_encodeType = 0;
    bool m_started = false;
    bool m_discontinuity = false;
    PESHeaderInfo m_frameHeader;  // of the frame being collected
    PESHeaderInfo m_newHeader;    // of the PES just started
    CFrameArena m_frame;
    std::unique_ptr<CESParser> m_parser;
    IFrameCallBack* m_sink = nullptr;
    bool m_keepDelivered = false;
    CFramePairing m_pairing{true};
    CFrameRateEstimator m_rateEstimator;
    bool m_frameStart = false;
    bool m_parameterSet = false;
    bool m_iFrameSeen = false;
    int32_t m_videoSeq = 0;
    int32_t m_audioSeq = 0;
    SPTime m_time{};
    IDemuxObserver* m_observer = nullptr;
    uint64_t m_appended = 0;  // payload bytes taken into frames so far
};

}  // namespace StreamParser
}  // namespace Quolex
