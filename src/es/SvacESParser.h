// SVAC video header parser. SVAC streams are NAL units behind 00 00 01 start codes with a
// one-byte NAL header: forbidden bit, reference flag, nal_unit_type in bits 5..2, and two
// flags in bits 1..0 (bit 0 set: a second header byte follows). Types 1 and 3 are
// non-IDR slices, 2 and 4 IDR slices, 7 the sequence parameter set. As in H.264, the
// payload carries emulation prevention bytes (00 00 03), which the header reads remove.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

// Output of CSvacESParser::ParseSPS, zeroed by it.
struct SvacSpsInfo {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nFrameRate;  // time_scale / num_units_in_tick, 0 when the SPS states none
};

// Output of CSvacESParser::ParseSlice, zeroed by it.
struct SvacSliceInfo {
    int32_t nSubType;         // 0 for IDR slices (types 2, 4), 1 for the others (1, 3)
    uint32_t nNalType;
    uint32_t nFirstMb;        // first_mb_in_slice
    uint32_t nSliceType;      // slice_type as coded
    uint32_t nPicStructure;   // always 3 (frame): the headers read here signal no fields
};

class CSvacESParser : public CESParser {
public:
    // Scans the NAL units of one frame: the first slice decides the sub-type (0 IDR, 1
    // other, -1 without a slice); an SPS before it gives the size and rate. A missing rate
    // falls back to the last one seen (or 25), a missing size to the last one seen. Returns 0.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // 0 when the first slice is an IDR slice, else 1.
    int32_t GetFrameSubType(const uint8_t* data, uint32_t length) override;
    uint32_t GetEncodeType() override { return ENC_VIDEO_SVAC; }
    // A NAL unit of type 1..4 (a slice) occurs.
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    // A NAL unit of type 1..9 occurs.
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;

    // Parses one SPS NAL unit (with or without its start code). 1920x1088 and 1280x736 are
    // reported as 1920x1080 and 1280x720. Returns 0, or -1 when the data holds no header byte.
    virtual int32_t ParseSPS(const uint8_t* nal, uint32_t length, SvacSpsInfo& info);
    // Parses the start of one slice NAL unit (with or without its start code). Returns 0, or
    // -1 when the data holds no header byte or is not a slice.
    virtual int32_t ParseSlice(const uint8_t* nal, uint32_t length, SvacSliceInfo& info);

private:
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nFrameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
