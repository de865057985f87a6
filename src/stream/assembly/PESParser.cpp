#include "stream/assembly/PESParser.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "es/BitReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kPtsFieldEnd = 14;  // the PTS occupies bytes 9..13
// ParsePESHeader's answer for null data.
constexpr uint32_t kResultNoData = 16;

uint32_t PtsDtsFlags(const uint8_t* pes) { return GetBits(static_cast<uint16_t>(LoadU16BE(pes + 6)), 8, 10); }
uint32_t HeaderDataLen(const uint8_t* pes) { return pes[8]; }
uint32_t PacketLenField(const uint8_t* pes) { return LoadU16BE(pes + 4); }

uint64_t ReadPts(const uint8_t* p) {
    return (uint64_t{(p[0] >> 1) & 7u} << 30) | (uint64_t{p[1]} << 22) | (static_cast<uint64_t>(p[2] >> 1) << 15) |
           (uint64_t{p[3]} << 7) | (p[4] >> 1);
}

// What GetPayloadWithParse consumes of data too short for a header: the four bytes of a
// start code, but never more than the data holds (a caller steps on by the result).
uint32_t ShortPacketResult(uint32_t length) { return length < 4 ? length : 4; }

bool IsPesStartCode(uint32_t code) { return code >= 0x000001BC && code <= 0x000001FF; }

}  // namespace

bool CPESParser::GetPTS(const uint8_t* pes, uint32_t length, uint64_t& pts) {
    pts = 0;
    if (pes == nullptr || length < kFixedHeaderLen) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return false;
    }
    const uint32_t flags = PtsDtsFlags(pes);
    if (flags != 2 && flags != 3) return false;
    const uint32_t headerDataLen = HeaderDataLen(pes);
    if (headerDataLen < 5 || uint64_t{headerDataLen} + kFixedHeaderLen > length) {
        SP_LOG_ERROR("PES header is not enough to get PTS, need:%d, actual:%d,headerLen:%d, PTS-DTS.\n",
                     kPtsFieldEnd, length, headerDataLen);
        return false;
    }
    pts = ReadPts(pes + 9);
    return true;
}

bool CPESParser::GetPayloadForOnePES(const uint8_t* pes, uint32_t length, PESPayload& out) {
    out = PESPayload();
    if (pes == nullptr || length < kFixedHeaderLen) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return false;
    }
    const uint32_t headerDataLen = HeaderDataLen(pes);
    if (length <= headerDataLen + kFixedHeaderLen) {
        SP_LOG_WARN("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", length, headerDataLen);
        return false;
    }
    const uint32_t declared = PacketLenField(pes) + 6;
    if (declared != length)
        SP_LOG_WARN("PES_packet_length(%d) is not match THE input buffer len(%d).\n", declared, length);
    const uint32_t headerLen = headerDataLen + kFixedHeaderLen;
    out.pPayload = pes + headerLen;
    out.nPayloadLen = length - headerLen;
    out.nDataAlignment = (pes[6] >> 2) & 1;
    return true;
}

uint32_t CPESParser::GetPayloadWithParse(const uint8_t* pes, uint32_t length, PESPayload& out) {
    out = PESPayload();
    if (pes == nullptr || length < kFixedHeaderLen) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return ShortPacketResult(pes == nullptr ? 0 : length);
    }
    const uint32_t headerDataLen = HeaderDataLen(pes);
    const uint32_t headerLen = headerDataLen + kFixedHeaderLen;
    if (length <= headerLen) {
        out.nDamaged = 1;
        SP_LOG_ERROR("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", length, headerDataLen);
        return ShortPacketResult(length);
    }
    uint32_t end = PacketLenField(pes) + 6;
    if (end > length) {
        out.nDamaged = 1;
        SP_LOG_ERROR("PES_packet_length(%d) is above than THE input buffer len(%d).\n", end, length);
        end = length;
        uint32_t window = 0xFFFFFFFF;
        for (uint32_t i = 6; i < length; ++i) {
            window = (window << 8) | pes[i];
            if (i >= 9 && IsPesStartCode(window)) {
                end = i - 3;
                break;
            }
        }
    }
    // data_alignment_indicator (ISO/IEC 13818-1 Table 2-21).
    out.nDataAlignment = (pes[6] >> 2) & 1;
    // A header longer than its time stamps need carries a marker in its last byte.
    const uint32_t flags = PtsDtsFlags(pes);
    const bool hasMarker = (flags == 0 && headerDataLen >= 1) || (flags == 2 && headerDataLen >= 6) ||
                           (flags == 3 && headerDataLen >= 11);
    if (hasMarker) out.nMarker = static_cast<uint8_t>(0x80 | (pes[headerLen - 1] & 3));
    if (headerLen > end) {
        out.nDamaged = 1;
        SP_LOG_ERROR("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", end, headerDataLen);
        out.pPayload = pes + headerLen;
        out.nPayloadLen = length - headerLen;
        return length;
    }
    out.pPayload = pes + headerLen;
    out.nPayloadLen = end - headerLen;
    return end;
}

uint32_t CPESParser::ParsePESHeader(const uint8_t* pes, uint32_t length, PESHeaderInfo& out) {
    out = PESHeaderInfo();
    if (pes == nullptr) return kResultNoData;
    if (length < 12 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return ERR_NULL_PARAM;
    out.nStartCode = LoadU32BE(pes);
    const uint32_t lengthField = PacketLenField(pes);
    out.nHeaderLen = HeaderDataLen(pes) + kFixedHeaderLen;
    if (lengthField != 0) {
        out.nPacketLen = lengthField + 6;
        out.nPayloadLen = out.nPacketLen > out.nHeaderLen ? out.nPacketLen - out.nHeaderLen : 0;
    }
    const uint32_t flags = PtsDtsFlags(pes);
    if ((flags == 2 || flags == 3) && HeaderDataLen(pes) >= 5 && length >= kPtsFieldEnd) {
        const uint8_t* p = pes + 9;
        uint64_t pts = 0;
        if (p[0] & 1) pts |= uint64_t{(p[0] >> 1) & 7u} << 30;
        if (p[2] & 1) pts |= (uint64_t{p[1]} << 22) | (static_cast<uint64_t>(p[2] >> 1) << 15);
        if (p[4] & 1) pts |= (uint64_t{p[3]} << 7) | (p[4] >> 1);
        out.nPTS = static_cast<uint32_t>(pts);
    }
    return ERR_SUCCESS;
}

uint32_t CPESParser::GetPESPayload(const uint8_t* pes, uint32_t length, const uint8_t*& payload,
                                   uint32_t& payloadLen) {
    payload = nullptr;
    payloadLen = 0;
    if (pes == nullptr || length < kFixedHeaderLen) return 0;
    const uint32_t total = PacketLenField(pes) + 6;
    const uint32_t headerLen = HeaderDataLen(pes) + kFixedHeaderLen;
    if (headerLen > length) return total;
    payload = pes + headerLen;
    uint32_t n = total > headerLen ? total - headerLen : 0;
    if (n > length - headerLen) n = length - headerLen;
    if (n > 0x10000) n = 0;
    payloadLen = n;
    return total;
}

int32_t CPESParser::GetRateFromPTS(const uint8_t* pes, uint32_t length, uint64_t& lastPTS) {
    uint64_t pts = 0;
    if (!GetPTS(pes, length, pts)) return -1;
    const uint64_t previous = lastPTS;
    lastPTS = pts;
    if (previous == 0 || pts == previous) return -1;
    if (pts < previous) return 0;
    return static_cast<int32_t>(90000 / (pts - previous));
}

}  // namespace StreamParser
}  // namespace Quolex
