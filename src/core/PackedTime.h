// The maker's packed wall-clock time: one 32-bit word, used by KXAV frame headers and by the
// KXES video descriptor of program streams.
//   bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month, 26-31 year - 2000
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

// Fills every field of time (milliseconds 0). The fields are not range-checked: a damaged
// word gives out-of-range values, as stored.
void UnpackTime(uint32_t packed, SPTime& time);

}  // namespace StreamParser
}  // namespace Quolex
