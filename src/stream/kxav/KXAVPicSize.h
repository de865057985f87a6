// Picture size of a KXAV key frame read from its elementary stream, by encode type.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

// Asks the codec parser that matches nEncodeType (H.264: 2, 4, 8; H.265: 12; MPEG-4: 1;
// JPEG: 3) for the picture size of one frame body. False for other encode types and when
// the codec parser finds no size.
bool GetKXAVPicSize(uint32_t encodeType, const uint8_t* data, uint32_t length, PicSize& size);

}  // namespace StreamParser
}  // namespace Quolex
