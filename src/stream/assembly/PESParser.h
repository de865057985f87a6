// PES packet headers (ISO/IEC 13818-1 2.4.3.6), shared by the program-stream and
// transport-stream parsers: time stamps, header lengths and the payload of a packet.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

// What ParsePESHeader reads from the fixed part of a PES header.
struct PESHeaderInfo {
    uint32_t nStartCode = 0;   // first four bytes: 00 00 01 and stream_id
    uint32_t nPacketLen = 0;   // PES_packet_length + 6; 0 when PES_packet_length is 0
    uint32_t nPayloadLen = 0;  // packet length - header length; 0 when unknown or negative
    uint32_t nHeaderLen = 0;   // PES_header_data_length + 9
    uint32_t nPTS = 0;         // low 32 bits of the 33-bit PTS; 0 when absent
};

// One piece of elementary-stream payload, as the frame assembler takes it.
struct PESPayload {
    const uint8_t* pPayload = nullptr;
    uint32_t nPayloadLen = 0;
    // bit 7: marker present; bit 1: this piece continues a frame; bit 0: more pieces follow.
    uint8_t nMarker = 0;
    uint8_t nDataAlignment = 0;  // data_alignment_indicator
    uint8_t nNoParse = 0;        // the assembler must not parse the frame this piece ends
    uint8_t nDamaged = 0;        // the PES packet was cut short or its lengths disagree
};
static_assert(sizeof(PESPayload) == 16, "the payload descriptor is a 16-byte record");

class CPESParser {
public:
    static constexpr uint32_t kFixedHeaderLen = 9;

    // The full 33-bit PTS. False when the packet has none or its header is too short (logged).
    static bool GetPTS(const uint8_t* pes, uint32_t length, uint64_t& pts);

    // Payload of one complete PES packet: from the end of its header to the end of the data.
    static bool GetPayloadForOnePES(const uint8_t* pes, uint32_t length, PESPayload& out);

    // Payload of a PES packet that may be cut short or followed by further data; returns the
    // number of bytes the packet takes (4 for data too short to hold a header, or all of it
    // when it is shorter still). A packet
    // longer than the data ends at the next PES start code or at the end of the data and is
    // marked damaged.
    static uint32_t GetPayloadWithParse(const uint8_t* pes, uint32_t length, PESPayload& out);

    // The same for a packet of an MPEG-1 system stream (ISO/IEC 11172-1 2.4.3.3): after the
    // length come up to 16 stuffing bytes (0xFF), an optional STD buffer size (2 bytes, '01'
    // first) and the time stamps ('0010' PTS, '0011' PTS and DTS, or the single byte 0x0F).
    // hasPts and pts give the packet's PTS. A header that does not fit its packet or breaks
    // this layout gives no payload and takes the start code only.
    static uint32_t GetMpeg1Payload(const uint8_t* packet, uint32_t length, PESPayload& out, bool& hasPts,
                                    uint64_t& pts);

    // 0; 16 for null data; 6 for fewer than 12 bytes or no 00 00 01 at the start. The PTS
    // takes each of its three parts only when the part's marker bit is set.
    static uint32_t ParsePESHeader(const uint8_t* pes, uint32_t length, PESHeaderInfo& out);

    // Payload after the header, clipped to the data (a payload above 0x10000 bytes is given
    // as empty); returns PES_packet_length + 6, or 0 when the data holds no header.
    static uint32_t GetPESPayload(const uint8_t* pes, uint32_t length, const uint8_t*& payload,
                                  uint32_t& payloadLen);

    // 90000 / (PTS - lastPTS) when the difference is positive, else 0; -1 when the packet has
    // no PTS, on the first call (lastPTS 0, which only stores the PTS) or when the PTS
    // repeats. lastPTS takes the packet's PTS.
    static int32_t GetRateFromPTS(const uint8_t* pes, uint32_t length, uint64_t& lastPTS);
};

}  // namespace StreamParser
}  // namespace Quolex
