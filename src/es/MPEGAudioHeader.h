// MPEG audio frame headers (ISO/IEC 11172-3 2.4.1.3, ISO/IEC 13818-3 2.4.1.3, with the MPEG 2.5
// extension): sample rate, bit rate, channels, samples per frame and frame length. Only the
// 32-bit header is read. The one reader of these headers for every container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

struct MpegAudioHeader {
    int32_t nSampleRate = 0;        // Hz
    int32_t nBitRate = 0;           // bits per second; 0 for the free format
    int32_t nChannels = 0;          // 1 for single_channel, else 2
    int32_t nBitsPerSample = 16;    // of the decoded samples
    uint32_t nSamplesPerFrame = 0;  // 384 (Layer I), 1152 (Layer II, Layer III of MPEG-1), 576
    uint32_t nFrameLength = 0;      // bytes including the header; 0 for free-format frames
};

// Reads the 4-byte header at data; false when fewer than 4 bytes remain, the sync word is
// missing or a field holds a reserved value (out is then cleared).
bool ParseMpegAudioHeader(const uint8_t* data, size_t size, MpegAudioHeader& out);

// Looks for the first header that fits wholly in the data. False when there is none.
bool FindMpegAudioHeader(const uint8_t* data, uint32_t length, MpegAudioHeader& out);

// Sample rate, bit rate, channels and bits per sample of an audio frame record from the first
// whole frame header in data; false (the record untouched) when there is none.
bool FillFromMpegAudioHeader(const uint8_t* data, uint32_t length, FrameInfo& frame);

// Total samples of the MPEG audio frames that follow each other from the start of data; the
// walk stops at the first position that does not hold a valid header, at a free-format frame
// (counted, length unknown) or at the end.
uint64_t CountMpegAudioSamples(const uint8_t* data, size_t size);

}  // namespace StreamParser
}  // namespace Quolex
