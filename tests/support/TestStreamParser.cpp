/*
 * Implements the test frame format on CStreamParseBase: the base hands each window to
 * MatchStartCode, then ParseHeader builds the frame record from the bytes at framePos, and
 * CollectingSink copies what each delivered record points at. MakeTestFrame writes the same
 * seven-byte header the parser reads. Sequence numbers come from one counter per parser and are
 * taken back when a frame is not yet complete, so a frame parsed again after more data keeps its
 * number.
 */
#include "support/TestStreamParser.h"

#include <algorithm>


namespace Quolex {
namespace StreamParser {
namespace Testing {

std::vector<uint8_t> MakeTestFrame(const std::vector<uint8_t>& body, uint8_t check) {
    std::vector<uint8_t> frame(kTestHeaderSize + body.size());
    // The body length is written big-endian: a 300-byte body gives bytes 0x01 0x2C and a 307-byte
    // frame.
    const uint8_t header[kTestHeaderSize] = {0x00, 0x00, 0x01, 0xF0, check, static_cast<uint8_t>(body.size() >> 8),
                                             static_cast<uint8_t>(body.size() & 0xFF)};
    std::copy(header, header + kTestHeaderSize, frame.begin());
    std::copy(body.begin(), body.end(), frame.begin() + kTestHeaderSize);
    return frame;
}

CStreamParseBase::LeadBytes TestStreamParser::StartCodeLeadBytes() const {
    LeadBytes lead;
    switch (m_lead) {
        case LeadMode::None:
            break;
        case LeadMode::Pair:
            lead.hasSecond = true;
            lead.second = 0x00;
            // Pair falls through so that both lead bytes are 0x00, the first two bytes of the
            // start code.
            [[fallthrough]];
        case LeadMode::Byte:
            lead.count = 1;
            lead.bytes[0] = 0x00;
            break;
        // Of these three candidate lead bytes, only 0x00 can begin the start code.
        case LeadMode::Several:  // more lead bytes than needed: the base must still be exact
            lead.count = 3;
            lead.bytes[0] = 0xA5;
            lead.bytes[1] = 0x00;
            lead.bytes[2] = 0x47;
            break;
    }
    return lead;
}

bool TestStreamParser::MatchStartCode(uint32_t window) {
    if (window != kTestStartCode) return false;
    m_matchedStartCode = window;
    return true;
}

bool TestStreamParser::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame,
                                   ExtKXAVIFrameInfo& /*ext*/) {
    const uint8_t* header = data.GetPointer(framePos, kTestHeaderSize);
    // Fewer than seven bytes available: no sequence number has been taken yet.
    if (header == nullptr) return false;
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nStreamType = m_streamType;
    frame.nFrameSeq = m_sequence++;
    // A damaged header gets no data pointers and keeps its sequence number.
    if (header[4] != kTestHeaderCheck) {
        frame.nValid = kValidDamagedHeader;
        return true;
    }
    // Bytes 5 and 6, big-endian: 0x01 0x2C asks for 300 body bytes, 307 in all.
    const int32_t bodyLength = (header[5] << 8) | header[6];
    uint8_t* whole = data.GetPointer(framePos, kTestHeaderSize + bodyLength);
    if (whole == nullptr) {
        // Returns the sequence number, so the retry with more data delivers the same number.
        --m_sequence;
        return false;
    }
    frame.pFrameData = whole;
    frame.nFrameDataLen = static_cast<uint32_t>(kTestHeaderSize + bodyLength);
    frame.pFrameBody = whole + kTestHeaderSize;
    frame.nFrameBodyLen = static_cast<uint32_t>(bodyLength);
    return true;
}

uint32_t CollectingSink::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* /*ext*/) {
    SeenFrame seen;
    // A null data or body pointer leaves that copy empty.
    if (frame->pFrameData) seen.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
    if (frame->pFrameBody) seen.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
    seen.valid = frame->nValid;
    seen.sequence = frame->nFrameSeq;
    // Without a CLogicData both offsets stay 0.
    if (m_data) m_data->GetIndex(seen.bodyOffset, seen.frameOffset);
    frames.push_back(std::move(seen));
    return 0;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
