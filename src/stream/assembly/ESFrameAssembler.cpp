#include "stream/assembly/ESFrameAssembler.h"

#include "es/ESParserFactory.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kFrameReserve = 16384;
constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerContinues = 0x02;
constexpr uint8_t kMarkerMoreFollows = 0x01;

bool HasParser(uint32_t encodeType) {
    switch (encodeType) {
        case ENC_VIDEO_MPEG4:
        case ENC_VIDEO_H264:
        case ENC_VIDEO_MPEG2:
        case ENC_VIDEO_SVAC:
        case ENC_VIDEO_H265: return true;
        default: return false;
    }
}

}  // namespace

CESFrameAssembler::CESFrameAssembler() { m_frame.Reserve(kFrameReserve); }

CESFrameAssembler::~CESFrameAssembler() = default;

uint32_t CESFrameAssembler::SetEncodeType(uint32_t encodeType) {
    if (encodeType != m_encodeType) {
        m_newEncodeType = encodeType;
        m_typeChanged = true;
    }
    return m_parser ? m_parser->GetEncodeType() : 0;
}

uint32_t CESFrameAssembler::Append(const uint8_t* data, uint32_t length) {
    if (length == 0) return ERR_SUCCESS;
    if (uint64_t{m_frame.Size()} + length > kMaxFrameSize) {
        SP_LOG_WARN("ES frame passes %u bytes without an end, dropped\n", kMaxFrameSize);
        m_frame.Clear();
        m_pictureSeen = false;
        m_pairing.Reset();
    }
    return m_frame.Append(data, length, false) == ERR_SUCCESS ? ERR_SUCCESS : ERR_NO_MEMORY;
}

bool CESFrameAssembler::IsNewFrame(const PESPayload& payload, bool& parameterSet) {
    const H264PayloadStart start =
        m_pairing.StartsNewFrame(m_encodeType, m_parser.get(), payload.pPayload, payload.nPayloadLen);
    parameterSet = start.bParameterSet;
    return start.bNewFrame || m_typeChanged;
}

void CESFrameAssembler::PrepareFrame(FrameInfo& frame, bool parse) {
    ClearFrame(frame);
    frame.nEncodeType = m_encodeType;
    if (parse && m_parser) {
        m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
        frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
    }
}

void CESFrameAssembler::Emit(FrameInfo& frame) {
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nDeinterlace = 2;
    frame.nStreamType = STREAM_TYPE_RAW;
    frame.pFrameBody = m_frame.Data();
    frame.nFrameBodyLen = m_frame.Size();
    frame.pFrameData = m_frame.Data();
    frame.nFrameDataLen = m_frame.Size();
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    m_pictureSeen = false;
    m_frame.Clear();
    m_pairing.Reset();
}

uint32_t CESFrameAssembler::AddPayload(const PESPayload& payload) {
    if (!m_parser && m_encodeType >= 1 && m_encodeType <= kMaxParsedEncodeType) {
        if (HasParser(m_encodeType)) m_parser = CreateESParser(m_encodeType);
        if (payload.pPayload == nullptr) return ERR_NO_MEMORY;
        uint32_t result = Append(payload.pPayload, payload.nPayloadLen);
        if (!m_parser) result = ERR_NO_MEMORY;
        return Tail(payload, result);
    }
    if (m_encodeType > kMaxParsedEncodeType) return Tail(payload, ERR_SUCCESS);
    if (!m_pictureSeen && m_parser) m_pictureSeen = m_parser->HasPicture(m_frame.Data(), m_frame.Size());
    if (payload.pPayload == nullptr) return ERR_NO_MEMORY;

    bool parameterSet = false;
    const bool newFrame = IsNewFrame(payload, parameterSet);
    if (!m_pictureSeen || !newFrame || m_frame.Size() == 0)
        return Tail(payload, Append(payload.pPayload, payload.nPayloadLen));

    FrameInfo frame;
    PrepareFrame(frame, payload.nNoParse == 0);
    switch (m_pairing.AddPicture(frame.nPicStructure, parameterSet)) {
        case CFramePairing::Pairing::kWaitForField: return Tail(payload, Append(payload.pPayload, payload.nPayloadLen));
        case CFramePairing::Pairing::kLoneField: frame.nValid = kValidSingleField; break;
        case CFramePairing::Pairing::kWhole: break;
    }
    Emit(frame);
    return Tail(payload, Append(payload.pPayload, payload.nPayloadLen));
}

uint32_t CESFrameAssembler::Tail(const PESPayload& payload, uint32_t result) {
    if (m_encodeType > kMaxParsedEncodeType && payload.pPayload != nullptr) {
        // Codecs without a parser: the marker byte of the PES header frames them.
        if (payload.nMarker & kMarkerPresent) {
            if (!(payload.nMarker & kMarkerContinues)) {
                m_frame.Clear();
                m_pictureSeen = false;
            }
        }
        result = Append(payload.pPayload, payload.nPayloadLen);
        if ((payload.nMarker & kMarkerPresent) && !(payload.nMarker & kMarkerMoreFollows) && m_frame.Size() != 0) {
            FrameInfo frame;
            PrepareFrame(frame, false);
            Emit(frame);
        }
    }
    if (m_typeChanged) {
        m_typeChanged = false;
        m_encodeType = m_newEncodeType;
        m_parser = HasParser(m_encodeType) ? CreateESParser(m_encodeType) : nullptr;
    }
    return result;
}

uint32_t CESFrameAssembler::Flush() {
    if (m_frame.Size() == 0) return ERR_SUCCESS;
    FrameInfo frame;
    PrepareFrame(frame, true);
    if (m_parser) frame.nEncodeType = m_parser->GetEncodeType();
    Emit(frame);
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex
