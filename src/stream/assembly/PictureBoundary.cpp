/*
 * Looks at each start-code unit of a video elementary stream by its type byte and keeps one flag,
 * whether picture data has been seen since the last cut. Look reports a new picture only when a
 * unit that opens an access unit, or a slice or VOP that opens a picture, comes after picture
 * data. Units must be passed in stream order. Reset clears the flag when a frame has been cut
 * elsewhere, and an encode type that Handles rejects always gets kInside.
 */
#include "stream/assembly/PictureBoundary.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

namespace {

// The 00 00 01 prefix; the unit's type byte comes right after it.
constexpr uint32_t kPrefixLen = 3;
// H.264 nal_unit_type (ISO/IEC 14496-10 Table 7-1).
constexpr uint8_t kH264TypeMask = 0x1F;
// Types 1 and 5 carry slices; types 6 to 9 open an access unit.
constexpr uint8_t kH264Slice = 1, kH264Idr = 5, kH264Sei = 6, kH264Aud = 9;
constexpr uint8_t kH264PrefixFirst = 14, kH264PrefixLast = 18;
// A slice header whose first bit is 1: first_mb_in_slice ue(v) is 0.
constexpr uint8_t kFirstBitSet = 0x80;
// H.265 nal_unit_type (ISO/IEC 23008-2 Table 7-1), the six bits after the forbidden bit.
constexpr uint8_t kH265LastVcl = 31, kH265Vps = 32, kH265Aud = 35, kH265PrefixSei = 39;
// These reserved and unspecified ranges open an access unit, as do 32..35 and 39.
constexpr uint8_t kH265ReservedFirst = 41, kH265ReservedLast = 44;
constexpr uint8_t kH265UnspecFirst = 48, kH265UnspecLast = 55;
// The two-byte NAL header means the slice header's first byte, and so
// first_slice_segment_in_pic_flag, is the byte after both.
constexpr uint32_t kH265HeaderLen = 2;
// MPEG-2 (ISO/IEC 13818-2 Table 6-1) and MPEG-4 Part 2 (ISO/IEC 14496-2 Table 6-3) codes.
constexpr uint8_t kPicture = 0x00, kSliceFirst = 0x01, kSliceLast = 0xAF;
// kGov has the same value as kSequenceHeader; each is tested only under its own coding.
constexpr uint8_t kSequenceHeader = 0xB3, kGroup = 0xB8;
// Codes 00..2F are the video object and video object layer start codes.
constexpr uint8_t kVolLast = 0x2F, kVos = 0xB0, kVisualObject = 0xB5, kGov = 0xB3, kVop = 0xB6;

// True for SEI, SPS, PPS and AUD (6..9) and for types 14..18.
bool H264OpensAccessUnit(uint8_t type) {
    return (type >= kH264Sei && type <= kH264Aud) || (type >= kH264PrefixFirst && type <= kH264PrefixLast);
}

// True for VPS through AUD (32..35), prefix SEI, reserved 41..44 and unspecified 48..55.
bool H265OpensAccessUnit(uint8_t type) {
    return (type >= kH265Vps && type <= kH265Aud) || type == kH265PrefixSei ||
           (type >= kH265ReservedFirst && type <= kH265ReservedLast) ||
           (type >= kH265UnspecFirst && type <= kH265UnspecLast);
}

}  // namespace

bool CPictureBoundary::Handles(uint32_t encodeType) {
    return encodeType == ENC_VIDEO_H264 || encodeType == ENC_VIDEO_H265 || encodeType == ENC_VIDEO_MPEG2 ||
           encodeType == ENC_VIDEO_MPEG4;
}

CPictureBoundary::Unit CPictureBoundary::Look(uint32_t encodeType, const uint8_t* unit, uint32_t length) {
    ByteReader r(unit, length);
    uint8_t code = 0;
    // Fewer than four bytes means the type byte itself has not arrived yet.
    if (!r.Skip(kPrefixLen) || !r.ReadU8(code)) return Unit::kNeedMore;
    bool opens = false;  // opens an access unit whatever came before
    bool data = false;   // carries picture data
    bool first = false;  // picture data that opens a picture
    switch (encodeType) {
        case ENC_VIDEO_H264: {
            const uint8_t type = code & kH264TypeMask;
            if (type == kH264Slice || type == kH264Idr) {
                uint8_t next = 0;
                // first_mb_in_slice is ue(v), and a value of 0 is coded as a single 1 bit. So a
                // first byte of 0x80 or more opens a picture: 0x88 does, while 0x40
                // (first_mb_in_slice 1) does not.
                if (!r.PeekU8(0, next)) return Unit::kNeedMore;
                data = true;
                first = next >= kFirstBitSet;
            } else {
                opens = H264OpensAccessUnit(type);
            }
            break;
        }
        case ENC_VIDEO_H265: {
            // nal_unit_type is bits 6..1 of the first header byte; for example 0x40 >> 1 gives 32,
            // a VPS.
            const uint8_t type = static_cast<uint8_t>((code >> 1) & 0x3F);
            // Types 0..31 are VCL units, meaning slice segments.
            if (type <= kH265LastVcl) {
                uint8_t sliceHead = 0;
                if (!r.PeekU8(kH265HeaderLen - 1, sliceHead)) return Unit::kNeedMore;
                data = true;
                first = (sliceHead & kFirstBitSet) != 0;
            } else {
                opens = H265OpensAccessUnit(type);
            }
            break;
        }
        case ENC_VIDEO_MPEG2:
            // MPEG-2 slices carry data but never open a picture themselves, so a cut falls only on
            // a sequence, GOP or picture header.
            opens = code == kSequenceHeader || code == kGroup || code == kPicture;
            data = code >= kSliceFirst && code <= kSliceLast;
            break;
        case ENC_VIDEO_MPEG4:
            // A VOP both carries data and opens a picture, so each VOP after another cuts.
            opens = code <= kVolLast || code == kVos || code == kVisualObject || code == kGov || code == kVop;
            data = code == kVop;
            first = data;
            break;
        // Other codings leave the flag untouched.
        default: return Unit::kInside;
    }
    // A cut needs picture data before it. After slices, an SPS cuts and clears the flag. The PPS
    // and the first slice that follow then do not cut again, and that slice sets the flag for the
    // next picture.
    const bool cut = m_pictureData && (opens || first);
    if (cut) m_pictureData = false;
    // The flag is set after the cut test, so a data unit is itself counted into the picture it
    // opens.
    if (data) m_pictureData = true;
    return cut ? Unit::kNewPicture : Unit::kInside;
}

}  // namespace StreamParser
}  // namespace Quolex
