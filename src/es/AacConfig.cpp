/*
 * Reads the first fields of an AAC decoder configuration and turns such a configuration into a
 * 7-byte ADTS header for one raw access unit. ParseAacConfig reads MSB-first through BitReader and
 * relies on its past-the-end check rather than counting bytes up front. BuildAdtsHeader narrows
 * the configuration to what ADTS can express and passes it to WriteAdtsHeader.
 */
#include "es/AacConfig.h"

#include "es/BitReader.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint32_t kEscapeObjectType = 31;
constexpr uint32_t kEscapeObjectBase = 32;
constexpr uint32_t kExplicitRateIndex = 15;
constexpr uint32_t kLastAdtsProfileObjectType = 4;   // AAC LTP; profile = object type - 1
constexpr uint32_t kAacLcObjectType = 2;
constexpr uint32_t kFallbackRateIndex = 3;           // 48000 Hz
constexpr size_t kMinConfigBytes = 2;                // object type, rate index, channels

}  // namespace

bool ParseAacConfig(const uint8_t* data, size_t size, AacConfig& out) {
    out = AacConfig();
    // Two bytes hold the 13 bits of the shortest form; the longer escape and explicit-rate forms
    // are checked by PastEnd below.
    if (data == nullptr || size < kMinConfigBytes) return false;
    BitReader bits(data, size);
    uint32_t objectType = bits.Read(5);
    // Example: 31 followed by the 6-bit value 5 gives object type 37.
    if (objectType == kEscapeObjectType) objectType = kEscapeObjectBase + bits.Read(6);
    const uint32_t rateIndex = bits.Read(4);
    uint32_t rate = 0;
    if (rateIndex == kExplicitRateIndex) rate = bits.Read(24);
    else rate = AdtsSampleRate(rateIndex);
    const uint32_t channels = bits.Read(4);
    // On failure out keeps the default record set above. A rate of 0 comes from the reserved
    // indexes 13 and 14, or from an explicit rate of zero.
    if (bits.PastEnd() || rate == 0) return false;
    out.nObjectType = objectType;
    out.nSampleRateIndex = rateIndex;
    out.nSampleRate = rate;
    out.nChannelConfig = channels;
    return true;
}

bool BuildAdtsHeader(const AacConfig& config, uint32_t payloadLength, uint8_t (&out)[kAdtsHeaderSize]) {
    // The largest payload is 0x1FFF - 7 = 8184 bytes.
    if (payloadLength > kAdtsMaxFrameLength - kAdtsHeaderSize) return false;
    uint32_t objectType = config.nObjectType;
    // Example: type 5 becomes 2 and is written as profile field 1.
    if (objectType == 0 || objectType > kLastAdtsProfileObjectType) objectType = kAacLcObjectType;
    uint32_t rateIndex = config.nSampleRateIndex;
    // Index 15 with 44100 Hz becomes index 4; a rate absent from the table takes index 3.
    if (rateIndex >= kAdtsSampleRateCount) rateIndex = AdtsSampleRateIndex(config.nSampleRate, kFallbackRateIndex);
    WriteAdtsHeader(out, objectType - 1, rateIndex, config.nChannelConfig, payloadLength + kAdtsHeaderSize);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
