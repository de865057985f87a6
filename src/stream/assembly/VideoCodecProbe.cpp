#include "stream/assembly/VideoCodecProbe.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "es/NalUnit.h"
#include "es/StartCodeScan.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Start-code values (ISO/IEC 13818-2 Table 6-1, ISO/IEC 14496-2 Table 6-3).
constexpr uint8_t kMpeg2SequenceHeader = 0xB3;
constexpr uint8_t kMpeg4VisualObjectSequence = 0xB0;
constexpr uint8_t kMpeg4VideoObjectLast = 0x1F;
constexpr uint8_t kMpeg4VideoObjectLayerFirst = 0x20, kMpeg4VideoObjectLayerLast = 0x2F;
// H.265 NAL unit header (ISO/IEC 23008-2 7.3.1.2): VPS (32) and SPS (33) with layer 0 and
// temporal id 0.
constexpr uint8_t kH265VpsHeader = 0x40, kH265SpsHeader = 0x42, kH265SecondByte = 0x01;
// H.264 NAL unit header (ISO/IEC 14496-10 7.3.1): forbidden bit clear and nal_unit_type 7.
constexpr uint8_t kH264ForbiddenAndTypeMask = 0x9F;
constexpr uint8_t kH264Sps = 0x07;

}  // namespace

uint32_t ProbeVideoCodec(const uint8_t* data, uint32_t length) {
    uint32_t found = 0;
    int32_t previous = -1;  // the start-code value before this one
    ForEachStartCode(data, length, [&](size_t p) {
        ByteReader unit(data, length);
        uint8_t code = 0;
        uint8_t next = 0;
        if (!unit.Skip(p + kStartCodePrefixSize) || !unit.ReadU8(code)) return true;
        const bool haveNext = unit.ReadU8(next);
        const bool volAfterVo = code >= kMpeg4VideoObjectLayerFirst && code <= kMpeg4VideoObjectLayerLast &&
                                previous >= 0 && previous <= kMpeg4VideoObjectLast;
        if (code == kMpeg2SequenceHeader)
            found = ENC_VIDEO_MPEG2;
        else if (code == kMpeg4VisualObjectSequence || volAfterVo)
            found = ENC_VIDEO_MPEG4;
        else if ((code == kH265VpsHeader || code == kH265SpsHeader) && haveNext && next == kH265SecondByte)
            found = ENC_VIDEO_H265;
        else if ((code & kH264ForbiddenAndTypeMask) == kH264Sps)
            found = ENC_VIDEO_H264;
        previous = code;
        return found != 0;
    });
    return found;
}

}  // namespace StreamParser
}  // namespace Quolex
