// JPEG (ITU-T T.81) pictures: every picture stands alone, so the only header information
// needed is the picture size of the frame header.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

class CJPEGESParser : public CESParser {
public:
    // Leaves the record alone and returns -1: container parsers take a JPEG frame's size
    // from GetPicSize.
    int32_t ParseFrameInfo(const uint8_t*, uint32_t, FrameInfo&) override { return -1; }
    int32_t GetFrameSubType(const uint8_t*, uint32_t) override { return SUB_TYPE_I; }
    uint32_t GetEncodeType() override { return ENC_VIDEO_JPEG; }
    bool HasPicture(const uint8_t*, uint32_t) override { return true; }
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }

    // Width and height from the first start-of-frame segment (SOF0..SOF15 without DHT, JPG
    // and DAC) after the first SOI marker; true when both are non-zero. Bytes before the
    // SOI are passed over; the walk stops at the scan (SOS) or the end of the image.
    bool GetPicSize(const uint8_t* data, uint32_t length, PicSize& size);
};

}  // namespace StreamParser
}  // namespace Quolex
