/*
 * Supplies SVAC's rules to the NAL-unit cutting of CRawNalStream. The NAL type is bits 2..5 of the
 * first header byte; types 1..4 are slices and every other type is a frame boundary. Examine peeks
 * at sequence parameter sets and slices within kPeekBytes. A parsed SPS updates the width, height
 * and rate that FillPicture writes into later frames. A parsed slice yields its picture structure
 * and whether it is intra. At end of input FlushBytes supplies a four-byte start code after the
 * last unit.
 */
#include "stream/raw/RawSvacStream.h"

#include <algorithm>

#include "es/NalUnit.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint32_t kNalSps = 7;
constexpr uint32_t kDefaultFrameRate = 25;

// Example: first byte 0x1C gives (28 >> 2) & 15 = 7, an SPS.
uint32_t NalType(uint8_t first) { return (first >> 2) & 15u; }
bool IsSlice(uint32_t type) { return type >= 1 && type <= 4; }

}  // namespace

CRawNalStream::NalRole CRawSvacStream::Classify(const NalHead& head) const {
    return IsSlice(NalType(head.bytes[0])) ? NalRole::Slice : NalRole::Boundary;
}

bool CRawSvacStream::Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) {
    const uint32_t type = NalType(head.bytes[0]);
    if (type != kNalSps && !IsSlice(type)) return false;
    // Only the first 256 bytes of a longer unit are handed to the header parsers.
    const int32_t length = std::min(end - start, kPeekBytes);
    uint8_t scratch[kPeekBytes];
    const uint8_t* nal = PeekBytes(data, start, length, scratch);
    if (nal == nullptr) return false;
    if (type == kNalSps) {
        SvacSpsInfo sps;
        // A failed SPS parse keeps the previous width, height and rate.
        if (m_es.ParseSPS(nal, static_cast<uint32_t>(length), sps) == 0) {
            m_width = sps.nWidth;
            m_height = sps.nHeight;
            m_frameRate = sps.nFrameRate;
        }
        // An SPS yields no slice note; the caller gets false as for any non-slice unit.
        return false;
    }
    SvacSliceInfo slice;
    if (m_es.ParseSlice(nal, static_cast<uint32_t>(length), slice) != 0) return false;
    note.nStructure = slice.nPicStructure;
    note.nTypeBits = slice.nSubType == static_cast<int32_t>(SUB_TYPE_I) ? kHasIntra : kHasPredicted;
    return true;
}

void CRawSvacStream::FillPicture(FrameInfo& frame, uint32_t typeBits) {
    frame.nFrameSubType = SubTypeOfBits(typeBits);
    frame.nWidth = static_cast<int32_t>(m_width);
    frame.nHeight = static_cast<int32_t>(m_height);
    // Before any SPS has supplied a rate, or when it gave 0, frames report 25.
    frame.nFrameRate = static_cast<int32_t>(m_frameRate != 0 ? m_frameRate : kDefaultFrameRate);
}

uint32_t CRawSvacStream::FlushBytes(const uint8_t*& bytes) const {
    static const uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
    bytes = kStartCode;
    return sizeof(kStartCode);
}

}  // namespace StreamParser
}  // namespace Quolex
