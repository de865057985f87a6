/*
 * Splits a packed 32-bit time word into calendar fields by shifting and masking each bit range.
 */
#include "core/PackedTime.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr int32_t kYearBase = 2000;
}

void UnpackTime(uint32_t packed, SPTime& time) {
    time.nSecond = static_cast<int32_t>(packed & 0x3F);
    time.nMinute = static_cast<int32_t>((packed >> 6) & 0x3F);
    time.nHour = static_cast<int32_t>((packed >> 12) & 0x1F);
    time.nDay = static_cast<int32_t>((packed >> 17) & 0x1F);
    time.nMonth = static_cast<int32_t>((packed >> 22) & 0x0F);
    // The six top bits need no mask after shifting: 0-63 gives years 2000-2063.
    time.nYear = static_cast<int32_t>(packed >> 26) + kYearBase;
    time.nMillisecond = 0;
}

}  // namespace StreamParser
}  // namespace Quolex
