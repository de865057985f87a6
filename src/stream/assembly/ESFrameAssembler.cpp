/*
 * Collects PES payload bytes into one buffer and hands finished video frames to the sink.
 * AddPayload picks one of three paths. Encode types above kMaxParsedEncodeType are framed by the
 * PES marker byte in Tail. Cutting inside payloads runs AppendAndCut, CutPictures and CutAt.
 * Otherwise the whole buffered frame goes out when the next payload starts a new picture. Emit
 * delivers a prefix of the buffer and shifts the stored positions (m_cutScan, m_payloadAt,
 * m_pendingAt) by the cut length. Tail runs after every payload and applies a type change
 * announced by SetEncodeType.
 */
#include "stream/assembly/ESFrameAssembler.h"

#include "es/ESParserFactory.h"
#include "es/StartCodeScan.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kFrameReserve = 16384;
constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerContinues = 0x02;
constexpr uint8_t kMarkerMoreFollows = 0x01;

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
    // The 64-bit sum cannot wrap. On overflow every position and PTS tied to the dropped bytes is
    // reset, and the incoming payload starts an empty buffer.
    if (uint64_t{m_frame.Size()} + length > kMaxFrameSize) {
        SP_LOG_WARN("ES frame passes %u bytes without an end, dropped\n", kMaxFrameSize);
        m_frame.Clear();
        m_pictureSeen = false;
        m_pairing.Reset();
        m_boundary.Reset();
        m_cutScan = 0;
        m_frameHasPts = m_pendingHasPts = false;
    }
    if (m_frame.Append(data, length, false) != ERR_SUCCESS) return ERR_NO_MEMORY;
    m_appended += length;
    return ERR_SUCCESS;
}

bool CESFrameAssembler::IsNewFrame(const PESPayload& payload, bool& parameterSet) {
    const H264PayloadStart start =
        m_pairing.StartsNewFrame(m_encodeType, m_parser.get(), payload.pPayload, payload.nPayloadLen);
    parameterSet = start.bParameterSet;
    return start.bNewFrame || m_typeChanged;
}

void CESFrameAssembler::PrepareFrame(FrameInfo& frame, bool parse, uint32_t length) {
    ClearFrame(frame);
    frame.nEncodeType = m_encodeType;
    if (parse && m_parser) {
        m_parser->ParseFrameInfo(m_frame.Data(), length, frame);
        frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), length));
    }
}

void CESFrameAssembler::Emit(FrameInfo& frame, uint32_t length) {
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nDeinterlace = 2;
    frame.nStreamType = STREAM_TYPE_RAW;
    frame.pFrameBody = m_frame.Data();
    frame.nFrameBodyLen = length;
    frame.pFrameData = m_frame.Data();
    frame.nFrameDataLen = length;
    m_emittedHasPts = m_frameHasPts;
    m_emittedPts = m_framePts;
    // The delivered bytes are the buffer's head, so their start is the count minus the buffer
    // size: 5000 appended with 1200 buffered gives 3800.
    m_emittedStart = m_appended - m_frame.Size();
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    m_pictureSeen = false;
    m_pairing.Reset();
    m_frameHasPts = false;
    if (length >= m_frame.Size()) {
        m_frame.Clear();
        m_cutScan = 0;
        m_pendingHasPts = false;
        return;
    }
    // The bytes after the cut begin the next frame.
    m_rest.Clear();
    if (m_rest.Append(m_frame.Data() + length, m_frame.Size() - length, false) != ERR_SUCCESS) {
        m_frame.Clear();
        m_cutScan = 0;
        m_pendingHasPts = false;
        return;
    }
    m_frame.Swap(m_rest);
    // Positions move back by the cut and clamp at 0: with a cut at 600, m_cutScan 700 becomes 100,
    // and a payload that began at 500 now counts as beginning at 0.
    m_cutScan = m_cutScan > length ? m_cutScan - length : 0;
    if (m_pendingHasPts) m_pendingAt = m_pendingAt > length ? m_pendingAt - length : 0;
    m_payloadAt = m_payloadAt > length ? m_payloadAt - length : 0;
}

bool CESFrameAssembler::CutsInside() const {
    // A pending type change turns cutting off for that payload. It then takes the whole-payload
    // path, where IsNewFrame delivers the buffered frame first.
    return m_cutInside && m_parser && !m_typeChanged && CPictureBoundary::Handles(m_encodeType);
}

uint32_t CESFrameAssembler::AppendAndCut(const PESPayload& payload) {
    const uint32_t at = m_frame.Size();
    uint32_t lead = 0;
    while (lead < payload.nPayloadLen && lead < kStartCodePrefixSize && payload.pPayload[lead] == 0) ++lead;
    if (lead < 2 || lead >= payload.nPayloadLen || payload.pPayload[lead] != 1) m_unaligned = true;
    // A payload landing in an empty buffer gives its PTS to the picture it begins. A later one
    // waits at the payload's position for the first picture cut at or after it, replacing an
    // earlier PTS not yet taken.
    if (at == 0) {
        m_frameHasPts = m_payloadHasPts;
        m_framePts = m_payloadPts;
    } else if (m_payloadHasPts) {
        m_pendingHasPts = true;
        m_pendingPts = m_payloadPts;
        m_pendingAt = at;
    }
    const uint32_t result = Append(payload.pPayload, payload.nPayloadLen);
    m_payloadAt = at <= m_frame.Size() ? at : 0;
    if (result == ERR_SUCCESS) CutPictures();
    return result;
}

