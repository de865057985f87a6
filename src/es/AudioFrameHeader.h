// Frame headers of MPEG audio (ISO/IEC 11172-3, 13818-3, with the MPEG 2.5 extension) and
// ADTS (ISO/IEC 13818-7 / 14496-3), read only as far as needed to step from one frame to the
// next and to know how many samples a frame holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

struct MpegAudioFrameHeader {
    uint32_t nSampleRate = 0;
    uint32_t nSamplesPerFrame = 0;  // 384 (Layer I), 1152 (Layer II, Layer III of MPEG-1), 576
    uint32_t nFrameLength = 0;      // bytes including the header; 0 for free-format frames
    uint32_t nChannels = 0;
};

// Reads the 4-byte header at data; false when fewer than 4 bytes remain, the sync word is
// missing or a field holds a reserved value.
bool ParseMpegAudioHeader(const uint8_t* data, size_t size, MpegAudioFrameHeader& header);

// Total samples of the MPEG audio frames that follow each other from the start of data; the
// walk stops at the first position that does not hold a valid header, at a free-format frame
// (counted, length unknown) or at the end.
uint64_t CountMpegAudioSamples(const uint8_t* data, size_t size);

// Number of ADTS frames that follow each other from the start of data, stepping by their
// frame_length fields; stops at a missing sync word, a frame_length below the header size or
// the end of the data (a frame cut by the end is counted).
uint32_t CountAdtsFrames(const uint8_t* data, size_t size);

}  // namespace StreamParser
}  // namespace Quolex
