// MPEG-1/2 audio frame headers (ISO/IEC 11172-3 2.4.1.3, ISO/IEC 13818-3 2.4.1.3): sample
// rate, bit rate and channel count of the first valid header in a buffer. Only the 32-bit
// header is read.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

struct MpegAudioHeader {
    int32_t nSampleRate = 0;     // Hz
    int32_t nBitRate = 0;        // bits per second; 0 for the free format
    int32_t nChannels = 0;       // 1 for single_channel, else 2
    int32_t nBitsPerSample = 16; // of the decoded samples
};

// Looks for the first header (12-bit sync, a defined version, layer, bit rate and sample
// rate) that fits wholly in the data. False when there is none.
bool FindMpegAudioHeader(const uint8_t* data, uint32_t length, MpegAudioHeader& out);

}  // namespace StreamParser
}  // namespace Quolex
