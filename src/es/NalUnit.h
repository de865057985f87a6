// Pieces shared by the H.264 and H.265 parsers: start-code search in Annex B byte streams,
// preparation of a NAL unit's header bytes for bit reading, and the picture summary both
// parsers build per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FrameInfo.h"
#include "es/BitReader.h"

namespace Quolex {
namespace StreamParser {

// Header parsing looks at no more than this many bytes of a NAL unit.
constexpr uint32_t kNalCopySize = 256;

constexpr uint32_t kH264NalHeaderBytes = 1;
constexpr uint32_t kH265NalHeaderBytes = 2;

// Index of the first 00 00 01 lying wholly inside p[0, n), or n when there is none.
size_t FindStartCode(const uint8_t* p, size_t n);

// Calls visit(p) with the position p of every start code 00 00 01 whose next byte (the NAL
// header) lies inside data[0, length), in order, until visit returns true. Returns whether it
// did.
template <typename Visit>
bool ForEachStartCode(const uint8_t* data, size_t length, Visit&& visit) {
    if (data == nullptr) return false;
    for (size_t p = FindStartCode(data, length); length >= 4 && p < length - 3;
         p += 3 + FindStartCode(data + p + 3, length - p - 3)) {
        if (visit(p)) return true;
    }
    return false;
}

// Copies the RBSP of the NAL unit at nal into out, ready for a BitReader: at most the first
// kNalCopySize bytes of the unit are looked at; the first start code (with any zeros before
// it) and the headerBytes NAL header bytes after it are dropped, and every emulation-prevention
// byte (the 03 of 00 00 03) is removed. A unit without a start code is copied from its first
// byte. Returns the number of bytes written to out (0 for null data). Never allocates.
uint32_t PrepareNalPayload(const uint8_t* nal, uint32_t length, uint32_t headerBytes,
                           uint8_t (&out)[kNalCopySize]);

// Skips the fields H.264 and H.265 VUI parameters begin with alike (aspect ratio, overscan,
// video signal type with colour description, chroma location), up to where the two differ.
inline void SkipCommonVuiHead(BitReader& reader) {
    if (reader.Read1() && reader.Read(8) == 255) reader.Skip(32);  // aspect_ratio_idc: Extended_SAR
    if (reader.Read1()) reader.Skip(1);                            // overscan_appropriate_flag
    if (reader.Read1()) {                                          // video_signal_type_present_flag
        reader.Skip(4);
        if (reader.Read1()) reader.Skip(24);                       // colour description
    }
    if (reader.Read1()) {                                          // chroma_loc_info_present_flag
        reader.ReadUE();
        reader.ReadUE();
    }
}

// What one frame (or the last key frame) says about its picture. Sub-type 0 I, 1 P, 2 B,
// -1 unknown; structure bit 0 = top field or frame seen, bit 1 = bottom field or frame seen.
struct PictureSummary {
    int32_t nSubType = 0;
    int32_t nFrameRate = 0;
    int32_t nStatedFrameRate = 0;  // rounded, from the stream's own timing; 0 without it
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    uint32_t nStructure = 0;
};

// Sub-type, size, rate and structure into the frame record; the other fields are untouched.
inline void FillPictureFields(FrameInfo& frame, int32_t subType, const PictureSummary& picture,
                              uint32_t structure) {
    frame.nFrameSubType = static_cast<uint32_t>(subType);
    frame.nFrameRate = picture.nFrameRate;
    frame.nWidth = picture.nWidth;
    frame.nHeight = picture.nHeight;
    frame.nPicStructure = structure;
}

}  // namespace StreamParser
}  // namespace Quolex
