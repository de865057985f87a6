#include "es/FLV1ESParser.h"

#include "es/BitReader.h"
#include "es/H263ESParser.h"

namespace Quolex {
namespace StreamParser {

namespace {

struct PictureSize {
    int32_t nWidth;
    int32_t nHeight;
};
// PictureSize codes 2..6; 0 and 1 carry the size in the header, 7 is reserved.
constexpr PictureSize kPictureSizes[8] = {{0, 0}, {0, 0}, {352, 288}, {176, 144},
                                          {128, 96}, {320, 240}, {160, 120}, {0, 0}};
constexpr int32_t kFrameRate = 25;

}  // namespace

constexpr uint32_t CFLV1ESParser::kEncodeType;

int32_t CFLV1ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    BitReader reader(data, length);
    reader.Skip(17 + 5 + 8);  // picture start code, version, temporal reference
    const uint32_t sizeCode = reader.Read(3);
    int32_t width = kPictureSizes[sizeCode].nWidth;
    int32_t height = kPictureSizes[sizeCode].nHeight;
    if (sizeCode == 0 || sizeCode == 1) {
        const int bits = sizeCode == 0 ? 8 : 16;
        width = static_cast<int32_t>(reader.Read(bits));
        height = static_cast<int32_t>(reader.Read(bits));
    }
    const uint32_t pictureType = reader.Read(2);
    // A header cut short before its picture type tells nothing: the fields would be the
    // ones bits past the end give.
    if (reader.PastEnd()) return -1;
    m_nSubType = static_cast<int32_t>(pictureType);
    reader.Skip(1 + 5);  // deblocking flag, quantizer
    // PEI/PSUPP pairs. Past the end the flag reads as 1, so the loop stops there.
    const uint64_t end = uint64_t{length} * 8;
    while (reader.BitPosition() < end && reader.Read1()) reader.Skip(8);
    frame.nWidth = width;
    frame.nHeight = height;
    frame.nFrameSubType = static_cast<uint32_t>(m_nSubType);
    frame.nFrameRate = kFrameRate;
    return -1;
}

bool CFLV1ESParser::HasPicture(const uint8_t* data, uint32_t length) { return HasH263PictureStart(data, length); }

}  // namespace StreamParser
}  // namespace Quolex
