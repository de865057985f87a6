#include "stream/kxav/KXAVPicSize.h"

#include "es/H264ESParser.h"
#include "es/H265ESParser.h"
#include "es/JPEGESParser.h"
#include "es/MPEG4ESParser.h"

namespace Quolex {
namespace StreamParser {

// A fresh codec parser per query: the picture-size operations read only the frame they are
// given, and the parsers are small objects without allocations.
bool GetKXAVPicSize(uint32_t encodeType, const uint8_t* data, uint32_t length, PicSize& size) {
    switch (encodeType) {
        case ENC_VIDEO_H264_KX2:
        case ENC_VIDEO_H264:
        case ENC_VIDEO_H264_KX8: {
            CH264ESParser parser;
            return parser.GetPicSize(data, length, size);
        }
        case ENC_VIDEO_H265: {
            CH265ESParser parser;
            return parser.GetPicSize(data, length, size);
        }
        case ENC_VIDEO_MPEG4: {
            CMPEG4ESParser parser;
            return parser.GetPicSize(data, length, size);
        }
        case ENC_VIDEO_JPEG: {
            CJPEGESParser parser;
            return parser.GetPicSize(data, length, size);
        }
        default:
            return false;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
