// Which video coding an elementary stream carries, told by its own headers: for containers
// that name no coding (a program stream without a map). Only headers that a decoder needs
// before the first picture decide, so the answer comes with the stream's first parameter set.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

// Walks the start codes of data in order; the first decisive one gives the encode type:
// an MPEG-1/2 sequence header (00 00 01 B3) ENC_VIDEO_MPEG2; an MPEG-4 Part 2 visual object
// sequence (B0) or a video object layer (20..2F) right after a video object (00..1F)
// ENC_VIDEO_MPEG4; an H.265 VPS or SPS (NAL header 40 01 or 42 01) ENC_VIDEO_H265; an H.264
// SPS (nal_unit_type 7) ENC_VIDEO_H264. 0 when none is there.
uint32_t ProbeVideoCodec(const uint8_t* data, uint32_t length);

}  // namespace StreamParser
}  // namespace Quolex
