#include "stream/rtp/RTPMediaContainer.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};
constexpr uint32_t kPreferredStartTime = 2000;
constexpr uint32_t kStartTimeTolerance = 200;

}  // namespace

bool CRTPMediaContainer::CheckHeader(const uint8_t* packet, uint32_t length, uint32_t kind) {
    m_payload = nullptr;
    m_payloadLength = 0;
    if (packet == nullptr || length < kFixedHeaderSize || (packet[0] >> 6) != 2) {
        DropFrame();
        return false;
    }
    // RFC 3550 5.3.1: the extension header follows the CSRC list; its second 16-bit word
    // counts the 32-bit words after the 4-byte extension header itself.
    const uint64_t csrcEnd = kFixedHeaderSize + 4u * (packet[0] & 0x0F);
    uint32_t extension = 0;
    if ((packet[0] & 0x10) != 0) {
        if (csrcEnd + 4 > length) {
            DropFrame();
            return false;
        }
        extension = 4 + 4u * LoadU16BE(packet + csrcEnd + 2);
    }
    const uint32_t padding = (packet[0] & 0x20) != 0 ? packet[length - 1] : 0;
    const uint64_t offset = csrcEnd + extension;
    const int64_t payloadLength = static_cast<int64_t>(length) - static_cast<int64_t>(offset) - padding;
    if (payloadLength < 1) {
        DropFrame();
        return false;
    }
    m_extensionLength = extension;
    m_paddingLength = padding;
    m_payloadOffset = static_cast<uint32_t>(offset);
    m_payloadLength = static_cast<uint32_t>(payloadLength);
    m_payload = packet + offset;

    const uint32_t sequence = LoadU16BE(packet + 2);
    const uint32_t rtpTime = LoadU32BE(packet + 4);
    if (kind == kKindVideo) {
        m_previousSeq = m_lastVideoSeq;
        m_videoRtpTime = rtpTime;
        m_lastVideoSeq = sequence;
    } else {
        m_previousSeq = m_lastAudioSeq;
        m_audioRtpTime = rtpTime;
        m_lastAudioSeq = sequence;
    }
    if (m_discard && m_previousSeq != 0 && ((sequence - m_previousSeq) & 0xFFFF) != 1) m_lossSeen = 1;
    std::memcpy(m_header, packet, kFixedHeaderSize);
    return true;
}

void CRTPMediaContainer::BeginPacket() {
    if (m_newFrame == 0) return;
    m_frame.Clear();
    m_haveFrame = true;
    m_frameTooLarge = false;
    m_newFrame = 0;
}

void CRTPMediaContainer::Append(const uint8_t* bytes, uint32_t length) {
    if (!m_haveFrame || m_frameTooLarge || length == 0) return;
    if (length > kMaxFrameSize - m_frame.Size() || m_frame.Append(bytes, length, false) != ERR_SUCCESS) {
        m_frameTooLarge = true;
        m_frame.Clear();
    }
}

void CRTPMediaContainer::AppendStartCode() { Append(kStartCode, sizeof(kStartCode)); }

void CRTPMediaContainer::DropFrame() {
    m_frame.Clear();
    m_haveFrame = false;
    m_frameTooLarge = false;
}

bool CRTPMediaContainer::DiscardLostFrame() {
    if (!m_discard || m_lossSeen == 0) return false;
    m_lossSeen = 0;
    DropFrame();
    m_newFrame = 1;
    return true;
}

uint32_t CRTPMediaContainer::SnapStartTime(uint32_t value) {
    const uint32_t distance = value > kPreferredStartTime ? value - kPreferredStartTime : kPreferredStartTime - value;
    return distance <= kStartTimeTolerance ? kPreferredStartTime : value;
}

void CRTPMediaContainer::FillFrameRecord(FrameInfo& frame, uint32_t frameType) const {
    ClearFrame(frame);
    frame.nStreamType = STREAM_TYPE_RTP;
    frame.nFrameType = frameType;
    frame.pFrameData = m_frame.Data();
    frame.pFrameBody = m_frame.Data();
    frame.nFrameDataLen = m_frame.Size();
    frame.nFrameBodyLen = m_frame.Size();
    frame.nCurChannel = static_cast<uint8_t>(m_channelId);
    frame.nFrameSeq = static_cast<int32_t>(m_frameCounter);
}

void CRTPMediaContainer::RememberOutput(uint32_t timeStamp, uint32_t rtpTimeStamp) {
    m_lastOutputTime = timeStamp;
    m_lastOutputRtpTime = rtpTimeStamp;
    m_lastOutputCounter = m_frameCounter;
}

}  // namespace StreamParser
}  // namespace Quolex
