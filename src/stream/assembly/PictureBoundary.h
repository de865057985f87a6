// Where a new picture begins inside elementary-stream video, unit by unit: for payloads that
// are not aligned with pictures (ffmpeg's program streams cut PES packets every 2 KiB), so
// that a picture is found wherever its first unit lies. One object follows one stream; the
// units are shown to it in order.
//
// A picture begins at the first unit that opens a new access unit after the previous one's
// picture data: H.264 an AUD, SPS, PPS, SEI or NAL types 14..18, or a slice with
// first_mb_in_slice 0 (ISO/IEC 14496-10 7.4.1.2.3); H.265 a VPS, SPS, PPS, AUD, prefix SEI
// or NAL types 41..44 and 48..55, or a slice with first_slice_segment_in_pic_flag
// (ISO/IEC 23008-2 7.4.2.4.4); MPEG-2 a sequence header, GOP header or picture start code;
// MPEG-4 Part 2 a VOS, visual object, VO, VOL, GOV or VOP start code.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

class CPictureBoundary {
public:
    enum class Unit {
        kNeedMore,   // the unit's header bytes have not all arrived
        kInside,     // the unit belongs to the current picture
        kNewPicture  // a new picture begins with this unit
    };

    // Codings with a rule: MPEG-2, MPEG-4, H.264, H.265.
    static bool Handles(uint32_t encodeType);

    // The current picture has no picture data yet (a frame was cut before its first unit).
    void Reset() { m_pictureData = false; }
    // The unit whose start-code prefix 00 00 01 opens unit (length bytes from there on).
    Unit Look(uint32_t encodeType, const uint8_t* unit, uint32_t length);

private:
    bool m_pictureData = false;  // picture data (slice, VOP) seen since the last cut
};

}  // namespace StreamParser
}  // namespace Quolex
