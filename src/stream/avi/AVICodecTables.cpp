/*
 * Maps AVI stream codes to encode types by a linear search of two constant tables. VideoEncodeType
 * upper-cases the four characters of biCompression and returns the type of the first row whose
 * concatenated four-character codes contain them. AudioEncodeType returns the type of the first
 * row with the given tag. Each returns kEncodeNone when nothing matches.
 */
#include "stream/avi/AVICodecTables.h"

#include <cstring>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {
namespace AVI {
namespace {

// codes is a run of four-character codes with no separator. Characters past the last full group of
// four are never compared, because the count is the length divided by four.
struct FourccRow {
    uint32_t encodeType;
    const char* codes;  // four characters each, compared in this order
};

// Searched first row to last, each row's codes in order.
const FourccRow kVideoRows[] = {
    {ENC_VIDEO_MPEG4,
     "XVIDDIVXFMP4M4S2N264DX50MP4SZMP4DIV1BLZ0UMP4WV1FSEDGRMP43IV2WAWVFFDSFVFWDCODMVXMPM4VSMP4DXGMVIDM"
     "M4T3GEOXG264HDX4DM4VDMK2DYM4DIGIEPHVEM4AM4CCSN40VSPXULDXGEOVSIPPSM4VXVIXQMP4PLV1GLV4GMP4MNM4GTM4"},
    {ENC_VIDEO_H264_KX2, "H264X264AVC1DAVCSMV2VSSHQ264V264GAVCUMSVINMC"},
    {ENC_VIDEO_JPEG, "MJPGJPEGMSC2LJPGJPGLMJLSIJPGACDVQIVGSLMJCJPGIJLVMVJPAVI1AVI2MTSJZJPGMMJP"},
    {kEncodeJpeg2000, "MJP2MJ2CLJ2CLJ2KIPJ2"},
    {kEncodeMsMpeg4V3, "MP43DIV3"},
    {kEncodeMsMpeg4V2, "MP42"},
    {kEncodeWmv1, "WMV1"},
    {kEncodeWmv2, "WMV2"},
    {ENC_VIDEO_H265, "HEV1HVC1H265HEVC"},
    {ENC_VIDEO_MPEG2, "MPG2MPEG"},
    {kEncodeUncompressed,
     "I420YUY2Y422V422YUNVUYNVUYNYP422YV12YV16YV24UYVYVYUYIYUVY800Y8  HDYCYVU9VDTZY411NV12NV21Y41BY42B"
     "YUV9YVYUYUYVI410I411I422I440I444J420J422J440J444YUVAI40AI42ARGB2RV15RV16RV24RV32RGBAAV32GREYI09L"
     "I09BI29LI29BI49LI49BI0ALI0ABI2ALI2ABI4ALI4ABI4FLI4FB"},
    {kEncodeH263, "H263X263T263L263VX1KM263I263U263"},
    {kEncodeH261, "H261"},
    {kEncodeMsMpeg4V3, "MPG3DIV5DIV6DIV4DVX3AP41COL1COL0"},
    {kEncodeMsMpeg4V2, "DIV2"},
    {kEncodeMsMpeg4V1, "MPG4MP41"},
    {kEncodeWmv2, "GXVE"},
};

struct FormatTagRow {
    uint16_t tag;
    uint32_t encodeType;
};

// Searched first to last. Several tags share one encode type, and only the first row with a given
// tag can ever be returned.
const FormatTagRow kAudioRows[] = {
    {0x0001, ENC_AUDIO_PCM16},      {0x0002, kEncodeAudioAdpcmMs}, {0x0006, ENC_AUDIO_G711A},
    {0x0007, ENC_AUDIO_G711U},      {0x0014, kEncodeAudioG7231},   {0x0042, kEncodeAudioG7231},
    {0x0055, kEncodeAudioMp3},      {0x0040, kEncodeAudioG726},    {0x0044, ENC_AUDIO_G729},
    {0x00FF, ENC_AUDIO_AAC},        {0x0050, ENC_AUDIO_MPEG},      {0x2000, kEncodeAudioAc3},
    {0x4201, kEncodeAudioG722},     {0x0038, kEncodeAudioG722},    {0x0057, kEncodeAudioG722},
    {0x6C75, ENC_AUDIO_G711U},
};

constexpr size_t kFourccLength = 4;

// ASCII upper-casing of one byte; any other byte, such as a space, is kept as it is.
char Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); }

}  // namespace

uint32_t VideoEncodeType(uint32_t biCompression) {
    if (biCompression == 0) return kEncodeUncompressed;
    char code[kFourccLength];
    // Character i is byte i counted from the low end, the order in which the file stores it. For
    // example, 0x34363268 gives 'h','2','6','4', which upper-cases to "H264".
    for (size_t i = 0; i < kFourccLength; ++i) code[i] = Upper(static_cast<uint8_t>(biCompression >> (8 * i)));
    for (const FourccRow& row : kVideoRows) {
        // Codes are compared only at multiples of four, so a match never straddles two
        // neighbouring codes.
        const size_t count = std::strlen(row.codes) / kFourccLength;
        for (size_t k = 0; k < count; ++k)
            if (std::memcmp(row.codes + k * kFourccLength, code, kFourccLength) == 0) return row.encodeType;
    }
    // Reached for any code found in no row.
    return kEncodeNone;
}

uint32_t AudioEncodeType(uint16_t formatTag) {
    for (const FormatTagRow& row : kAudioRows)
        if (row.tag == formatTag) return row.encodeType;
    return kEncodeNone;
}

}  // namespace AVI
}  // namespace StreamParser
}  // namespace Quolex