void CESFrameAssembler::CutPictures() {
    for (;;) {
        // Data and size are read again on each pass because CutAt may deliver a frame and move the
        // rest of the buffer.
        const uint8_t* data = m_frame.Data();
        const uint32_t size = m_frame.Size();
        const uint32_t unit = FindStartCode(data, size, m_cutScan);
        if (unit >= size) {
            // A prefix whose code byte has not arrived is looked at again with the next payload.
            if (size > kStartCodePrefixSize && size - kStartCodePrefixSize > m_cutScan)
                m_cutScan = size - kStartCodePrefixSize;
            return;
        }
        const CPictureBoundary::Unit kind = m_boundary.Look(m_encodeType, data + unit, size - unit);
        // Look cannot decide from the bytes so far, so m_cutScan stays on this start code and the
        // next payload looks at it again.
        if (kind == CPictureBoundary::Unit::kNeedMore) {
            m_cutScan = unit;
            return;
        }
        // Moving past the prefix keeps this start code from being looked at twice. Other units
        // stay in the current frame, and a picture at 0 is the buffer's own first one.
        m_cutScan = unit + kStartCodePrefixSize;
        if (kind != CPictureBoundary::Unit::kNewPicture || unit == 0) continue;
        // The zero_byte of an H.264/H.265 four-byte start code belongs to the unit, except
        // where a payload begins at the start code itself in a stream whose payloads have all
        // begun with a start code: there the zero ends the payload before (aligned payloads
        // stay whole). MPEG-2 and MPEG-4 zeros before a start code are stuffing of the picture
        // before.
        const bool nal = m_encodeType == ENC_VIDEO_H264 || m_encodeType == ENC_VIDEO_H265;
        const bool keepZeroBefore = !nal || (unit == m_payloadAt && !m_unaligned);
        // Example: the three-byte prefix of a four-byte start code is at 100 and a zero is at 99.
        // H.264 cuts at 99, unless the last payload began at 100 in an aligned stream. MPEG-2 cuts
        // at 100.
        const uint32_t cut = data[unit - 1] == 0 && !keepZeroBefore ? unit - 1 : unit;
        if (cut == 0) continue;
        CutAt(cut, data + unit, size - unit);
    }
}

bool CESFrameAssembler::CutAt(uint32_t cut, const uint8_t* unit, uint32_t length) {
    // Without a picture before the cut nothing is delivered. m_cutScan has already moved on, so
    // this start code joins the buffered frame.
    if (!m_parser || !m_parser->HasPicture(m_frame.Data(), cut)) return false;
    const H264PayloadStart next = m_pairing.StartsNewFrame(m_encodeType, m_parser.get(), unit, length);
    FrameInfo frame;
    PrepareFrame(frame, true, cut);
    switch (m_pairing.AddPicture(frame.nPicStructure, next.bParameterSet)) {
        // The first field stays buffered with its structure kept in m_pairing. The cut then comes
        // at the next picture start, with both fields in front of it.
        case CFramePairing::Pairing::kWaitForField: return false;
        case CFramePairing::Pairing::kLoneField: frame.nValid = kValidSingleField; break;
        case CFramePairing::Pairing::kWhole: break;
    }
    // The new picture takes the PTS of the packet it began in, when no earlier one took it.
    const bool takesPending = m_pendingHasPts && cut >= m_pendingAt;
    const uint64_t pending = m_pendingPts;
    if (takesPending) m_pendingHasPts = false;
    Emit(frame, cut);
    m_frameHasPts = takesPending;
    m_framePts = takesPending ? pending : 0;
    return true;
}

uint32_t CESFrameAssembler::AddPayload(const PESPayload& payload) {
    // Each payload retries creating a missing parser. CutsInside needs the parser, so a failed
    // creation only appends and reports ERR_NO_MEMORY.
    if (!m_parser && m_encodeType >= 1 && m_encodeType <= kMaxParsedEncodeType) {
        if (HasESParser(m_encodeType)) m_parser = CreateESParser(m_encodeType);
        if (payload.pPayload == nullptr) return ERR_NO_MEMORY;
        uint32_t result = CutsInside() ? AppendAndCut(payload) : Append(payload.pPayload, payload.nPayloadLen);
        if (!m_parser) result = ERR_NO_MEMORY;
        return Tail(payload, result);
    }
    if (m_encodeType > kMaxParsedEncodeType) return Tail(payload, ERR_SUCCESS);
    if (payload.pPayload != nullptr && CutsInside()) return Tail(payload, AppendAndCut(payload));
    // Checked on the bytes before this payload and kept until Emit clears it.
    if (!m_pictureSeen && m_parser) m_pictureSeen = m_parser->HasPicture(m_frame.Data(), m_frame.Size());
    if (payload.pPayload == nullptr) return ERR_NO_MEMORY;

    bool parameterSet = false;
    const bool newFrame = IsNewFrame(payload, parameterSet);
    // A frame goes out only when the buffer holds a picture and this payload starts a new one.
    // Encode type 0 never gets a parser, so it only buffers.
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
    m_boundary.Reset();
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
        // A present marker with more-follows clear ends the frame after this payload. An empty
        // buffer delivers nothing.
        if ((payload.nMarker & kMarkerPresent) && !(payload.nMarker & kMarkerMoreFollows) && m_frame.Size() != 0) {
            FrameInfo frame;
            PrepareFrame(frame, false);
            Emit(frame);
        }
    }
    // The switch comes after the payload was handled with the old parser. Buffered bytes are kept,
    // and a type without a parser leaves m_parser empty.
    if (m_typeChanged) {
        m_typeChanged = false;
        m_encodeType = m_newEncodeType;
        m_parser = HasESParser(m_encodeType) ? CreateESParser(m_encodeType) : nullptr;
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
