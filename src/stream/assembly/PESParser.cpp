#include "stream/assembly/PESParser.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// ParsePESHeader's answer for null data.
constexpr uint32_t kResultNoData = 16;
// ParsePESHeader takes fewer bytes than this as no header at all.
constexpr uint32_t kMinParsedHeader = 12;
// packet_start_code_prefix 00 00 01, the top three bytes of the first word.
constexpr uint32_t kStartCodePrefix = 0x000001;
// PES_packet_length counts the bytes after itself: the start code and the length field.
constexpr uint32_t kBytesBeforeCounted = 6;
// PTS_DTS_flags (ISO/IEC 13818-1 Table 2-21): 2 PTS only, 3 PTS and DTS.
constexpr uint32_t kPtsOnly = 2;
constexpr uint32_t kPtsAndDts = 3;
constexpr uint32_t kTimeStampLen = 5;
// Header data that holds the time stamps and one more byte: that last byte is the marker.
constexpr uint32_t kMarkerAfterNothing = 1;
constexpr uint32_t kMarkerAfterPts = kTimeStampLen + 1;
constexpr uint32_t kMarkerAfterPtsDts = 2 * kTimeStampLen + 1;
constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerBits = 0x03;
// MPEG-1 packet header (ISO/IEC 11172-1 2.4.3.3): stuffing bytes, then the STD buffer field
// ('01' first, 2 bytes), then '0010' PTS, '0011' PTS and DTS, or '00001111' for neither.
constexpr uint8_t kMpeg1Stuffing = 0xFF;
constexpr uint32_t kMpeg1MaxStuffing = 16;
constexpr uint8_t kMpeg1StdBufferMask = 0xC0, kMpeg1StdBuffer = 0x40;
constexpr uint32_t kMpeg1StdBufferLen = 2;
constexpr uint8_t kMpeg1TimeMask = 0xF0, kMpeg1Pts = 0x20, kMpeg1PtsDts = 0x30;
constexpr uint8_t kMpeg1NoTime = 0x0F;
// GetPESPayload gives a longer payload as empty.
constexpr uint32_t kMaxPesPayload = 0x10000;

// The nine fixed bytes of a PES header (ISO/IEC 13818-1 Table 2-21).
struct PesFixedHeader {
    uint32_t nStartCode = 0;         // packet_start_code_prefix and stream_id
    uint16_t nPacketLength = 0;      // PES_packet_length
    uint8_t nFlags1 = 0;             // '10', scrambling, priority, data_alignment_indicator, ...
    uint8_t nFlags2 = 0;             // PTS_DTS_flags and the other optional-field flags
    uint8_t nHeaderDataLength = 0;   // PES_header_data_length

    uint32_t PtsDtsFlags() const { return nFlags2 >> 6; }
    bool HasPts() const { return PtsDtsFlags() == kPtsOnly || PtsDtsFlags() == kPtsAndDts; }
    uint8_t DataAlignment() const { return static_cast<uint8_t>((nFlags1 >> 2) & 1); }
    uint32_t PacketEnd() const { return nPacketLength + kBytesBeforeCounted; }
    uint32_t HeaderLen() const { return nHeaderDataLength + CPESParser::kFixedHeaderLen; }
};

// Borrows the nine bytes and decodes them in place: one check instead of one per field, as
// the transport-stream channels call this for every PES packet.
inline bool ReadFixedHeader(ByteReader& r, PesFixedHeader& h) {
    const uint8_t* p = nullptr;
    if (!r.ReadBytes(CPESParser::kFixedHeaderLen, p)) return false;
    h.nStartCode = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    h.nPacketLength = static_cast<uint16_t>((p[4] << 8) | p[5]);
    h.nFlags1 = p[6];
    h.nFlags2 = p[7];
    h.nHeaderDataLength = p[8];
    return true;
}

// How ReadTimeStamp treats the marker bit after each of the three parts.
enum class MarkerBits {
    kIgnored,        // every part counts
    kPartNeedsMark,  // a part whose marker bit is clear counts as 0
};

// A 5-byte PTS or DTS field (ISO/IEC 13818-1 2.4.3.7): the 33-bit value as parts of 3, 15
// and 15 bits, each followed by a marker bit. The one decode of a PES time stamp.
inline bool ReadTimeStamp(ByteReader& r, MarkerBits markers, uint64_t& out) {
    out = 0;
    const uint8_t* p = nullptr;
    if (!r.ReadBytes(kTimeStampLen, p)) return false;
    const uint8_t high = p[0];
    const uint32_t middle = (uint32_t{p[1]} << 8) | p[2];
    const uint32_t low = (uint32_t{p[3]} << 8) | p[4];
    const bool any = markers == MarkerBits::kIgnored;
    if (any || (high & 1)) out |= uint64_t{(high >> 1) & 7u} << 30;
    if (any || (middle & 1)) out |= static_cast<uint64_t>(middle >> 1) << 15;
    if (any || (low & 1)) out |= static_cast<uint64_t>(low >> 1);
    return true;
}

