// ADTS frame headers (ISO/IEC 13818-7 6.2, ISO/IEC 14496-3 1.A.2.2): the sampling-frequency
// table, reading the fixed and variable header, walking frames and writing a header in front
// of a raw AAC access unit. The one home of these facts for every container.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

constexpr uint32_t kAdtsHeaderSize = 7;            // without CRC
constexpr uint32_t kAdtsMaxFrameLength = 0x1FFF;   // 13-bit frame_length, header included
constexpr uint32_t kAdtsSampleRateCount = 13;      // sampling_frequency_index 0..12
constexpr uint32_t kAacLcProfile = 1;              // profile field = object type 2 - 1

struct AdtsHeader {
    uint32_t nProfile = 0;          // profile_ObjectType (object type - 1)
    uint32_t nSampleRateIndex = 0;  // sampling_frequency_index
    uint32_t nSampleRate = 0;       // Hz; 0 for a reserved index
    uint32_t nChannelConfig = 0;    // channel_configuration
    uint32_t nFrameLength = 0;      // bytes including the header
};

// Hz for a sampling_frequency_index (ISO/IEC 14496-3 Table 1.18); 0 for 13..15 (reserved).
uint32_t AdtsSampleRate(uint32_t index);

// The index of a rate in that table, or fallback when the rate is not one of them.
uint32_t AdtsSampleRateIndex(uint32_t sampleRate, uint32_t fallback);

// True when data starts with the ADTS sync word and layer 0 (FFF, 00).
bool IsAdtsSync(const uint8_t* data, size_t size);

// Reads profile, sampling_frequency_index (and its rate) and channel_configuration from the
// first four bytes without looking at the sync word, for containers whose stream type
// already says ADTS. False when fewer than four bytes are there.
bool ParseAdtsFixedFields(const uint8_t* data, size_t size, AdtsHeader& out);

// Reads the header at data; false when fewer than 7 bytes remain or the sync word is missing.
bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out);

// Reads the header fields at data without looking at the sync word (for containers that
// declare the payload AAC and take its parameters as they stand); false when fewer than 7
// bytes remain.
bool ReadAdtsHeaderFields(const uint8_t* data, size_t size, AdtsHeader& out);

// Number of ADTS frames that follow each other from the start of data, stepping by their
// frame_length fields; stops at a missing sync word, a frame_length below the header size or
// the end of the data (a frame cut by the end is counted).
uint32_t CountAdtsFrames(const uint8_t* data, size_t size);

// Writes an MPEG-4 ADTS header without CRC for one raw data block: buffer fullness 0x7FF
// (variable rate), frameLength header included (at most kAdtsMaxFrameLength).
void WriteAdtsHeader(uint8_t (&out)[kAdtsHeaderSize], uint32_t profile, uint32_t sampleRateIndex,
                     uint32_t channelConfig, uint32_t frameLength);

}  // namespace StreamParser
}  // namespace Quolex
