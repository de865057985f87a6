#include "stream/ps/HikPsStream.h"

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kMagicLen = 4;
constexpr uint8_t kMagic0 = 'I', kMagic1 = 'M', kMagic2 = 'K', kMagic3 = 'H';
// Media header fields used (little-endian): 10 and 12 two unnamed values, 14 channels,
// 15 bits per sample, 16 sample rate, 20 bit rate.
constexpr uint32_t kMediaValuesOffset = 10;

// First pack start code whose four bytes have all arrived, or -1.
int32_t FindPackStart(const CLogicData& data) {
    uint32_t code = 0;
    int32_t at = CPSStream::FindUnit(data, 0, code);
    while (at >= 0 && code != CPSStream::kPackStart) at = CPSStream::FindUnit(data, at + 1, code);
    return at;
}

// First position before `end` holding the media header magic "IMKH", all four bytes arrived.
int32_t FindMagic(const CLogicData& data, int32_t end) {
    const int32_t size = data.GetSize();
    for (int32_t at = data.FindPair(0, end, kMagic0, kMagic1); at >= 0;
         at = data.FindPair(at + 1, end, kMagic0, kMagic1)) {
        if (size - at < static_cast<int32_t>(kMagicLen)) return -1;
        if (data.GetByte(at + 2) == kMagic2 && data.GetByte(at + 3) == kMagic3) return at;
    }
    return -1;
}

bool ReadMediaHeader(const uint8_t* header, HIKMediaInfo& info) {
    ByteReader reader(header, CHikPsStream::kMediaHeaderLen);
    return reader.Skip(kMediaValuesOffset) && reader.ReadU16LE(info.nValue10) && reader.ReadU16LE(info.nValue12) &&
           reader.ReadU8(info.nChannels) && reader.ReadU8(info.nBitsPerSample) && reader.ReadU32LE(info.nSampleRate) &&
           reader.ReadU32LE(info.nBitRate);
}

}  // namespace

bool CHikPsStream::Search(CLogicData& data) {
    const int32_t size = data.GetSize();
    // Whichever comes first: a pack start code (the stream has no media header) or the magic.
    const int32_t pack = FindPackStart(data);
    const int32_t start = FindMagic(data, pack >= 0 ? pack + 1 : size);
    if (start >= 0) {
        const uint8_t* header = data.GetPointer(start, kMediaHeaderLen);
        if (header == nullptr) {
            // The header is cut by the end of the block: wait for the rest of it.
            data.KeepFrom(start);
            return false;
        }
        HIKMediaInfo info;
        if (ReadMediaHeader(header, info)) m_ps.SetHIKMediaInfo(info);
        return true;
    }
    if (pack >= 0) return true;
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
