#include "es/MPEGAudioHeader.h"

#include <cstring>

namespace Quolex {
namespace StreamParser {

namespace {

// bitrate_index 1..14 in kbit/s: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I and
// layers II/III (ISO/IEC 11172-3 Table 3-B.2 and 13818-3 Table 3-B.2).
constexpr int16_t kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// sampling_frequency 0..2 for MPEG-1; MPEG-2 halves and MPEG-2.5 quarters them.
constexpr int32_t kSampleRates[3] = {44100, 48000, 32000};

bool ReadHeader(const uint8_t* p, MpegAudioHeader& out) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const uint32_t version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const uint32_t layer = (p[1] >> 1) & 3;    // 1 layer III, 2 layer II, 3 layer I
    const uint32_t bitRateIndex = p[2] >> 4;
    const uint32_t sampleRateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitRateIndex == 15 || sampleRateIndex == 3) return false;
    uint32_t table;
    if (version == 3)
        table = 3 - layer;  // layer I -> 0, II -> 1, III -> 2
    else
        table = layer == 3 ? 3 : 4;
    out.nBitRate = kBitRates[table][bitRateIndex] * 1000;
    int32_t rate = kSampleRates[sampleRateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    out.nSampleRate = rate;
    out.nChannels = (p[3] >> 6) == 3 ? 1 : 2;
    out.nBitsPerSample = 16;
    return true;
}

}  // namespace

bool FindMpegAudioHeader(const uint8_t* data, uint32_t length, MpegAudioHeader& out) {
    if (data == nullptr || length < 4) return false;
    uint32_t i = 0;
    while (i <= length - 4) {
        const void* hit = std::memchr(data + i, 0xFF, length - 3 - i);
        if (hit == nullptr) return false;
        i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data);
        if (ReadHeader(data + i, out)) return true;
        ++i;
    }
    return false;
}

}  // namespace StreamParser
}  // namespace Quolex
