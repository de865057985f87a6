// The encode types of AVI streams: video by the bitmap header's biCompression four-character
// code, audio by the wave format header's wFormatTag (the same tags WAV files use).
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {
namespace AVI {

// Encode types that only the AVI and WAV tables name.
enum AviEncodeType : uint32_t {
    kEncodeNone = 0,
    kEncodeJpeg2000 = 6,
    kEncodeH263 = 35,
    kEncodeMsMpeg4V1 = 37,
    kEncodeMsMpeg4V2 = 38,
    kEncodeMsMpeg4V3 = 39,
    kEncodeWmv1 = 40,
    kEncodeWmv2 = 41,
    kEncodeUncompressed = 52,
    kEncodeH261 = 53,
    kEncodeAudioAdpcmMs = 13,
    kEncodeAudioG726 = 11,
    kEncodeAudioG7231 = 25,
    kEncodeAudioG722 = 15,
    kEncodeAudioMp3 = 33,
    kEncodeAudioAc3 = 49,
};

// biCompression as it stands in the file (little-endian u32: the first character in the low
// byte). The four characters are upper-cased first; 0 (BI_RGB) is uncompressed.
uint32_t VideoEncodeType(uint32_t biCompression);

// wFormatTag to encode type; 0 for a tag without one.
uint32_t AudioEncodeType(uint16_t formatTag);

}  // namespace AVI
}  // namespace StreamParser
}  // namespace Quolex
