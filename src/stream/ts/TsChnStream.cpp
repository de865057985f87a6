#include "stream/ts/TsChnStream.h"

#include <cstring>
#include <new>

#include "es/ESParserFactory.h"
#include "rodir/Log.h"
#include "stream/assembly/ESFrameAssembler.h"

namespace Quolex {
namespace StreamParser {

namespace {

// AAC sampling_frequency_index (ISO/IEC 14496-3 Table 1.18), 0..11.
constexpr int32_t kAacSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                          24000, 22050, 16000, 12000, 11025, 8000};

bool TsHasParser(uint32_t encodeType) {
    return encodeType == ENC_VIDEO_MPEG4 || encodeType == ENC_VIDEO_H264 || encodeType == ENC_VIDEO_MPEG2 ||
           encodeType == ENC_VIDEO_H265;
}

}  // namespace

CTsChnStream::CTsChnStream(uint32_t programNumber, uint16_t pid, uint32_t channelIndex)
    : m_pid(pid), m_channelIndex(channelIndex), m_programNumber(programNumber) {}

CTsChnStream::~CTsChnStream() = default;

void CTsChnStream::CreateParser() {
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser && TsHasParser(m_encodeType))
        m_parser = CreateESParser(m_encodeType);
}

uint32_t CTsChnStream::Init(uint32_t frameType, uint32_t encodeType, IFrameCallBack* sink, bool keepDelivered) {
    m_frameType = frameType;
    m_encodeType = encodeType;
    m_sink = sink;
    m_keepDelivered = keepDelivered;
    CreateParser();
    return m_frame.Reserve(kFrameReserve);
}

void CTsChnStream::Update(uint32_t frameType, uint32_t encodeType) {
    if (frameType == m_frameType) {
        if (frameType == FRAME_TYPE_VIDEO && encodeType != m_encodeType) {
            SP_LOG_WARN("Video EncodeType %d changed to %d\n", m_encodeType, encodeType);
            DropBuffer();
            m_parser.reset();
        }
        m_encodeType = encodeType;
    } else {
        SP_LOG_WARN("Video FrameType %d changed to %d\n", m_frameType, frameType);
        DropBuffer();
        if (frameType == FRAME_TYPE_AUDIO) m_parser.reset();
        if (frameType != FRAME_TYPE_AUDIO && frameType != FRAME_TYPE_VIDEO) return;
        m_frameType = frameType;
        m_encodeType = encodeType;
    }
    CreateParser();
}

void CTsChnStream::DropBuffer() {
    m_frame.Clear();
    m_structure = 0;
}

uint32_t CTsChnStream::Append(const uint8_t* data, uint32_t length) {
    if (length == 0) return ERR_SUCCESS;
    return m_frame.Append(data, length) == ERR_SUCCESS ? ERR_SUCCESS : ERR_NO_MEMORY;
}

bool CTsChnStream::StartsNewVideoFrame(const uint8_t* payload, uint32_t length) {
    m_parameterSet = false;
    if (m_encodeType == ENC_VIDEO_H264) {
        const H264PayloadStart start = ScanH264PayloadStart(payload, length, true);
        m_parameterSet = start.bParameterSet;
        return start.bNewFrame;
    }
    if (m_encodeType == ENC_VIDEO_MPEG4 || m_encodeType == ENC_VIDEO_H265 || m_encodeType == ENC_VIDEO_MPEG2)
        return m_parser && m_parser->IsFrameStart(payload, length);
    return false;
}

uint32_t CTsChnStream::InputPacket(uint16_t pid, const uint8_t* packet, uint32_t length, const SPTime& time) {
    if (packet == nullptr || length != kPacketSize || pid != m_pid) return ERR_NULL_PARAM;
    m_time = time;
    const uint32_t cc = packet[3] & 0x0F;
    if (!m_started) {
        m_expectedCc = cc + 1;
    } else if (cc != (m_expectedCc & 0x0F)) {
        m_discontinuity = true;
        m_expectedCc = cc + 1;
    } else {
        ++m_expectedCc;
    }

    // adaptation_field_control (ISO/IEC 13818-1 Table 2-5): 1 payload only, 3 adaptation
    // field then payload, 2 adaptation field only.
    const uint32_t afc = (packet[3] >> 4) & 3;
    const uint8_t* payload = nullptr;
    uint32_t payloadLen = 0;
    if (afc == 1) {
        payload = packet + 4;
        payloadLen = kPacketSize - 4;
    } else if (afc == 3 && packet[4] + 1u <= 183) {
        payload = packet + 5 + packet[4];
        payloadLen = kPacketSize - 5 - packet[4];
    }
    if (payloadLen == 0) return ERR_SUCCESS;

    const bool unitStart = (packet[1] & 0x40) != 0;
    if (!unitStart || CPESParser::ParsePESHeader(payload, payloadLen, m_newHeader) != ERR_SUCCESS)
        return m_started ? Append(payload, payloadLen) : ERR_SUCCESS;

    m_started = true;
    if (m_frameHeader.nPTS < m_newHeader.nPTS)
        m_rateFromPts = (900000 / (m_newHeader.nPTS - m_frameHeader.nPTS) + 5) / 10;

    const uint32_t headerLen = m_newHeader.nHeaderLen;
    const uint8_t* body = payloadLen > headerLen ? payload + headerLen : nullptr;
    const uint32_t bodyLen = payloadLen > headerLen ? payloadLen - headerLen : 0;

    bool newFrame = true;
    if (m_frameType == FRAME_TYPE_AUDIO) {
        if (m_frame.Size() != 0) EmitFrame();
    } else {
        newFrame = StartsNewVideoFrame(body, bodyLen);
        m_frameStart = newFrame;
        if (newFrame && m_frame.Size() != 0) EmitFrame();
    }
    const uint32_t result = Append(body, bodyLen);
    if (newFrame) m_frameHeader = m_newHeader;
    m_discontinuity = false;
    return result;
}

