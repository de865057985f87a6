#include "stream/raw/RawH265Stream.h"

namespace Quolex {
namespace StreamParser {
namespace {

uint32_t NalType(const uint8_t first) { return (first >> 1) & 63u; }

// Coded slice segments (ISO/IEC 23008-2 Table 7-1): the VCL types in use.
bool IsSlice(uint32_t type) { return type < 10 || (type >= 16 && type <= 21); }

// Units that, ahead of the first slice, begin an access unit (7.4.2.4.4): VPS, SPS, PPS,
// delimiter, prefix SEI and the reserved prefix types.
bool BeginsAccessUnit(uint32_t type) {
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

}  // namespace

CRawNalStream::NalRole CRawH265Stream::Classify(const NalHead& head) const {
    const uint32_t type = NalType(head.bytes[0]);
    if (IsSlice(type)) return NalRole::Slice;
    if (BeginsAccessUnit(type)) return NalRole::Boundary;
    return NalRole::Other;
}

bool CRawH265Stream::Examine(CLogicData&, int32_t, int32_t, const NalHead& head, SliceNote& note) {
    if (!IsSlice(NalType(head.bytes[0]))) return false;
    note.nStructure = PIC_FRAME;  // the frame's own parse gives the sub-type
    return true;
}

void CRawH265Stream::FillPicture(FrameInfo& frame, uint32_t) {
    m_es.ParseFrameInfo(frame.pFrameData, frame.nFrameDataLen, frame);
    Complete(frame);
}

uint32_t CRawH265Stream::FlushBytes(const uint8_t*& bytes) const {
    static const uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
    bytes = kStartCode;
    return sizeof(kStartCode);
}

}  // namespace StreamParser
}  // namespace Quolex
