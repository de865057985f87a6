// Conversion of the internal frame records into the caller's public record.
#pragma once

#include "StreamParser.h"
#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

// Writes every public field from its source record, field by field; the reserved bytes of
// `out` keep what the caller had. `ext` may be null: every extension field is then 0.
void ConvertToPublic(const FrameInfo& frame, const ExtKXAVIFrameInfo* ext, SP_FRAME_INFO& out);

}  // namespace StreamParser
}  // namespace Quolex