// What GetPayloadWithParse consumes of data too short for a header: the four bytes of a
// start code, but never more than the data holds (a caller steps on by the result).
uint32_t ShortPacketResult(uint32_t length) { return length < 4 ? length : 4; }

bool IsPesStartCode(uint32_t code) { return code >= 0x000001BC && code <= 0x000001FF; }

// Offset of the first PES start code that begins at or after byte 6 of a packet (after its
// start code and length field), or the packet's size.
uint32_t NextPesStart(const uint8_t* pes, uint32_t length) {
    ByteReader scan(pes, length);
    if (!scan.Skip(kBytesBeforeCounted)) return length;
    uint32_t window = 0xFFFFFFFF;
    uint8_t byte = 0;
    for (uint32_t read = 1; scan.ReadU8(byte); ++read) {
        window = (window << 8) | byte;
        if (read >= 4 && IsPesStartCode(window)) return static_cast<uint32_t>(scan.position()) - 4;
    }
    return length;
}

}  // namespace

bool CPESParser::GetPTS(const uint8_t* pes, uint32_t length, uint64_t& pts) {
    pts = 0;
    ByteReader r(pes, length);
    PesFixedHeader h;
    if (!ReadFixedHeader(r, h)) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return false;
    }
    if (!h.HasPts()) return false;
    ByteReader headerData;
    if (h.nHeaderDataLength < kTimeStampLen || !r.SubReader(h.nHeaderDataLength, headerData)) {
        SP_LOG_ERROR("PES header is not enough to get PTS, need:%d, actual:%d,headerLen:%d, PTS-DTS.\n",
                     kFixedHeaderLen + kTimeStampLen, length, h.nHeaderDataLength);
        return false;
    }
    return ReadTimeStamp(headerData, MarkerBits::kIgnored, pts);
}

bool CPESParser::GetPayloadForOnePES(const uint8_t* pes, uint32_t length, PESPayload& out) {
    out = PESPayload();
    ByteReader r(pes, length);
    PesFixedHeader h;
    if (!ReadFixedHeader(r, h)) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return false;
    }
    if (!r.Skip(h.nHeaderDataLength) || r.remaining() == 0) {
        SP_LOG_WARN("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", length,
                    h.nHeaderDataLength);
        return false;
    }
    if (h.PacketEnd() != length)
        SP_LOG_WARN("PES_packet_length(%d) is not match THE input buffer len(%d).\n", h.PacketEnd(), length);
    out.pPayload = r.current();
    out.nPayloadLen = static_cast<uint32_t>(r.remaining());
    out.nDataAlignment = h.DataAlignment();
    return true;
}

uint32_t CPESParser::GetPayloadWithParse(const uint8_t* pes, uint32_t length, PESPayload& out) {
    out = PESPayload();
    ByteReader r(pes, length);
    PesFixedHeader h;
    if (!ReadFixedHeader(r, h)) {
        SP_LOG_ERROR("PES header must more than %d bytes, actual:%d.\n", kFixedHeaderLen, length);
        return ShortPacketResult(pes == nullptr ? 0 : length);
    }
    const uint32_t headerDataLen = h.nHeaderDataLength;
    ByteReader headerData;
    if (!r.SubReader(headerDataLen, headerData) || r.remaining() == 0) {
        out.nDamaged = 1;
        SP_LOG_ERROR("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", length, headerDataLen);
        return ShortPacketResult(length);
    }
    uint32_t end = h.PacketEnd();
    if (end > length) {
        out.nDamaged = 1;
        SP_LOG_ERROR("PES_packet_length(%d) is above than THE input buffer len(%d).\n", end, length);
        end = NextPesStart(pes, length);
    }
    out.nDataAlignment = h.DataAlignment();
    // A header longer than its time stamps need carries a marker in its last byte.
    const uint32_t flags = h.PtsDtsFlags();
    const bool hasMarker = (flags == 0 && headerDataLen >= kMarkerAfterNothing) ||
                           (flags == kPtsOnly && headerDataLen >= kMarkerAfterPts) ||
                           (flags == kPtsAndDts && headerDataLen >= kMarkerAfterPtsDts);
    uint8_t marker = 0;
    if (hasMarker && headerData.PeekU8(headerDataLen - 1, marker))
        out.nMarker = static_cast<uint8_t>(kMarkerPresent | (marker & kMarkerBits));
    out.pPayload = r.current();
    const uint32_t headerLen = h.HeaderLen();
    if (headerLen > end) {
        out.nDamaged = 1;
        SP_LOG_ERROR("Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", end, headerDataLen);
        out.nPayloadLen = static_cast<uint32_t>(r.remaining());
        return length;
    }
    out.nPayloadLen = end - headerLen;
    return end;
}

