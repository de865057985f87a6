/*
 * Decides for each codec whether a PES payload begins a new picture, and whether a finished
 * picture is whole or a field waiting for its pair. StartsNewFrame dispatches on the encode type.
 * AddPicture keeps the OR of field structures in m_structure until a decision or Reset clears it.
 */
#include "stream/assembly/FramePairing.h"

#include "core/FrameInfo.h"
#include "es/NalUnit.h"

namespace Quolex {
namespace StreamParser {

namespace {

// nal_unit_type (ISO/IEC 14496-10 Table 7-1).
constexpr uint32_t kH264NalTypeMask = 0x1F;
constexpr uint32_t kH264NalSlice = 1;
constexpr uint32_t kH264NalIdrSlice = 5;
constexpr uint32_t kH264NalSei = 6;
constexpr uint32_t kH264NalSps = 7;
constexpr uint32_t kH264NalPps = 8;
constexpr uint32_t kH264NalAud = 9;
// A slice header starting with bit 1: first_mb_in_slice is ue(v) 0.
constexpr uint8_t kFirstMbZero = 0x80;

// SVAC picture start: a start code, forbidden bit clear and a picture NAL type.
bool IsSvacFrameStart(const uint8_t* data, uint32_t length) {
    // Only the start of the payload is checked: a three- or four-byte start code, then the header
    // byte.
    uint32_t header = 0;
    if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        header = data[3];
    else if (length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
        header = data[4];
    else
        return false;
    if (header & 0x80) return false;
    // Bits 2 to 5 of the header give the NAL type, and only the listed values start a picture; for
    // example, header 0x04 gives 1.
    switch ((header >> 2) & 15) {
        case 1: case 2: case 3: case 4: case 5: case 7: case 8: return true;
        default: return false;
    }
}

}  // namespace

H264PayloadStart ScanH264PayloadStart(const uint8_t* data, uint32_t length, bool withSeiAud) {
    H264PayloadStart result;
    // Returning true stops the scan, so the first deciding unit sets the result. A slice whose
    // next byte lies past length is passed over.
    ForEachStartCode(data, length, [&](size_t p) {
        const uint32_t type = data[p + 3] & kH264NalTypeMask;
        const bool seiOrAud = type == kH264NalSei || type == kH264NalAud;
        if (type == kH264NalSps || type == kH264NalPps || (withSeiAud && seiOrAud)) {
            result.bNewFrame = true;
            result.bParameterSet = true;
            return true;
        }
        if ((type == kH264NalSlice || type == kH264NalIdrSlice) && p + 4 < length && data[p + 4] >= kFirstMbZero) {
            result.bNewFrame = true;
            return true;
        }
        return false;
    });
    return result;
}

H264PayloadStart CFramePairing::StartsNewFrame(uint32_t encodeType, CESParser* parser, const uint8_t* data,
                                               uint32_t length) const {
    H264PayloadStart start;
    switch (encodeType) {
        case ENC_VIDEO_H264: return ScanH264PayloadStart(data, length, m_seiAudBeginFrame);
        case ENC_VIDEO_MPEG4:
        case ENC_VIDEO_H265:
        // Only H.264 reports parameter sets. These codecs need a parser, and without one they
        // never begin a picture.
        case ENC_VIDEO_MPEG2: start.bNewFrame = parser != nullptr && parser->IsFrameStart(data, length); break;
        case ENC_VIDEO_SVAC: start.bNewFrame = IsSvacFrameStart(data, length); break;
        default: break;
    }
    return start;
}

CFramePairing::Pairing CFramePairing::AddPicture(uint32_t picStructure, bool nextHasParameterSets) {
    m_structure |= picStructure;
    // Field structures gather by OR until they equal PIC_FRAME. A structure of 0 counts as whole.
    if (m_structure != 0 && m_structure != PIC_FRAME) {
        if (!nextHasParameterSets) return Pairing::kWaitForField;
        m_structure = 0;
        return Pairing::kLoneField;
    }
    m_structure = 0;
    return Pairing::kWhole;
}

}  // namespace StreamParser
}  // namespace Quolex
