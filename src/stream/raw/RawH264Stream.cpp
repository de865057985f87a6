/*
 * Supplies the H.264 rules to the NAL-unit framing of CRawNalStream. Classify sorts each unit by
 * nal_unit_type, and Synchronises names the units that may start delivery. Examine reads an SPS
 * for picture size and frame rate, or a slice for its structure, frame_num and type bits.
 * FillPicture copies these into the frame. The SPS values stay in members until the next SPS that
 * parses, so every frame takes the latest ones, and frames before any SPS get 0.
 */
#include "stream/raw/RawH264Stream.h"

#include <algorithm>

#include "es/NalUnit.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// nal_unit_type values (ISO/IEC 14496-10 Table 7-1).
constexpr uint32_t kNalSlice = 1;
constexpr uint32_t kNalIdrSlice = 5;
constexpr uint32_t kNalSei = 6;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalPps = 8;
constexpr uint32_t kNalAud = 9;

uint32_t NalType(const uint8_t header) { return header & 31u; }

// Sub-type bit of a slice_type (7.4.3: values 5..9 repeat 0..4 for all slices of the picture).
uint32_t SliceTypeBits(uint32_t sliceType) {
    switch (sliceType) {
        case 2: case 4: case 7: case 9: return 1;  // I, SI
        case 1: case 6: return 2;                  // B
        default: return 4;                          // P, SP
    }
}

}  // namespace

CRawNalStream::NalRole CRawH264Stream::Classify(const NalHead& head) const {
    const uint32_t type = NalType(head.bytes[0]);
    // Types 2..4, 10..13 and 19 fall through to Other.
    if (type == 0 || (type >= 14 && type <= 18) || type >= 20) return NalRole::Skip;
    if (type == kNalSlice || type == kNalIdrSlice) return NalRole::Slice;
    if (type == kNalSei || type == kNalSps || type == kNalPps || type == kNalAud) return NalRole::Boundary;
    return NalRole::Other;
}

bool CRawH264Stream::Synchronises(const NalHead& head) const {
    const uint32_t type = NalType(head.bytes[0]);
    return type == kNalSps || type == kNalIdrSlice;
}

bool CRawH264Stream::Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) {
    const uint32_t type = NalType(head.bytes[0]);
    // Header parsing reads no more than kNalCopySize bytes of a unit.
    static_assert(kNalCopySize == static_cast<uint32_t>(kPeekBytes), "a unit's header fits the peek");
    // Only the first kPeekBytes of a unit are looked at, which the assertion ties to what the
    // header parsers read.
    const int32_t length = std::min(end - start, kPeekBytes);
    if (type == kNalSps) {
        uint8_t scratch[kPeekBytes];
        const uint8_t* sps = PeekBytes(data, start, length, scratch);
        if (sps == nullptr) {
            SP_LOG_ERROR("pSPS is NULL, Something is wrong!\n");
            return false;
        }
        H264SpsInfo info;
        // A failed SPS parse keeps the previous size and rate. An SPS always returns false because
        // it is not a slice.
        if (m_es.ParseSPS(sps, static_cast<uint32_t>(length), info) == 0) {
            m_width = info.nWidth;
            m_height = info.nHeight;
            m_frameRate = info.nFrameRate;
        }
        return false;
    }
    if (type != kNalSlice && type != kNalIdrSlice) return false;
    uint8_t scratch[kPeekBytes];
    const uint8_t* slice = PeekBytes(data, start, length, scratch);
    if (slice == nullptr) {
        SP_LOG_ERROR("pSlice is NULL, Something is wrong!\n");
        return false;
    }
    H264SliceInfo info;
    m_es.ParseSlice(slice, static_cast<uint32_t>(length), info);
    note.nStructure = info.nStructure;
    note.nFrameNum = info.nFrameNum;
    // The type bits feed SubTypeOfBits through FillPicture.
    note.nTypeBits = SliceTypeBits(info.nSliceType);
    return true;
}

void CRawH264Stream::FillPicture(FrameInfo& frame, uint32_t typeBits) {
    frame.nFrameSubType = SubTypeOfBits(typeBits);
    frame.nWidth = m_width;
    frame.nHeight = m_height;
    frame.nFrameRate = m_frameRate;
}

uint32_t CRawH264Stream::FlushBytes(const uint8_t*& bytes) const {
    static const uint8_t kSpsStart[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x4D};
    bytes = kSpsStart;
    // The bytes live in static storage, so the pointer stays valid after the call.
    return sizeof(kSpsStart);
}

}  // namespace StreamParser
}  // namespace Quolex