void CTsChnStream::FillCommon(FrameInfo& frame) {
    frame.nStreamType = STREAM_TYPE_TS;
    frame.nFrameType = m_frameType;
    frame.nEncodeType = m_encodeType;
    frame.pFrameBody = m_frame.Data();
    frame.nFrameBodyLen = m_frame.Size();
    frame.pFrameData = m_frame.Data();
    frame.nFrameDataLen = m_frame.Size();
    frame.nTimeStamp = m_frameHeader.nPTS / 90;
    frame.nProgramNumber = static_cast<uint16_t>(m_programNumber);
    frame.struTime = m_time;
}

void CTsChnStream::EmitAudio() {
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nChannels = 1;
    frame.nBitsPerSample = 16;
    frame.nSamplesPerSec = 16000;
    frame.nBitsPerSec = 16000;
    if (m_encodeType == ENC_AUDIO_G711A || m_encodeType == ENC_AUDIO_G711U) {
        frame.nSamplesPerSec = 8000;
    } else if (m_encodeType == ENC_AUDIO_AAC && m_frame.Size() >= 4) {
        // ADTS fixed header (ISO/IEC 14496-3 1.A.2.2.1).
        const uint8_t* adts = m_frame.Data();
        frame.nChannels = ((adts[2] & 1) << 2) | (adts[3] >> 6);
        const uint32_t index = (adts[2] >> 2) & 15;
        if (index < 12) frame.nSamplesPerSec = kAacSampleRates[index];
    }
    frame.nFrameSeq = m_audioSeq++;
    Deliver(frame);
}

void CTsChnStream::ApplyRateDefaults(FrameInfo& frame) {
    if (m_encodeType != ENC_VIDEO_MPEG2 && m_rateFromPts >= 1 && frame.nFrameRate < 1)
        frame.nFrameRate = static_cast<int32_t>(m_rateFromPts);
    if (frame.nFrameRate == 0) frame.nFrameRate = 25;
}

void CTsChnStream::DeliverVideo(FrameInfo& frame) {
    frame.nFrameSeq = m_videoSeq++;
    Complete(frame);
    frame.nCurChannel = static_cast<uint8_t>(m_channelIndex);
    Deliver(frame);
}

void CTsChnStream::Deliver(FrameInfo& frame) {
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    if (m_keepDelivered) {
        m_frame.Publish();
        return;
    }
    m_frame.Clear();
}

void CTsChnStream::EmitFrame() {
    if (m_frameType == FRAME_TYPE_AUDIO) {
        EmitAudio();
        return;
    }
    if (!m_parser) {
        DropBuffer();
        return;
    }
    if (!m_parser->HasPicture(m_frame.Data(), m_frame.Size())) return;
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
    m_structure |= frame.nPicStructure;
    ApplyRateDefaults(frame);
    if (m_structure != 0 && m_structure != PIC_FRAME) {
        // One field so far: the second field joins it, unless the new PES begins with
        // parameter sets, in which case the lone field goes out marked (or is dropped while
        // no I frame has been seen).
        if (!m_parameterSet) return;
        m_structure = 0;
        if (!m_iFrameSeen) {
            m_frame.Clear();
            return;
        }
        frame.nDeinterlace = 2;
        frame.nValid = kValidSingleField;
        DeliverVideo(frame);
        return;
    }
    m_structure = 0;
    frame.nDeinterlace = 2;
    frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
    frame.nEncodeType = m_parser->GetEncodeType();
    if (frame.nFrameSubType == SUB_TYPE_I) m_iFrameSeen = true;
    if (!m_iFrameSeen) {
        m_frame.Clear();
        return;
    }
    DeliverVideo(frame);
}

void CTsChnStream::FlushChannel() {
    if (m_frame.Size() == 0) return;
    if (m_frameType == FRAME_TYPE_AUDIO) {
        EmitAudio();
        return;
    }
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    if (m_parser) {
        m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
        frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
        frame.nEncodeType = m_parser->GetEncodeType();
    }
    if (m_encodeType != ENC_VIDEO_MPEG2 && m_rateFromPts >= 1) frame.nFrameRate = static_cast<int32_t>(m_rateFromPts);
    if (frame.nFrameRate == 0) frame.nFrameRate = 25;
    frame.nDeinterlace = 2;
    m_structure = 0;
    DeliverVideo(frame);
}

}  // namespace StreamParser
}  // namespace Quolex
