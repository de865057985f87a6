/*
 * Decodes the 4-byte MPEG audio frame header into rate, channels, samples per frame and byte
 * length, and walks consecutive MPEG audio or ADTS frames from the start of a buffer.
 * CountMpegAudioSamples steps by the length ParseMpegAudioHeader computes. CountAdtsFrames reads
 * the ADTS sync word and frame_length straight from the bytes, without an AdtsHeader.
 */
#include "es/AudioFrameHeader.h"

namespace Quolex {
namespace StreamParser {
namespace {

// kbit/s by bitrate_index 1..14, [MPEG-1 | MPEG-2/2.5][Layer I, II, III].
constexpr uint16_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// Hz by sampling_frequency for MPEG-1; MPEG-2 halves and MPEG 2.5 quarters them.
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

// Declared locally and used only by CountAdtsFrames below.
constexpr size_t kAdtsHeaderSize = 7;

}  // namespace

bool ParseMpegAudioHeader(const uint8_t* data, size_t size, MpegAudioFrameHeader& header) {
    header = MpegAudioFrameHeader();
    if (data == nullptr || size < 4) return false;
    // The 11-bit frame sync: all of byte 0 and the top three bits of byte 1.
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return false;
    const uint32_t version = (data[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const uint32_t layerBits = (data[1] >> 1) & 3;  // 3 Layer I, 2 Layer II, 1 Layer III
    const uint32_t bitRateIndex = data[2] >> 4;
    const uint32_t rateIndex = (data[2] >> 2) & 3;
    // Rejecting these reserved values keeps bitRateIndex below 15 and rateIndex below 3, so the
    // table lookups below stay in range.
    if (version == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3) return false;
    const uint32_t layer = 4 - layerBits;  // 1, 2 or 3
    const bool mpeg1 = version == 3;
    const uint32_t padding = (data[2] >> 1) & 1;
    // Example: MPEG-2 with rateIndex 1 gives 48000 >> 1 = 24000 Hz; MPEG 2.5 gives 12000 Hz.
    header.nSampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    // Channel mode 3 is single channel; stereo, joint stereo and dual channel all count as two.
    header.nChannels = (data[3] >> 6) == 3 ? 1 : 2;
    if (layer == 1) {
        header.nSamplesPerFrame = 384;
    } else if (layer == 2 || mpeg1) {
        header.nSamplesPerFrame = 1152;
    } else {
        header.nSamplesPerFrame = 576;
    }
    const uint32_t bitRate = uint32_t{kBitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex]} * 1000;
    if (bitRate == 0) return true;  // free format: the length is not in the header
    if (layer == 1) {
        header.nFrameLength = (12 * bitRate / header.nSampleRate + padding) * 4;
    } else {
        // Example: MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417
        // bytes, plus 1 when padded.
        header.nFrameLength = header.nSamplesPerFrame / 8 * bitRate / header.nSampleRate + padding;
    }
    return true;
}

uint64_t CountMpegAudioSamples(const uint8_t* data, size_t size) {
    uint64_t samples = 0;
    size_t pos = 0;
    MpegAudioFrameHeader header;
    while (pos < size && ParseMpegAudioHeader(data + pos, size - pos, header)) {
        samples += header.nSamplesPerFrame;
        // The free-format frame is already counted, but with no known length there is no next
        // position to go to.
        if (header.nFrameLength == 0) break;
        pos += header.nFrameLength;  // at least 4 bytes: the walk always advances
    }
    return samples;
}

uint32_t CountAdtsFrames(const uint8_t* data, size_t size) {
    if (data == nullptr) return 0;
    uint32_t frames = 0;
    size_t pos = 0;
    // At least a whole 7-byte header must remain; since pos < size, the unsigned difference cannot
    // wrap.
    while (size - pos >= kAdtsHeaderSize) {  // pos < size holds throughout
        const uint8_t* h = data + pos;
        // The same sync test as IsAdtsSync: ID and protection_absent are ignored.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
        const size_t length = (static_cast<size_t>(h[3] & 3) << 11) | (size_t{h[4]} << 3) | (h[5] >> 5);
        if (length < kAdtsHeaderSize) break;
        ++frames;
        // The frame that reaches or passes the end is counted, and the walk stops there.
        if (length >= size - pos) break;
        pos += length;
    }
    return frames;
}

}  // namespace StreamParser
}  // namespace Quolex
