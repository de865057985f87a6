// Sorenson H.263 (FLV1) picture header parser, for the picture data of FLV video tags (the
// tag's one-byte frame-type/codec-id header already removed).
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

class CFLV1ESParser : public CESParser {
public:
    // Reads the picture header at the start of the data: nWidth, nHeight, nFrameSubType
    // (0 intra, 1 inter, 2 disposable inter; also stored for GetFrameSubType) and
    // nFrameRate 25 (the format states no rate). A header cut before its picture type
    // changes nothing. Always -1.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // Sub-type of the last picture ParseFrameInfo read, -1 before the first.
    int32_t GetFrameSubType(const uint8_t*, uint32_t) override { return m_nSubType; }
    uint32_t GetEncodeType() override { return kEncodeType; }
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }

    static constexpr uint32_t kEncodeType = 46;

private:
    int32_t m_nSubType = -1;
};

}  // namespace StreamParser
}  // namespace Quolex
