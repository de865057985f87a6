#include "stream/KXAVPicSize.h"

namespace Quolex {
namespace StreamParser {

// The codec parsers (CH264ESParser, CH265ESParser, CMPEG4ESParser, CJPEGESParser and their
// GetPicSize) plug in here, one case per encode type; until then no size is found and the
// frame keeps the size its extension items give.
bool GetKXAVPicSize(uint32_t /*encodeType*/, const uint8_t* /*data*/, uint32_t /*length*/, PicSize& /*size*/) {
    return false;
}

}  // namespace StreamParser
}  // namespace Quolex
