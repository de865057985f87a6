// The codec facts of MP4, MOV and 3GP sample descriptions: sample-entry codes and MPEG-4
// object type indications (ISO/IEC 14496-1 Table 5) to encode types, and which audio entries
// are stored one PCM sample per table sample (so that a chunk is one frame).
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {
namespace MP4 {

// Object type 0x6B (MPEG-1 audio): layer II or III, told by each frame's header.
constexpr uint32_t kEncodeMpegAudioByFrame = 129;

// Encode type of a video or audio sample-entry code; 0 when not listed.
uint32_t VideoEncodeType(uint32_t code);
uint32_t AudioEncodeType(uint32_t code);

// Encode type of an object type indication; 0 when not recognised (video) and AAC for any
// unlisted audio indication.
uint32_t ObjectTypeEncodeType(uint8_t objectType, bool video);

// Encode type of an MPEG-1 audio frame from its header (second byte): layer III or II, else 0.
uint32_t MpegAudioLayerEncodeType(uint8_t secondHeaderByte);

// Audio entries whose table samples are single PCM (or IMA-ADPCM) sample frames: their chunks
// are delivered as frames.
bool IsChunkFramedAudio(uint32_t code, uint32_t encodeType);

}  // namespace MP4
}  // namespace StreamParser
}  // namespace Quolex
