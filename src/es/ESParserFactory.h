// Creates the elementary-stream parser that serves an encode type.
#pragma once

#include <cstdint>
#include <memory>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

// The parser for encode type 1 (MPEG-4), 4 (H.264), 9 (MPEG-2), 11 (SVAC) or 12 (H.265);
// null for any other type or when memory runs out. Never throws.
std::unique_ptr<CESParser> CreateESParser(uint32_t encodeType);

// Whether CreateESParser serves this encode type.
bool HasESParser(uint32_t encodeType);

}  // namespace StreamParser
}  // namespace Quolex