uint32_t CPESParser::GetMpeg1Payload(const uint8_t* packet, uint32_t length, PESPayload& out, bool& hasPts,
                                     uint64_t& pts) {
    out = PESPayload();
    hasPts = false;
    pts = 0;
    ByteReader r(packet, length);
    uint16_t packetLength = 0;
    if (!r.Skip(4) || !r.ReadU16BE(packetLength)) return ShortPacketResult(packet == nullptr ? 0 : length);
    uint32_t end = uint32_t{packetLength} + kBytesBeforeCounted;
    if (end > length) {
        out.nDamaged = 1;
        SP_LOG_ERROR("PES_packet_length(%d) is above than THE input buffer len(%d).\n", end, length);
        end = NextPesStart(packet, length);
    }
    ByteReader header(packet, end);
    if (!header.Skip(kBytesBeforeCounted)) return ShortPacketResult(length);
    uint8_t byte = 0;
    for (uint32_t n = 0; header.PeekU8(0, byte) && byte == kMpeg1Stuffing && n < kMpeg1MaxStuffing; ++n)
        (void)header.Skip(1);
    if (header.PeekU8(0, byte) && (byte & kMpeg1StdBufferMask) == kMpeg1StdBuffer) (void)header.Skip(kMpeg1StdBufferLen);
    bool ok = header.PeekU8(0, byte);
    if (ok && (byte & kMpeg1TimeMask) == kMpeg1Pts) {
        ok = ReadTimeStamp(header, MarkerBits::kIgnored, pts);
        hasPts = ok;
    } else if (ok && (byte & kMpeg1TimeMask) == kMpeg1PtsDts) {
        uint64_t dts = 0;
        ok = ReadTimeStamp(header, MarkerBits::kIgnored, pts) && ReadTimeStamp(header, MarkerBits::kIgnored, dts);
        hasPts = ok;
    } else {
        ok = ok && byte == kMpeg1NoTime && header.Skip(1);
    }
    if (!ok || header.remaining() == 0) {
        out.nDamaged = 1;
        hasPts = false;
        return ShortPacketResult(length);
    }
    out.pPayload = header.current();
    out.nPayloadLen = static_cast<uint32_t>(header.remaining());
    return end;
}

uint32_t CPESParser::ParsePESHeader(const uint8_t* pes, uint32_t length, PESHeaderInfo& out) {
    out = PESHeaderInfo();
    if (pes == nullptr) return kResultNoData;
    ByteReader r(pes, length);
    PesFixedHeader h;
    if (length < kMinParsedHeader || !ReadFixedHeader(r, h) || (h.nStartCode >> 8) != kStartCodePrefix)
        return ERR_NULL_PARAM;
    out.nStartCode = h.nStartCode;
    out.nHeaderLen = h.HeaderLen();
    if (h.nPacketLength != 0) {
        out.nPacketLen = h.PacketEnd();
        out.nPayloadLen = out.nPacketLen > out.nHeaderLen ? out.nPacketLen - out.nHeaderLen : 0;
    }
    // The PTS opens the header data; it is read when the header data length covers it and
    // its five bytes are in this piece (the rest of the header data need not be).
    uint64_t pts = 0;
    if (h.HasPts() && h.nHeaderDataLength >= kTimeStampLen && ReadTimeStamp(r, MarkerBits::kPartNeedsMark, pts))
        out.nPTS = static_cast<uint32_t>(pts);
    return ERR_SUCCESS;
}

uint32_t CPESParser::GetPESPayload(const uint8_t* pes, uint32_t length, const uint8_t*& payload,
                                   uint32_t& payloadLen) {
    payload = nullptr;
    payloadLen = 0;
    ByteReader r(pes, length);
    PesFixedHeader h;
    if (!ReadFixedHeader(r, h)) return 0;
    const uint32_t total = h.PacketEnd();
    if (!r.Skip(h.nHeaderDataLength)) return total;
    payload = r.current();
    const uint32_t headerLen = h.HeaderLen();
    uint32_t n = total > headerLen ? total - headerLen : 0;
    if (n > r.remaining()) n = static_cast<uint32_t>(r.remaining());
    if (n > kMaxPesPayload) n = 0;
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
