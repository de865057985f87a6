// Interface of the elementary-stream (codec header) parsers. Container parsers hand them a
// whole frame's coded data to fill the picture fields of the frame record, or a payload
// piece to ask whether it begins a new picture and whether it carries picture data.
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

// Picture size answered by the direct picture-size queries of the H.264, H.265, MPEG-4 and
// JPEG parsers: bool GetPicSize(const uint8_t* data, uint32_t length, PicSize& size).
struct PicSize {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
};

class CESParser {
public:
    virtual ~CESParser() = default;
    // Parses one whole frame and fills nFrameSubType, nWidth, nHeight, nFrameRate and
    // nPicStructure (what the codec provides) of the record.
    virtual int32_t ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) = 0;
    // Sub-type of the first picture header: 0 I, 1 P, 2 B, or -1.
    virtual int32_t GetFrameSubType(const uint8_t* data, uint32_t length) = 0;
    virtual uint32_t GetEncodeType() = 0;
    // True when the data holds coded picture data.
    virtual bool HasPicture(const uint8_t* data, uint32_t length) = 0;
    // True when the data begins a new picture (access unit).
    virtual bool IsFrameStart(const uint8_t* data, uint32_t length) = 0;
    // Frames per second that the stream's own timing stated in the last parameter set
    // parsed, rounded to the nearest whole number (30 for 30000/1001, so that frames over
    // rate gives the duration), or 0 when it stated none. ParseFrameInfo puts a default into
    // nFrameRate when the stream is silent; this tells the two apart for containers that
    // otherwise measure the rate from time stamps.
    virtual int32_t GetStatedFrameRate() const { return 0; }
};

// Frames per second from a clock rate and the clock units one frame lasts, rounded to the
// nearest whole number (30 for 30000/1001): the rate GetStatedFrameRate reports. 0 when a
// frame lasts no units.
inline int32_t RoundedFrameRate(uint64_t clock, uint64_t unitsPerFrame) {
    if (unitsPerFrame == 0) return 0;
    const uint64_t rate = (clock + unitsPerFrame / 2) / unitsPerFrame;
    return rate > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(rate);
}

}  // namespace StreamParser
}  // namespace Quolex
