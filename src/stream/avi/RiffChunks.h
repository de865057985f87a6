// RIFF layout shared by the AVI and WAV parsers: four-character codes as they read big-endian
// from the data, chunk heads, and the wave format header (WAVEFORMATEX) that both carry.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {
namespace RIFF {

constexpr uint32_t Fourcc(const char (&s)[5]) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

constexpr uint32_t kRiff = Fourcc("RIFF");
constexpr uint32_t kList = Fourcc("LIST");
constexpr uint32_t kHdrl = Fourcc("hdrl");
constexpr uint32_t kStrl = Fourcc("strl");
constexpr uint32_t kMovi = Fourcc("movi");
constexpr uint32_t kStrh = Fourcc("strh");
constexpr uint32_t kStrf = Fourcc("strf");
constexpr uint32_t kIndx = Fourcc("indx");
constexpr uint32_t kIdx1 = Fourcc("idx1");
constexpr uint32_t kIx00 = Fourcc("ix00");
constexpr uint32_t kIx01 = Fourcc("ix01");
constexpr uint32_t kJunk = Fourcc("JUNK");
constexpr uint32_t kVids = Fourcc("vids");
constexpr uint32_t kAuds = Fourcc("auds");
constexpr uint32_t kData = Fourcc("data");

constexpr uint32_t kChunkHeadSize = 8;   // id, little-endian size
constexpr uint32_t kListHeadSize = 12;   // "LIST" or "RIFF", size, list type
// A chunk that claims more than this is damaged: it is neither allocated nor waited for.
constexpr uint32_t kMaxChunkSize = 0x1400000;

// WAVEFORMATEX; a 16-byte PCMWAVEFORMAT reads with cbSize 0.
struct WaveFormat {
    static constexpr uint32_t kBaseSize = 16;
    static constexpr uint32_t kSize = 18;
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

// Reads the format from a reader over the format chunk's data; false when fewer than 16
// bytes are there. The reader is left after the header (after cbSize when it is present).
inline bool ReadWaveFormat(ByteReader& reader, WaveFormat& out) {
    out = WaveFormat();
    if (!reader.ReadU16LE(out.wFormatTag) || !reader.ReadU16LE(out.nChannels) ||
        !reader.ReadU32LE(out.nSamplesPerSec) || !reader.ReadU32LE(out.nAvgBytesPerSec) ||
        !reader.ReadU16LE(out.nBlockAlign) || !reader.ReadU16LE(out.wBitsPerSample))
        return false;
    if (reader.remaining() >= 2 && !reader.ReadU16LE(out.cbSize)) return false;
    return true;
}

}  // namespace RIFF
}  // namespace StreamParser
}  // namespace Quolex
