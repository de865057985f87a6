// H.265 (ISO/IEC 23008-2) Annex B parser: frame sub-type from the slice headers, picture size
// from the SPS less its conformance window, frame rate from the VPS and the SPS's VUI.
#pragma once

#include <cstdint>

#include "es/BitReader.h"
#include "es/ESParser.h"
#include "es/NalUnit.h"

namespace Quolex {
namespace StreamParser {

class CH265ESParser : public CESParser {
public:
    // Fills nFrameSubType, nFrameRate, nWidth, nHeight and nPicStructure (always 0). A frame
    // with any B slice is B, else with any P slice P, else I; P, B and frames without an
    // independent slice take size and rate from the last I frame. Returns 0, or -1 for empty
    // data or a NAL unit that could not be parsed (the record is filled all the same).
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // Parses the frame like ParseFrameInfo (parameter sets included) and returns its
    // sub-type: 0 I, 1 P, 2 B, -1 none.
    int32_t GetFrameSubType(const uint8_t* data, uint32_t length) override;
    uint32_t GetEncodeType() override { return ENC_VIDEO_H265; }
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    // True for a VPS, SPS or PPS, or a slice with first_slice_segment_in_pic_flag set.
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;
    // VPS or VUI timing of the last SPS parsed (with the VPS of its access unit).
    int32_t GetStatedFrameRate() const override { return m_statedFrameRate; }

    // Size from the first SPS in the data (conformance window applied); state is unchanged.
    bool GetPicSize(const uint8_t* data, uint32_t length, PicSize& size);

private:
    // Values of the last SPS that slice parsing needs (some kept for completeness).
    struct SpsState {
        uint32_t nVideoParameterSetId = 0;
        uint32_t nSeqParameterSetId = 0;
        uint32_t nPicWidthInLumaSamples = 0;
        uint32_t nPicHeightInLumaSamples = 0;
        uint32_t nLog2MinLumaCodingBlockSizeMinus3 = 0;
        uint32_t nLog2DiffMaxMinLumaCodingBlockSize = 0;
        uint32_t nFrameFieldInfoPresentFlag = 0;
    };
    struct PpsState {
        uint32_t nPicParameterSetId = 0;
        uint32_t nSeqParameterSetId = 0;
        uint32_t nDependentSliceSegmentsEnabledFlag = 0;
        uint32_t nNumExtraSliceHeaderBits = 0;
    };

    // Walks the NAL units of one frame into summary; -1 for empty data or a unit that failed.
    int32_t ParseFrame(const uint8_t* data, uint32_t length, PictureSummary& summary);
    // One NAL unit, starting at its start code.
    int32_t ParseNal(const uint8_t* unit, uint32_t length, PictureSummary& summary);
    static void ParseVps(BitReader& reader, PictureSummary& summary);
    // SPS up to and including the conformance window; size into summary.
    static int32_t ReadSpsHead(BitReader& reader, SpsState& sps, PictureSummary& summary,
                               uint32_t& chromaFormatIdc, uint32_t& maxSubLayersMinus1);
    int32_t ParseSps(BitReader& reader, PictureSummary& summary);
    void ParseVui(BitReader& reader, PictureSummary& summary);
    void ParsePps(BitReader& reader);
    void ParseSlice(BitReader& reader, uint32_t nalType, PictureSummary& summary) const;
    // Width of slice_segment_address for the stored SPS.
    uint32_t SliceAddressBits() const;

    PictureSummary m_lastPicture{-1, 0, 0, 0, 0};
    SpsState m_sps;
    PpsState m_pps;
    int32_t m_statedFrameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
