/*
 * Maps an encode type to a newly allocated video parser. HasESParser lists the same five types as
 * CreateESParser's switch, so the two have to change together. The nothrow new turns a failed
 * allocation into a null result instead of an exception.
 */
#include "es/ESParserFactory.h"

#include <new>

#include "es/H264ESParser.h"
#include "es/H265ESParser.h"
#include "es/MPEG2ESParser.h"
#include "es/MPEG4ESParser.h"
#include "es/SvacESParser.h"

namespace Quolex {
namespace StreamParser {

bool HasESParser(uint32_t encodeType) {
    switch (encodeType) {
        case ENC_VIDEO_MPEG4:
        case ENC_VIDEO_H264:
        case ENC_VIDEO_MPEG2:
        case ENC_VIDEO_SVAC:
        case ENC_VIDEO_H265: return true;
        default: return false;
    }
}

std::unique_ptr<CESParser> CreateESParser(uint32_t encodeType) {
    switch (encodeType) {
        case ENC_VIDEO_MPEG4: return std::unique_ptr<CESParser>(new (std::nothrow) CMPEG4ESParser());
        case ENC_VIDEO_H264: return std::unique_ptr<CESParser>(new (std::nothrow) CH264ESParser());
        case ENC_VIDEO_MPEG2: return std::unique_ptr<CESParser>(new (std::nothrow) CMPEG2ESParser());
        case ENC_VIDEO_SVAC: return std::unique_ptr<CESParser>(new (std::nothrow) CSvacESParser());
        case ENC_VIDEO_H265: return std::unique_ptr<CESParser>(new (std::nothrow) CH265ESParser());
        // This covers audio and any unlisted video type; callers can ask HasESParser first to tell
        // this case apart from a failed allocation.
        default: return nullptr;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
