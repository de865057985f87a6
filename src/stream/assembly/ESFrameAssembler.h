// Cuts elementary-stream video carried in PES payloads into whole frames. A picture may
// arrive in several payloads with nothing marking its end: a frame ends where the next
// payload begins a new picture, and a lone field waits for its second field (both rules of
// CFramePairing, shared with the transport-stream channels). Used by the program-stream and RTP parsers.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/IStreamAnalzyer.h"
#include "es/ESParser.h"
#include "stream/assembly/FramePairing.h"
#include "stream/assembly/PESParser.h"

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

    uint32_t GetEncodeType() const { return m_encodeType; }
    // The rate the codec's own timing states (CESParser::GetStatedFrameRate), 0 without a
    // parser or a stated rate.
    int32_t GetStatedFrameRate() const { return m_parser ? m_parser->GetStatedFrameRate() : 0; }

private:
    bool IsNewFrame(const PESPayload& payload, bool& parameterSet);
    uint32_t Append(const uint8_t* data, uint32_t length);
    void Emit(FrameInfo& frame);
    void PrepareFrame(FrameInfo& frame, bool parse);
    uint32_t Tail(const PESPayload& payload, uint32_t result);

    std::unique_ptr<CESParser> m_parser;
    uint32_t m_encodeType = 0;
    IFrameCallBack* m_sink = nullptr;
    CDataBuffer m_frame;
    CFramePairing m_pairing{false};
    bool m_pictureSeen = false;
    bool m_typeChanged = false;
    uint32_t m_newEncodeType = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
