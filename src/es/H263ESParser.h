// H.263 (ITU-T H.263, baseline picture header) parser.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

class CH263ESParser : public CESParser {
public:
    // Finds the first byte-aligned picture start code and reads PTYPE: for the standard
    // source formats 1..5 (sub-QCIF .. 16CIF) nWidth, nHeight and nFrameSubType (0 I, 1 P);
    // format 0 gives 0x0; the extended formats 6 and 7, a missing start code and a header
    // cut short leave the record alone. Always -1.
    int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) override;
    // The stored sub-type. ParseFrameInfo does not update it, so this stays -1: callers take
    // the sub-type from the frame record.
    int32_t GetFrameSubType(const uint8_t*, uint32_t) override { return m_nSubType; }
    uint32_t GetEncodeType() override { return kEncodeType; }
    // True when the data begins with the first 17 bits of a picture start code (0...01).
    bool HasPicture(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }

    static constexpr uint32_t kEncodeType = 46;

private:
    int32_t m_nSubType = -1;
};

// True when the data begins with 16 zero bits and a one bit: the part of the picture start
// code that H.263 and its Sorenson variant share.
bool HasH263PictureStart(const uint8_t* data, uint32_t length);

}  // namespace StreamParser
}  // namespace Quolex
