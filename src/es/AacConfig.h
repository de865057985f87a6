// The AAC decoder configuration of MPEG-4 audio: the object type, sampling frequency and
// channel configuration that containers without ADTS (AVI, FLV, MP4) carry once as codec
// data, and the ADTS header built from them for each raw AAC access unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "es/AdtsHeader.h"

namespace Quolex {
namespace StreamParser {

struct AacConfig {
    uint32_t nObjectType = 0;       // audioObjectType (2 = AAC LC)
    uint32_t nSampleRateIndex = 0;  // samplingFrequencyIndex; 15 = explicit rate
    uint32_t nSampleRate = 0;       // Hz
    uint32_t nChannelConfig = 0;    // channelConfiguration
};

// Reads the first fields of an AAC configuration (escape object types and the explicit
// 24-bit rate included). False when the bytes end first or the rate index is reserved.
bool ParseAacConfig(const uint8_t* data, size_t size, AacConfig& out);

// The ADTS header for one raw access unit of `payloadLength` bytes. ADTS has a 2-bit profile
// and a 4-bit rate index: object types above 4 (SBR, PS) are announced as AAC LC, their core,
// and an explicit rate by its table index (or 48000 Hz's when it has none). False when the
// frame would not fit ADTS's 13-bit length.
bool BuildAdtsHeader(const AacConfig& config, uint32_t payloadLength,
                     uint8_t (&out)[kAdtsHeaderSize]);

}  // namespace StreamParser
}  // namespace Quolex
