/*
 * Decodes the 32-bit MPEG audio frame header into sample rate, bit rate, channels, samples per
 * frame and frame length. ParseMpegAudioHeader does all the decoding. FindMpegAudioHeader scans
 * for the first offset where that parse succeeds, and FillFromMpegAudioHeader copies its result
 * into a frame record. CountMpegAudioSamples chains parses frame after frame, moving on by each
 * frame's length.
 */
#include "es/MPEGAudioHeader.h"

#include <cstring>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr size_t kHeaderSize = 4;
constexpr uint32_t kSyncWord = 0x7FF;
constexpr uint32_t kModeSingleChannel = 3;

// bitrate_index 1..14 in kbit/s, [MPEG-1 | MPEG-2/2.5][Layer I, II, III] (ISO/IEC 11172-3
// Table 3-B.2 and 13818-3 Table 3-B.2).
constexpr uint16_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// Hz by sampling_frequency for MPEG-1; MPEG-2 halves and MPEG 2.5 quarters them.
constexpr int32_t kSampleRates[3] = {44100, 48000, 32000};

// ID bits of the header (with the MPEG 2.5 extension bit in front).
constexpr uint32_t kVersion25 = 0;
constexpr uint32_t kVersionReserved = 1;
constexpr uint32_t kVersion2 = 2;
constexpr uint32_t kVersion1 = 3;

}  // namespace

bool ParseMpegAudioHeader(const uint8_t* data, size_t size, MpegAudioHeader& out) {
    // Cleared first, so every false return leaves out at its defaults.
    out = MpegAudioHeader();
    // syncword 11 | ID 2 | layer 2 | protection 1 | bitrate_index 4 | sampling_frequency 2 |
    // padding 1 | private 1 | mode 2 | ...
    ByteReader reader(data, size);
    uint32_t header = 0;
    if (!reader.ReadU32BE(header) || (header >> 21) != kSyncWord) return false;
    const uint32_t version = (header >> 19) & 3;
    const uint32_t layerBits = (header >> 17) & 3;  // 3 Layer I, 2 Layer II, 1 Layer III
    const uint32_t bitRateIndex = (header >> 12) & 15;
    const uint32_t rateIndex = (header >> 10) & 3;
    if (version == kVersionReserved || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3) return false;
    const uint32_t layer = 4 - layerBits;  // 1, 2 or 3
    const bool mpeg1 = version == kVersion1;
    const uint32_t padding = (header >> 9) & 1;
    // The shift halves the rate for MPEG-2 and quarters it for MPEG 2.5: rateIndex 1 gives 48000,
    // 24000 or 12000 Hz.
    out.nSampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : (version == kVersion2 ? 1 : 2));
    out.nChannels = ((header >> 6) & 3) == kModeSingleChannel ? 1 : 2;
    if (layer == 1) {
        out.nSamplesPerFrame = 384;
    } else if (layer == 2 || mpeg1) {
        out.nSamplesPerFrame = 1152;
    } else {
        out.nSamplesPerFrame = 576;
    }
    static_assert(kVersion25 == 0, "MPEG 2.5 quarters the MPEG-1 rates");
    // Row 0 serves MPEG-1 and row 1 both MPEG-2 and 2.5, and index 0 yields 0 (free format).
    // Example: MPEG-1 Layer III with index 9 gives 128 * 1000 = 128000 bit/s.
    const uint32_t bitRate = uint32_t{kBitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex]} * 1000;
    out.nBitRate = static_cast<int32_t>(bitRate);
    if (bitRate == 0) return true;  // free format: the length is not in the header
    const uint32_t sampleRate = static_cast<uint32_t>(out.nSampleRate);
    if (layer == 1) {
        out.nFrameLength = (12 * bitRate / sampleRate + padding) * 4;
    } else {
        // Samples / 8 * bit rate / sample rate, truncated, plus one padding byte: MPEG-1 Layer III
        // at 128000 bit/s and 44100 Hz gives 144 * 128000 / 44100 = 417, or 418 when padded.
        out.nFrameLength = out.nSamplesPerFrame / 8 * bitRate / sampleRate + padding;
    }
    return true;
}

bool FindMpegAudioHeader(const uint8_t* data, uint32_t length, MpegAudioHeader& out) {
    out = MpegAudioHeader();
    if (data == nullptr || length < kHeaderSize) return false;
    uint32_t i = 0;
    while (i <= length - kHeaderSize) {
        // The memchr range covers only starts that leave three bytes after them, so each 0xFF
        // candidate (the first byte of the sync word) has four bytes to parse.
        const void* hit = std::memchr(data + i, 0xFF, length - (kHeaderSize - 1) - i);
        if (hit == nullptr) return false;
        i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data);
        if (ParseMpegAudioHeader(data + i, length - i, out)) return true;
        // A rejected candidate resumes the search one byte on, so a sync word that overlaps a
        // false candidate is still found.
        ++i;
    }
    return false;
}

uint64_t CountMpegAudioSamples(const uint8_t* data, size_t size) {
    uint64_t samples = 0;
    size_t pos = 0;
    MpegAudioHeader header;
    // Each header is parsed at the sum of the previous frames' lengths, and no resynchronisation
    // is tried, so the count ends at the first offset that is not a header.
    while (pos < size && ParseMpegAudioHeader(data + pos, size - pos, header)) {
        samples += header.nSamplesPerFrame;
        if (header.nFrameLength == 0) break;
        pos += header.nFrameLength;  // at least 4 bytes: the walk always advances
    }
    return samples;
}

bool FillFromMpegAudioHeader(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    MpegAudioHeader header;
    if (!FindMpegAudioHeader(data, length, header)) return false;
    frame.nSamplesPerSec = header.nSampleRate;
    frame.nBitsPerSec = static_cast<uint32_t>(header.nBitRate);
    frame.nChannels = header.nChannels;
    // The header states no sample width, so this is always the struct default of 16.
    frame.nBitsPerSample = header.nBitsPerSample;
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
