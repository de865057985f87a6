/*
 * Reads the picture size of a JPEG image. FindSoi skips any bytes before the first SOI marker.
 * GetPicSize then walks the marker segments one after another, stepping over each by its length
 * field, until a start-of-frame header gives width and height. Markers without a length field
 * (TEM, RST0..RST7) are passed without a skip. The walk gives up at SOS, EOI, a byte other than FF
 * where a marker should start, or a read past the end.
 */
#include "es/JPEGESParser.h"

#include <cstring>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Marker codes of ITU-T T.81 Table B.1.
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSof15 = 0xCF;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kJpg = 0xC8;
constexpr uint8_t kDac = 0xCC;
constexpr uint8_t kRst0 = 0xD0;
constexpr uint8_t kRst7 = 0xD7;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kTem = 0x01;

// The range C0..CF also holds DHT, JPG and DAC, which are not frame headers and must be excluded.
bool IsStartOfFrame(uint8_t marker) {
    return marker >= kSof0 && marker <= kSof15 && marker != kDht && marker != kJpg && marker != kDac;
}

// Offset just past the first FF D8, or length.
uint32_t FindSoi(const uint8_t* data, uint32_t length) {
    // The search covers one byte less than the rest of the data, so ff is at most length - 2 and
    // data[ff + 1] is always in range; a lone FF as the last byte never matches.
    for (uint32_t i = 0; i + 1 < length;) {
        const void* hit = std::memchr(data + i, 0xFF, length - 1 - i);
        if (hit == nullptr) break;
        const uint32_t ff = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data);
        if (data[ff + 1] == kSoi) return ff + 2;
        i = ff + 1;
    }
    return length;
}

}  // namespace

bool CJPEGESParser::GetPicSize(const uint8_t* data, uint32_t length, PicSize& size) {
    if (data == nullptr) return false;
    const uint32_t start = FindSoi(data, length);
    ByteReader reader(data, length);
    if (!reader.Seek(start)) return false;
    for (;;) {
        uint8_t byte = 0;
        if (!reader.ReadU8(byte)) return false;
        if (byte != 0xFF) return false;  // segments follow each other without gaps
        uint8_t marker = 0xFF;
        while (marker == 0xFF)  // fill bytes before a marker
            if (!reader.ReadU8(marker)) return false;
        if (marker == kEoi || marker == kSos) return false;
        if (marker == kTem || (marker >= kRst0 && marker <= kRst7)) continue;  // no length field
        uint16_t segmentLength = 0;
        // The length counts its own two bytes, so a value below 2 is malformed; segmentLength - 2
        // below is the payload still to skip.
        if (!reader.ReadU16BE(segmentLength) || segmentLength < 2) return false;
        if (IsStartOfFrame(marker)) {
            uint8_t precision = 0;
            uint16_t height = 0, width = 0;
            if (!reader.ReadU8(precision) || !reader.ReadU16BE(height) || !reader.ReadU16BE(width)) return false;
            if (width == 0 || height == 0) return false;
            size.nWidth = width;
            size.nHeight = height;
            return true;
        }
        if (!reader.Skip(segmentLength - 2u)) return false;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
