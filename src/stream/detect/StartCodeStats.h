// Statistics of MPEG start codes that judge whether undetected data is a bare elementary
// video stream, and of which codec. Internal to CFileTypeDetector.
#pragma once

#include <cstdint>

#include "core/LogicData.h"

namespace Quolex {
namespace StreamParser {

// Running statistics over the start-code bytes (the byte after each 00 00 01 that no
// signature claimed). Every elementary-stream rule is a left fold over that byte sequence, so
// the fold is kept instead of the sequence: memory stays constant however long the data
// stays undecided, and a pass costs only its own start codes.
struct StartCodeStats {
    // MPEG-2 video (ISO/IEC 13818-2 start codes)
    uint8_t mpeg2Prev = 0;
    bool mpeg2Seq = false;
    uint64_t mpeg2SeqCount = 0, mpeg2Pictures = 0, mpeg2Bad = 0, mpeg2Good = 0, mpeg2Wrong = 0;
    // H.264 (nal_unit_type = byte & 31)
    uint8_t h264Prev = 0;
    bool h264ParamSet = false;
    uint64_t h264Count = 0;
    // H.265 (nal_unit_type = (byte & 0x7E) >> 1)
    bool h265Vps = false, h265Sps = false, h265Pps = false;
    uint64_t h265Count = 0;
    // SVAC (unit type = (byte >> 2) & 15)
    uint8_t svacPrev = 0;
    bool svacParamSet = false;
    uint64_t svacCount = 0;

    void Add(uint8_t code);
    // 25, 22, 23, 26 (in this order of preference) or 0.
    uint32_t Judge() const;
};

// MPEG-4 Part 2 (ISO/IEC 14496-2) start-code statistics over the windows of one pass.
struct Mpeg4VisualStats {
    uint64_t vop = 0, visualObject = 0, videoObject = 0, layer = 0, other = 0, invalid = 0;

    void Add(uint32_t w) {
        if (w >= 0x200 || w < 2) return;
        if (w == 0x1B6) ++vop;
        else if (w == 0x1B5) ++visualObject;
        else if (w >= 0x100 && w <= 0x11F) ++videoObject;
        else if (w >= 0x120 && w <= 0x12F) ++layer;
        else if (w == 0x1B7 || w == 0x1B8) ++other;
        else if (!(w >= 0x1B0 && w <= 0x1B6) && !(w >= 0x1BA && w <= 0x1C3)) ++invalid;
    }
    // 21 or 0.
    uint32_t Judge() const;
};

// Mpeg4VisualStats over every window of the probe input: 21 or 0.
uint32_t JudgeMpeg4Visual(CLogicData& data);

}  // namespace StreamParser
}  // namespace Quolex
