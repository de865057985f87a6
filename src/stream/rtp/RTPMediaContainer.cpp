/*
 * Implements the shared RTP packet handling: header checking, the life cycle of the frame buffer,
 * and the bookkeeping that time stamps are derived from. CheckHeader walks the fixed header, CSRC
 * list, extension and padding with a bounded reader. On success it points m_payload into the
 * packet and records sequence number and RTP time for the packet's kind; on any failure it drops
 * the frame being collected. BeginPacket, Append and DropFrame manage the buffer: m_newFrame marks
 * that the next packet starts a fresh frame, and m_frameTooLarge turns appends into no-ops until
 * then. The audio container calls CheckHeader, BeginPacket and Append per packet, then
 * FillFrameRecord and RememberOutput when a frame is delivered.
 */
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

constexpr uint8_t kRtpVersion = 2;
constexpr uint8_t kPaddingFlag = 0x20;
constexpr uint8_t kExtensionFlag = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint32_t kSsrcSize = 4;
constexpr uint32_t kCsrcSize = 4;
constexpr uint32_t kExtensionHeaderSize = 4;
constexpr uint32_t kExtensionWordSize = 4;

}  // namespace

bool CRTPMediaContainer::CheckHeader(const uint8_t* packet, uint32_t length, uint32_t kind) {
    m_payload = nullptr;
    m_payloadLength = 0;
    // RFC 3550 5.1: V P X CC | M PT | sequence number | time stamp | SSRC | CSRC list.
    ByteReader header(packet, length);
    uint8_t flags = 0;
    uint8_t markerAndType = 0;
    uint16_t sequence = 0;
    uint32_t rtpTime = 0;
    const bool fixedOk = packet != nullptr && header.ReadU8(flags) && header.ReadU8(markerAndType) &&
                         header.ReadU16BE(sequence) && header.ReadU32BE(rtpTime) && header.Skip(kSsrcSize);
    // The top two bits must be version 2, and the CSRC list (4 bytes per counted entry) must fit
    // in the packet.
    if (!fixedOk || (flags >> 6) != kRtpVersion || !header.Skip(kCsrcSize * (flags & kCsrcCountMask))) {
        DropFrame();
        return false;
    }
    // RFC 3550 5.3.1: the extension header follows the CSRC list; its second 16-bit word
    // counts the 32-bit words after the 4-byte extension header itself.
    uint32_t extension = 0;
    if ((flags & kExtensionFlag) != 0) {
        uint16_t profile = 0;
        uint16_t words = 0;
        // Example: words 2 skips 8 bytes, and extension becomes 4 + 8 = 12.
        if (!header.ReadU16BE(profile) || !header.ReadU16BE(words) || !header.Skip(kExtensionWordSize * words)) {
            DropFrame();
            return false;
        }
        extension = kExtensionHeaderSize + kExtensionWordSize * words;
    }
    // RFC 3550 5.1: with the padding flag the last byte counts the padding bytes.
    uint8_t padding = 0;
    if ((flags & kPaddingFlag) != 0) {
        ByteReader last(packet, length);
        // length is at least 12 here, since the fixed header was read. The padding count in the
        // last byte includes that byte itself.
        if (!last.Seek(length - 1) || !last.ReadU8(padding)) {
            DropFrame();
            return false;
        }
    }
    // At least one payload byte must remain after the padding; 5 bytes left with padding 5 is
    // rejected.
    if (header.remaining() <= padding) {
        DropFrame();
        return false;
    }
    m_extensionLength = extension;
    m_paddingLength = padding;
    m_payloadOffset = static_cast<uint32_t>(header.position());
    m_payloadLength = static_cast<uint32_t>(header.remaining() - padding);
    m_payload = header.current();

    if (kind == kKindVideo) {
        // Each kind keeps its own last sequence number, so audio packets never create gaps in the
        // video count and vice versa.
        m_previousSeq = m_lastVideoSeq;
        m_videoRtpTime = rtpTime;
        m_lastVideoSeq = sequence;
    } else {
        m_previousSeq = m_lastAudioSeq;
        m_audioRtpTime = rtpTime;
        m_lastAudioSeq = sequence;
    }
    // The difference is taken modulo 2^16, so wrap-around is no gap: previous 65535 and sequence 0
    // give 1. A previous value of 0 counts as no earlier packet and skips the check.
    if (m_discard && m_previousSeq != 0 && ((sequence - m_previousSeq) & 0xFFFF) != 1) m_lossSeen = 1;
    // At least 12 bytes are present, since the fixed header was read successfully.
    std::memcpy(m_header, packet, kFixedHeaderSize);
    return true;
}

void CRTPMediaContainer::BeginPacket() {
    // While m_newFrame is 0, successive packets keep adding to the same frame until an output call
    // sets it again.
    if (m_newFrame == 0) return;
    m_frame.Clear();
    m_haveFrame = true;
    m_frameTooLarge = false;
    m_newFrame = 0;
}

void CRTPMediaContainer::Append(const uint8_t* bytes, uint32_t length) {
    if (!m_haveFrame || m_frameTooLarge || length == 0) return;
    // Comparing length with the room left avoids overflowing Size() + length. A frame past the
    // limit is cleared and stays empty, so HaveFrameData is false until BeginPacket starts anew.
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
    // The loss flag is cleared only here, so one gap discards exactly the frame being ended.
    if (!m_discard || m_lossSeen == 0) return false;
    m_lossSeen = 0;
    DropFrame();
    m_newFrame = 1;
    return true;
}

uint32_t CRTPMediaContainer::SnapStartTime(uint32_t value) {
    // Example: 2150 is 150 away and becomes 2000; 1700 is 300 away and stays 1700.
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
    // The container's frame counter serves as the record's sequence number.
    frame.nFrameSeq = static_cast<int32_t>(m_frameCounter);
}

void CRTPMediaContainer::RememberOutput(uint32_t timeStamp, uint32_t rtpTimeStamp) {
    m_lastOutputTime = timeStamp;
    m_lastOutputRtpTime = rtpTimeStamp;
    // The stored counter lets the next time stamp see how many frames passed since this delivery.
    m_lastOutputCounter = m_frameCounter;
}

}  // namespace StreamParser
}  // namespace Quolex
