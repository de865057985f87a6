#include "es/H263ESParser.h"

#include "es/BitReader.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kPictureStartCode = 0x20;  // 22 bits: 0000 0000 0000 0000 1000 00
constexpr uint32_t kStartCodeMask = 0x3FFFFF;

struct SourceFormat {
    int32_t nWidth;
    int32_t nHeight;
};
// source_format 0..5 of PTYPE bits 6-8 (0 forbidden, 1 sub-QCIF .. 5 16CIF).
constexpr SourceFormat kSourceFormats[6] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

}  // namespace

bool HasH263PictureStart(const uint8_t* data, uint32_t length) {
    return data != nullptr && length >= 3 && data[0] == 0 && data[1] == 0 && (data[2] & 0x80) != 0;
}

constexpr uint32_t CH263ESParser::kEncodeType;

int32_t CH263ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    BitReader reader(data, length);
    const uint64_t end = uint64_t{length} * 8;
    uint32_t window = reader.Read(14);
    // Each step brings the next byte-aligned 22-bit candidate into the low bits; at the end
    // of the data the reads give ones and the header fields below come out as format 7.
    do {
        window = (window << 8) | reader.Read(8);
    } while ((window & kStartCodeMask) != kPictureStartCode && reader.BitPosition() < end);
    reader.Skip(8 + 5);  // temporal reference; PTYPE bits 1-5
    const uint32_t format = reader.Read(3);
    const uint32_t codingType = reader.Read1();
    // Without a start code, or with a header cut short, the fields are the ones past the end.
    if (format < 6 && !reader.PastEnd()) {
        frame.nWidth = kSourceFormats[format].nWidth;
        frame.nHeight = kSourceFormats[format].nHeight;
        frame.nFrameSubType = codingType;
    }
    return -1;
}

bool CH263ESParser::HasPicture(const uint8_t* data, uint32_t length) { return HasH263PictureStart(data, length); }

}  // namespace StreamParser
}  // namespace Quolex
