/*
 * Holds the ADTS sample-rate table and the bit layout of the 7-byte ADTS header: it reads the
 * fixed fields and frame length, checks the sync word, counts back-to-back frames and writes a
 * header. TakeFixedFields decodes the first four bytes for both readers, so they agree on profile,
 * rate and channels. ParseAdtsHeader adds the sync check on top of ReadAdtsHeaderFields, and
 * CountAdtsFrames steps through frames with ParseAdtsHeader.
 */
#include "es/AdtsHeader.h"

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kSampleRates[kAdtsSampleRateCount] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                         22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kBufferFullnessVariable = 0x7FF;

}  // namespace

// Indexes 13 to 15 and any larger index give 0, which callers treat as "no rate".
uint32_t AdtsSampleRate(uint32_t index) { return index < kAdtsSampleRateCount ? kSampleRates[index] : 0; }

uint32_t AdtsSampleRateIndex(uint32_t sampleRate, uint32_t fallback) {
    for (uint32_t i = 0; i < kAdtsSampleRateCount; ++i)
        if (kSampleRates[i] == sampleRate) return i;
    return fallback;
}

bool IsAdtsSync(const uint8_t* data, size_t size) {
    // The mask 0xF6 keeps the last sync nibble and the two layer bits but ignores ID and
    // protection_absent, so 0xF0, 0xF1, 0xF8 and 0xF9 all pass.
    return data != nullptr && size >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

namespace {

// syncword 12 | ID 1 | layer 2 | protection_absent 1 | profile 2 | sampling_frequency_index 4 |
// private 1 | channel_configuration 3 | original/home/copyright 4 | frame_length 13 | ...
void TakeFixedFields(uint32_t head, AdtsHeader& out) {
    // head is bytes 0-3 big-endian. Example: byte 2 = 0x50 gives profile 1 and rate index 4 (44100
    // Hz).
    out.nProfile = (head >> 14) & 3;
    out.nSampleRateIndex = (head >> 10) & 15;
    out.nSampleRate = AdtsSampleRate(out.nSampleRateIndex);
    // Channel configuration straddles bytes 2 and 3: its top bit is the low bit of byte 2 and its
    // low two bits are the top of byte 3.
    out.nChannelConfig = (head >> 6) & 7;
}

}  // namespace

bool ParseAdtsFixedFields(const uint8_t* data, size_t size, AdtsHeader& out) {
    out = AdtsHeader();
    ByteReader reader(data, size);
    uint32_t head = 0;
    if (!reader.ReadU32BE(head)) return false;
    TakeFixedFields(head, out);
    return true;
}

bool ReadAdtsHeaderFields(const uint8_t* data, size_t size, AdtsHeader& out) {
    out = AdtsHeader();
    ByteReader reader(data, size);
    uint32_t head = 0;
    uint32_t tail = 0;
    if (!reader.ReadU32BE(head) || !reader.ReadU24BE(tail)) return false;
    TakeFixedFields(head, out);
    // The two low bits of byte 3 and the top 11 bits of bytes 4-6 form the frame length. Example:
    // byte 3 ending in 00, byte 4 0x20 and byte 5 0x3F give (0x20 << 3) | 1 = 257.
    out.nFrameLength = ((head & 3) << 11) | (tail >> 13);
    return true;
}

bool ParseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out) {
    if (ReadAdtsHeaderFields(data, size, out) && IsAdtsSync(data, size)) return true;
    // Reached when the sync word is missing; resetting out means a caller never sees fields from
    // bytes that are not a header.
    out = AdtsHeader();
    return false;
}

uint32_t CountAdtsFrames(const uint8_t* data, size_t size) {
    uint32_t frames = 0;
    size_t pos = 0;
    AdtsHeader header;
    while (pos < size && ParseAdtsHeader(data + pos, size - pos, header)) {
        // A length below 7 would not step past its own header, so the walk could not advance.
        if (header.nFrameLength < kAdtsHeaderSize) break;
        ++frames;
        // A frame that reaches or passes the end is counted, but the walk stops so that pos never
        // goes beyond size.
        if (header.nFrameLength >= size - pos) break;
        pos += header.nFrameLength;
    }
    return frames;
}

void WriteAdtsHeader(uint8_t (&out)[kAdtsHeaderSize], uint32_t profile, uint32_t sampleRateIndex,
                     uint32_t channelConfig, uint32_t frameLength) {
    out[0] = 0xFF;
    out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    out[2] = static_cast<uint8_t>(((profile & 3) << 6) | ((sampleRateIndex & 15) << 2) | ((channelConfig & 7) >> 2));
    // Example: frameLength 300 gives byte 4 = 300 >> 3 = 0x25 and, below, byte 5 = (4 << 5) | 0x1F
    // = 0x9F.
    out[3] = static_cast<uint8_t>(((channelConfig & 3) << 6) | ((frameLength >> 11) & 3));
    out[4] = static_cast<uint8_t>((frameLength >> 3) & 0xFF);
    out[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | (kBufferFullnessVariable >> 6));
    // The low two bits stay 0: number_of_raw_data_blocks minus one, which is one block.
    out[6] = static_cast<uint8_t>((kBufferFullnessVariable & 0x3F) << 2);
}

}  // namespace StreamParser
}  // namespace Quolex
