// MPEG-2 video (ISO/IEC 13818-2) header parser: picture size and frame rate from the
// sequence header, sub-type and picture structure from the picture coding extension.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

class CMPEG2ESParser : public CESParser {
public:
    // Walks the headers of one frame up to its first slice. Returns 0 at the first slice;
    // -1 for a sequence header with a zero size or when the data ends before a slice; -2 for
    // a zero aspect_ratio_information; -3 for a frame_rate_code outside 1..12; -4 for a
    // sequence extension that does not follow a sequence header or a picture coding
    // extension that does not follow a picture header. nWidth, nHeight and nFrameRate come
    // from the last good sequence header (kept across calls), nFrameRate in the units of
    // kFrameRates; nFrameSubType and nPicStructure from the picture coding extension.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // picture_coding_type of the first picture header: I 0, P 1, B 2; -1 for another value,
    // without a picture header, or when a slice comes first.
    int32_t GetFrameSubType(const uint8_t* data, uint32_t length) override;
    uint32_t GetEncodeType() override { return ENC_VIDEO_MPEG2; }
    // True when a picture, GOP, sequence header, sequence end or first-slice start code occurs.
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }
    // frame_rate_code of the last good sequence header in frames per second (30 for
    // 30000/1001), 0 before one.
    int32_t GetStatedFrameRate() const override;

    // Reported frame rate by frame_rate_code 1..12. The NTSC rates 24000/1001, 30000/1001
    // and 60000/1001 are reported by their numerators (24000, 30000, 60000); callers that
    // need frames per second divide those by 1001.
    static constexpr int32_t kFrameRates[13] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60, 15, 5, 10, 12};

private:
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nFrameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
