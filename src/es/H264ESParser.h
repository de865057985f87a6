// H.264 (ISO/IEC 14496-10) Annex B parser: frame sub-type, picture size, frame rate and
// field structure of a frame, and the quick queries a frame assembler needs.
#pragma once

#include <cstdint>

#include "es/BitReader.h"
#include "es/ESParser.h"
#include "es/NalUnit.h"

namespace Quolex {
namespace StreamParser {

// Summary of the access unit being scanned. Sub-type starts at I (0), so data without any
// slice reports I; bSliceSeen tells an I reached through a slice from that starting value.
struct H264AccessUnit {
    PictureSummary summary;
    bool bSliceSeen = false;
};

// What the picture-related part of a sequence parameter set gives.
struct H264SpsInfo {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nFrameRate = 0;
    int32_t nStatedFrameRate = 0;  // from VUI timing only (rounded), 0 without it
    int32_t nInterlaced = 0;  // 1 when frame_mbs_only_flag is 0
};

struct H264SliceInfo {
    int32_t nSubType = -1;  // 0 I, 1 P, 2 B, -1 SP/SI/unknown
    uint32_t nFirstMbInSlice = 0;
    uint32_t nSliceType = 0;
    uint32_t nFrameNum = 0;
    uint32_t nStructure = 0;  // 1 top field, 2 bottom field, 3 frame
};

class CH264ESParser : public CESParser {
public:
    // Fills nFrameSubType, nWidth, nHeight, nFrameRate and nPicStructure from the frame's NAL
    // units; P and B frames (and frames without sub-type) take size and rate from the last I
    // frame. Always returns 0.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // Sub-type of the first slice (read without unescaping), or -1.
    int32_t GetFrameSubType(const uint8_t* data, uint32_t length) override;
    uint32_t GetEncodeType() override { return ENC_VIDEO_H264; }
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    // True for a SEI, SPS, PPS or access unit delimiter, or a slice with first_mb_in_slice 0.
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;
    // VUI timing of the last SPS parsed without error.
    int32_t GetStatedFrameRate() const override { return m_statedFrameRate; }

    // One NAL unit (start code included) of type nalType into the access-unit summary.
    // Returns -1 for null data, else 0.
    virtual int32_t ParseNalUnit(const uint8_t* nal, uint32_t length, uint32_t nalType,
                                 H264AccessUnit& unit);
    // Sequence parameter set (start code included). Returns 0, or -1 when a value is out of
    // range; info then holds what was reached.
    virtual int32_t ParseSPS(const uint8_t* nal, uint32_t length, H264SpsInfo& info);
    // Slice header (start code included); reads past the data give 1-bits. Returns 0, -1 for
    // null data.
    virtual int32_t ParseSlice(const uint8_t* nal, uint32_t length, H264SliceInfo& info);
    // Structure of the last slice in the data: 3 frame, 1 top, 2 bottom, 0 without slices.
    virtual uint32_t GetPicStruct(const uint8_t* data, uint32_t length);
    // Size from the first SPS in the data (read without unescaping, VUI not read).
    virtual bool GetPicSize(const uint8_t* data, uint32_t length, PicSize& size);

private:
    // SPS syntax from profile_idc; stops after the cropping window unless withVui.
    // log2MaxFrameNumMinus4 and frameMbsOnlyFlag are written as soon as they are read.
    static int32_t ReadSps(BitReader& reader, bool withVui, H264SpsInfo& info,
                           uint32_t& log2MaxFrameNumMinus4, uint32_t& frameMbsOnlyFlag);
    void ReadSliceHeader(BitReader& reader, H264SliceInfo& info) const;

    PictureSummary m_lastPicture{-1, 0, 0, 0, 0};
    uint32_t m_frameMbsOnlyFlag = 1;
    uint32_t m_log2MaxFrameNumMinus4 = 0;
    PictureSummary m_lastSps;
    int32_t m_statedFrameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
