#include "stream/ps/HikPsStream.h"

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

bool CHikPsStream::Search(CLogicData& data) {
    const int32_t size = data.GetSize();
    uint32_t window = 0xFFFFFFFF;
    for (int32_t i = 0; i < size; ++i) {
        window = (window << 8) | data.GetByte(i);
        if (window == CPSStream::kPackStart) return true;
        if (window != kMediaHeaderMagic) continue;
        const int32_t start = i - 3;
        const uint8_t* header = data.GetPointer(start, kMediaHeaderLen);
        if (header == nullptr) {
            // The header is cut by the end of the block: wait for the rest of it.
            data.KeepFrom(start);
            return false;
        }
        HIKMediaInfo info;
        info.nValue10 = LoadU16LE(header + 10);
        info.nValue12 = LoadU16LE(header + 12);
        info.nChannels = header[14];
        info.nBitsPerSample = header[15];
        info.nSampleRate = LoadU32LE(header + 16);
        info.nBitRate = LoadU32LE(header + 20);
        m_ps.SetHIKMediaInfo(info);
        return true;
    }
    // Nothing yet; only a cut magic value or pack start code is kept.
    data.KeepFrom(size > 3 ? size - 3 : 0);
    return false;
}

uint32_t CHikPsStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    if (!m_found) {
        m_found = Search(data);
        if (!m_found) return ERR_NULL_PARAM;
    }
    m_ps.ParseData(data, sink);
    return ERR_SUCCESS;
}

uint32_t CHikPsStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (!m_found) return ERR_SUCCESS;
    return m_ps.FlushBuffer(data, sink);
}

}  // namespace StreamParser
}  // namespace Quolex
