// Cuts elementary-stream video carried in PES payloads into whole frames. A picture may
// arrive in several payloads with nothing marking its end: a frame ends where the next
// payload begins a new picture, and a lone field waits for its second field (both rules of
// CFramePairing, shared with the transport-stream channels). Used by the program-stream and RTP parsers.
//
// With cutting inside payloads (program streams), MPEG-2, MPEG-4, H.264 and H.265 frames are
// cut wherever a picture begins (CPictureBoundary), also in the middle of a payload or at a
// start code split between two payloads, and each frame carries the PTS of the PES packet
// in which its picture began (ISO/IEC 13818-1 2.4.3.7: a PTS belongs to the first access
// unit that begins in its packet). Streams whose payloads are whole pictures give the same
// frames either way.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/IStreamAnalzyer.h"
#include "es/ESParser.h"
#include "stream/assembly/FramePairing.h"
#include "stream/assembly/PESParser.h"
#include "stream/assembly/PictureBoundary.h"

namespace Quolex {
namespace StreamParser {

class CESFrameAssembler {
public:
    // Encode types above this one have no parser and are framed by the PES marker byte.
    static constexpr uint32_t kMaxParsedEncodeType = 36;
    // A frame that grows past this size without an end is dropped (hostile or broken input).
    static constexpr uint32_t kMaxFrameSize = 0x500000;

    CESFrameAssembler();
    ~CESFrameAssembler();
    CESFrameAssembler(const CESFrameAssembler&) = delete;
    CESFrameAssembler& operator=(const CESFrameAssembler&) = delete;

    // Adds one payload; a finished frame is delivered to the sink first. 0, or 13 when the
    // buffer cannot grow, the payload pointer is null or no parser can be created for a
    // supported encode type (the payload is then lost, the buffered frame stays).
    uint32_t AddPayload(const PESPayload& payload);
    // Delivers the buffered frame, if any. 0.
    uint32_t Flush();
    // Announces the encode type of the following payloads; a change takes effect after the
    // next payload (the buffered frame is delivered with the old parser). Returns the current
    // parser's encode type, or 0 without a parser.
    uint32_t SetEncodeType(uint32_t encodeType);
    void SetSink(IFrameCallBack* sink) { m_sink = sink; }
    void SetCutInsidePayloads(bool on) { m_cutInside = on; }
    // The PTS of the next payload given to AddPayload.
    void SetPayloadPts(bool hasPts, uint64_t pts) {
        m_payloadHasPts = hasPts;
        m_payloadPts = pts;
    }
    // While the sink handles a frame cut inside payloads: the PTS of the packet its picture
    // began in, false when that packet had none or gave it to an earlier picture.
    bool EmittedPts(uint64_t& pts) const {
        pts = m_emittedPts;
        return m_emittedHasPts;
    }
    // Whether frames of the current coding are cut inside payloads.
    bool CutsInside() const;

    uint32_t GetEncodeType() const { return m_encodeType; }
    // Payload bytes taken into frames so far (dropped ones included), and, while the sink
    // handles a frame, where in that count its body begins.
    uint64_t AppendedBytes() const { return m_appended; }
    uint64_t EmittedStart() const { return m_emittedStart; }
    // The rate the codec's own timing states (CESParser::GetStatedFrameRate), 0 without a
    // parser or a stated rate.
    int32_t GetStatedFrameRate() const { return m_parser ? m_parser->GetStatedFrameRate() : 0; }

private:
    bool IsNewFrame(const PESPayload& payload, bool& parameterSet);
    uint32_t Append(const uint8_t* data, uint32_t length);
    // Delivers the first length bytes of the buffer as the frame; the rest stays buffered.
    void Emit(FrameInfo& frame, uint32_t length);
    void Emit(FrameInfo& frame) { Emit(frame, m_frame.Size()); }
    void PrepareFrame(FrameInfo& frame, bool parse, uint32_t length);
    void PrepareFrame(FrameInfo& frame, bool parse) { PrepareFrame(frame, parse, m_frame.Size()); }
    // Cutting inside payloads: appends the payload, then cuts every picture that begins in it.
    uint32_t AppendAndCut(const PESPayload& payload);
    void CutPictures();
    // A picture begins at unit (the rest of the buffer from it), cut at cut: false while the
    // picture before is a field waiting for its pair.
    bool CutAt(uint32_t cut, const uint8_t* unit, uint32_t length);
    uint32_t Tail(const PESPayload& payload, uint32_t result);

    std::unique_ptr<CESParser> m_parser;
    uint32_t m_encodeType = 0;
    IFrameCallBack* m_sink = nullptr;
    CDataBuffer m_frame;
    CFramePairing m_pairing{false};
    bool m_pictureSeen = false;
    bool m_typeChanged = false;
    uint32_t m_newEncodeType = 0;

    bool m_cutInside = false;
    CPictureBoundary m_boundary;
    uint32_t m_cutScan = 0;          // buffer position from which units are still to be looked at
    uint32_t m_payloadAt = 0;        // buffer position where the last payload began
    bool m_unaligned = false;        // a payload began elsewhere than at a start code
    CDataBuffer m_rest;              // scratch: the bytes after a cut
    bool m_payloadHasPts = false;
    uint64_t m_payloadPts = 0;
    bool m_frameHasPts = false;      // the buffered picture's own PTS
    uint64_t m_framePts = 0;
    bool m_pendingHasPts = false;    // a PTS for the first picture beginning at or after m_pendingAt
    uint64_t m_pendingPts = 0;
    uint32_t m_pendingAt = 0;
    bool m_emittedHasPts = false;
    uint64_t m_emittedPts = 0;
    uint64_t m_appended = 0;
    uint64_t m_emittedStart = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
