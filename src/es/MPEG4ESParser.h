// MPEG-4 Part 2 (ISO/IEC 14496-2) visual header parser: picture size and frame rate from the
// video object layer, sub-type from the VOP header.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

class BitReader;

class CMPEG4ESParser : public CESParser {
public:
    // Walks the start codes of one frame. 0 when a rectangular VOL gave nWidth, nHeight and
    // nFrameRate (fixed VOP rate, else 25 when the record had none); -1 when the walk
    // reached a VOP first (nFrameSubType is then set from it), met a non-video visual object,
    // a non-rectangular shape or a VOL cut short, or ran out of data. nFrameRate is set by
    // any VOL reached, also when its shape fails.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // vop_coding_type of the first VOP: I 0, P 1, B 2, S(GMC) 1; -1 without a VOP.
    int32_t GetFrameSubType(const uint8_t* data, uint32_t length) override;
    uint32_t GetEncodeType() override { return ENC_VIDEO_MPEG4; }
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    // A VOP start code whose vop_coding_type is I, P or B.
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;
    // Fixed VOP rate of the last VOL reached by ParseFrameInfo, 0 without one.
    int32_t GetStatedFrameRate() const override { return m_statedFrameRate; }

    // Picture size from the first VOL, including the 14-bit size fields of studio-profile
    // streams; true when a size was found. Logs (level 2) the studio-profile mismatches.
    bool GetPicSize(const uint8_t* data, uint32_t length, PicSize& size);

    // Frame-rate shortcuts of device encoders that write a VOL of a known layout. vol holds
    // the bytes after a VOL start code (at least 11 are needed). Returns the rate, or 0 when
    // no layout matches; bRateFromVol is set only for the layout whose rate the stream
    // states authoritatively (callers then ignore a rate in later user data).
    static uint32_t GetVOLFrameRate(const uint8_t* vol, uint32_t length, bool& bRateFromVol);

private:
    enum class VolResult { Size, KeepScanning, Fail };
    // Ordinary VOL fields after video_object_type_indication (rectangular size, frame rate).
    // frameRate truncated (the record's rate), statedRate rounded (GetStatedFrameRate); both
    // left alone without a fixed VOP rate.
    static VolResult ReadVol(BitReader& reader, int32_t& width, int32_t& height, int32_t& frameRate,
                             int32_t& statedRate);
    // Studio-profile VOL fields after video_object_type_indication: only 10-bit rectangular
    // pictures with a valid chroma format give a size; the others are logged.
    static bool ReadStudioVol(BitReader& reader, PicSize& size);

    int32_t m_statedFrameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
