#include "stream/rtp/RTPVideoContainer.h"

#include "core/ByteReader.h"
#include "es/ESParserFactory.h"

namespace Quolex {
namespace StreamParser {
namespace {

// RFC 6184 5.2 and RFC 7798 4.4 packet types.
constexpr uint32_t kH264StapA = 24;
constexpr uint32_t kH264FuA = 28;
constexpr uint32_t kH265Ap = 48;
constexpr uint32_t kH265Fu = 49;
constexpr uint32_t kH265Paci = 50;
constexpr uint8_t kH264TypeMask = 0x1F;
constexpr uint8_t kH264ForbiddenAndNri = 0xE0;
constexpr uint8_t kH265TypeMask = 0x3F;
constexpr uint8_t kH265ForbiddenAndLayerHigh = 0x81;  // F and the top bit of nuh_layer_id
constexpr uint8_t kFuStartFlag = 0x80;
constexpr uint32_t kH264NalSlice = 1;
constexpr uint32_t kH264NalIdr = 5;
// RFC 2250 3.4: the MPEG video-specific header in front of every MPEG-2 video payload.
constexpr uint32_t kMpegVideoHeaderSize = 4;
constexpr double kVideoClockPerMs = 90.0;

bool IsPictureNal(uint8_t header) {
    const uint32_t type = header & 0x1F;
    return type == kH264NalSlice || type == kH264NalIdr;
}

}  // namespace

bool CRTPVideoContainer::IsSupported(uint32_t encodeType) {
    switch (encodeType) {
        case ENC_VIDEO_H264_KX2:
        case ENC_VIDEO_H264:
        case ENC_VIDEO_H264_KX8:
        case ENC_VIDEO_MPEG2:
        case ENC_VIDEO_H265: return true;
        default: return false;
    }
}

bool CRTPVideoContainer::IsH264() const {
    return m_encodeType == ENC_VIDEO_H264_KX2 || m_encodeType == ENC_VIDEO_H264 || m_encodeType == ENC_VIDEO_H264_KX8;
}

void CRTPVideoContainer::InputPacket(const uint8_t* packet, uint32_t length, uint32_t kind) {
    if (!CheckHeader(packet, length, kind)) return;
    if (m_newFrame != 0) m_pictureSeen = 0;
    BeginPacket();
    if (IsH264()) {
        InputH264(m_payload, m_payloadLength);
    } else if (m_encodeType == ENC_VIDEO_H265) {
        InputH265(m_payload, m_payloadLength);
    } else if (m_encodeType == ENC_VIDEO_MPEG2 && m_payloadLength > kMpegVideoHeaderSize) {
        Append(m_payload + kMpegVideoHeaderSize, m_payloadLength - kMpegVideoHeaderSize);
    }
}

void CRTPVideoContainer::AppendNal(const uint8_t* nal, uint32_t length) {
    AppendStartCode();
    Append(nal, length);
}

void CRTPVideoContainer::NoteH264Nal(uint8_t header) {
    if (IsPictureNal(header)) m_pictureSeen = 1;
}

// The payload never includes the RTP padding: padding octets are not part of the NAL unit.
void CRTPVideoContainer::InputH264(const uint8_t* payload, uint32_t length) {
    // RFC 6184 5.3: F | NRI | type; FU-A adds S | E | R | type of the fragmented unit.
    ByteReader reader(payload, length);
    uint8_t indicator = 0;
    if (!reader.ReadU8(indicator)) return;
    const uint32_t type = indicator & kH264TypeMask;
    if (type == kH264FuA) {
        uint8_t fuHeader = 0;
        if (!reader.ReadU8(fuHeader)) return;
        if ((fuHeader & kFuStartFlag) != 0) {  // start of the fragmented NAL unit
            const uint8_t header = static_cast<uint8_t>((indicator & kH264ForbiddenAndNri) | (fuHeader & kH264TypeMask));
            AppendStartCode();
            Append(&header, 1);
            NoteH264Nal(header);
        }
        Append(reader.current(), static_cast<uint32_t>(reader.remaining()));
        return;
    }
    if (type == kH264StapA) {
        // 16-bit size before each aggregated NAL unit; a size running past the payload ends
        // the walk.
        uint16_t size = 0;
        const uint8_t* nal = nullptr;
        while (reader.ReadU16BE(size) && size > 0 && reader.ReadBytes(size, nal)) {
            NoteH264Nal(nal[0]);
            AppendNal(nal, size);
        }
        return;
    }
    NoteH264Nal(indicator);
    AppendNal(payload, length);
}

void CRTPVideoContainer::InputH265(const uint8_t* payload, uint32_t length) {
    // RFC 7798 4.4: a 2-byte NAL unit header (F | type | layer id | TID); FU adds S | E | type.
    ByteReader reader(payload, length);
    uint8_t header0 = 0;
    if (!reader.ReadU8(header0)) return;
    const uint32_t type = (header0 >> 1) & kH265TypeMask;
    if (type >= kH265Paci) return;  // PACI and the reserved types
    if (type == kH265Fu) {
        uint8_t header1 = 0;
        uint8_t fuHeader = 0;
        if (!reader.ReadU8(header1) || !reader.ReadU8(fuHeader) || reader.remaining() == 0) return;
        if ((fuHeader & kFuStartFlag) != 0) {  // start of the fragmented NAL unit
            const uint8_t header[2] = {
                static_cast<uint8_t>((header0 & kH265ForbiddenAndLayerHigh) | ((fuHeader & kH265TypeMask) << 1)),
                header1};
            AppendNal(header, 2);
        }
        Append(reader.current(), static_cast<uint32_t>(reader.remaining()));
        return;
    }
    if (type == kH265Ap) {
        uint8_t header1 = 0;
        if (!reader.ReadU8(header1)) return;
        uint16_t size = 0;
        const uint8_t* nal = nullptr;
        while (reader.ReadU16BE(size) && size > 0 && reader.ReadBytes(size, nal)) AppendNal(nal, size);
        return;
    }
    AppendNal(payload, length);
}

bool CRTPVideoContainer::OutputVideoFrame() {
    if (!m_parser) {
        m_parser = CreateESParser(IsH264() ? uint32_t{ENC_VIDEO_H264} : m_encodeType);
        if (!m_parser) return false;
    }
    if (!m_haveFrame || m_frameTooLarge) {
        // The frame was dropped (a damaged packet, or it grew past the limit): the next
        // packet starts a new one.
        DropFrame();
        m_pictureSeen = 0;
        m_newFrame = 1;
        return false;
    }
    if (IsH264() && m_pictureSeen == 0) return true;
    if (m_frame.Size() == 0) {
        m_newFrame = 1;
        return false;
    }
    ++m_frameCounter;
    if (DiscardLostFrame()) {
        m_pictureSeen = 0;
        return true;
    }

    FrameInfo frame;
    FillFrameRecord(frame, FRAME_TYPE_VIDEO);
    m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
    frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
    frame.nEncodeType = m_parser->GetEncodeType();
    const uint32_t timeStamp = NextTimeStamp();
    frame.nTimeStamp = timeStamp;
    frame.nDeinterlace = frame.nDeinterlace != 0 ? 0 : 2;
    frame.nFrameRate = FrameRate(frame);

    if (m_sink != nullptr) {
        m_sink->OnFrame(&frame, nullptr);
        ++m_framesOutput;
        RememberOutput(timeStamp, m_videoRtpTime);
    }
    m_pictureSeen = 0;
    m_newFrame = 1;
    return true;
}

// Milliseconds on the 90 kHz video clock, accumulated frame by frame (the fraction of a
// millisecond is dropped at every frame). A step backwards (B pictures in decoding order)
// moves the time back.
uint32_t CRTPVideoContainer::NextTimeStamp() {
    if (m_framesOutput == 0) {
        m_currentTime = SnapStartTime(m_lastOutputTime);
        return m_currentTime;
    }
    // The difference modulo 2^32 read as signed covers both a wrap of the clock and a step
    // back, exactly.
    const auto step = static_cast<int32_t>(m_videoRtpTime - m_lastOutputRtpTime);
    const double next = m_currentTime + step / kVideoClockPerMs;
    m_currentTime = static_cast<uint32_t>(static_cast<int64_t>(next));
    return m_currentTime;
}

int32_t CRTPVideoContainer::FrameRate(const FrameInfo& frame) {
    const int32_t rate = m_rateEstimator.VideoRate(frame, m_parser->GetStatedFrameRate());
    if (rate != 0) return rate;
    return m_frameRate != 0 ? static_cast<int32_t>(m_frameRate) : static_cast<int32_t>(kDefaultFrameRate);
}

}  // namespace StreamParser
}  // namespace Quolex
