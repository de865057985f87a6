// A small RTP packetiser for the RTP parser's tests: fixed header with optional CSRC list,
// header extension and padding (RFC 3550), H.264 single NAL unit / FU-A (RFC 6184), H.265
// single NAL unit / FU (RFC 7798), AAC with one AU header (RFC 3640 AAC-hbr) and the 4-byte
// MPEG headers of RFC 2250. Also reads the length-prefixed packet captures in tests/data/rtp.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Quolex {
namespace Testing {

using Packet = std::vector<uint8_t>;

// The optional parts of every packet a packetiser writes.
struct RtpHeaderShape {
    uint8_t nCsrcCount = 0;
    bool bExtension = false;
    uint16_t nExtensionWords = 0;  // 32-bit words after the 4-byte extension header
    uint8_t nPadding = 0;          // padding octets, the count in the last one (0: no P bit)
};

class RtpPacketizer {
public:
    explicit RtpPacketizer(uint8_t payloadType, uint16_t firstSequence = 1, RtpHeaderShape shape = {})
        : m_payloadType(payloadType), m_sequence(firstSequence), m_shape(shape) {}

    void SetShape(const RtpHeaderShape& shape) { m_shape = shape; }
    // Leaves sequence numbers out, as if packets were lost.
    void SkipSequence(uint16_t count) { m_sequence = static_cast<uint16_t>(m_sequence + count); }

    Packet Make(const std::vector<uint8_t>& payload, uint32_t timeStamp, bool marker) {
        Packet p;
        p.push_back(static_cast<uint8_t>(0x80 | (m_shape.nPadding ? 0x20 : 0) | (m_shape.bExtension ? 0x10 : 0) |
                                         (m_shape.nCsrcCount & 0x0F)));
        p.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | (m_payloadType & 0x7F)));
        PutU16(p, m_sequence++);
        PutU32(p, timeStamp);
        PutU32(p, 0x5EC0A11Du);  // SSRC
        for (uint32_t i = 0; i < (m_shape.nCsrcCount & 0x0Fu); ++i) PutU32(p, 0xC5C00000u + i);
        if (m_shape.bExtension) {
            PutU16(p, 0xBEDE);
            PutU16(p, m_shape.nExtensionWords);
            for (uint32_t i = 0; i < m_shape.nExtensionWords; ++i) PutU32(p, 0xE7E7E7E7u);
        }
        p.insert(p.end(), payload.begin(), payload.end());
        if (m_shape.nPadding) {
            p.insert(p.end(), m_shape.nPadding - 1u, 0);
            p.push_back(m_shape.nPadding);
        }
        return p;
    }

    // One access unit (NAL units without start codes) as H.264 packets: a NAL unit that fits
    // into maxPayload goes as a single NAL unit packet, a larger one as FU-A fragments. The
    // marker is set on the last packet when markLast.
    std::vector<Packet> H264(const std::vector<std::vector<uint8_t>>& nals, uint32_t timeStamp, size_t maxPayload,
                             bool markLast = true) {
        return Nals(nals, timeStamp, maxPayload, markLast, 1);
    }
    // The same for H.265 with FU fragments.
    std::vector<Packet> H265(const std::vector<std::vector<uint8_t>>& nals, uint32_t timeStamp, size_t maxPayload,
                             bool markLast = true) {
        return Nals(nals, timeStamp, maxPayload, markLast, 2);
    }

    // RFC 3640 AAC-hbr with one AU header: AU-headers-length 16, then size (13 bits) and
    // index 0.
    Packet Aac(const std::vector<uint8_t>& accessUnit, uint32_t timeStamp) {
        std::vector<uint8_t> payload = {0x00, 0x10, static_cast<uint8_t>(accessUnit.size() >> 5),
                                        static_cast<uint8_t>((accessUnit.size() & 0x1F) << 3)};
        payload.insert(payload.end(), accessUnit.begin(), accessUnit.end());
        return Make(payload, timeStamp, true);
    }

    // RFC 2250: 4-byte MPEG video or audio specific header, then the data.
    Packet Mpeg(const std::vector<uint8_t>& data, uint32_t timeStamp, bool marker) {
        std::vector<uint8_t> payload = {0, 0, 0, 0};
        payload.insert(payload.end(), data.begin(), data.end());
        return Make(payload, timeStamp, marker);
    }

private:
    static void PutU16(Packet& p, uint32_t v) {
        p.push_back(static_cast<uint8_t>(v >> 8));
        p.push_back(static_cast<uint8_t>(v));
    }
    static void PutU32(Packet& p, uint32_t v) {
        PutU16(p, v >> 16);
        PutU16(p, v);
    }

    std::vector<Packet> Nals(const std::vector<std::vector<uint8_t>>& nals, uint32_t timeStamp, size_t maxPayload,
                             bool markLast, size_t headerBytes) {
        std::vector<Packet> out;
        for (size_t n = 0; n < nals.size(); ++n) {
            const std::vector<uint8_t>& nal = nals[n];
            const bool last = markLast && n + 1 == nals.size();
            if (nal.size() <= maxPayload) {
                out.push_back(Make(nal, timeStamp, last));
                continue;
            }
            // FU indicator (H.264: F|NRI|28; H.265: F|49|LayerId|TID) and FU header S|E|type.
            std::vector<uint8_t> prefix;
            uint8_t type = 0;
            if (headerBytes == 1) {
                prefix = {static_cast<uint8_t>((nal[0] & 0xE0) | 28)};
                type = nal[0] & 0x1F;
            } else {
                prefix = {static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)), nal[1]};
                type = (nal[0] >> 1) & 0x3F;
            }
            const size_t chunk = maxPayload - prefix.size() - 1;
            for (size_t pos = headerBytes; pos < nal.size(); pos += chunk) {
                const size_t end = pos + chunk < nal.size() ? pos + chunk : nal.size();
                std::vector<uint8_t> payload = prefix;
                payload.push_back(static_cast<uint8_t>((pos == headerBytes ? 0x80 : 0) |
                                                       (end == nal.size() ? 0x40 : 0) | type));
                payload.insert(payload.end(), nal.begin() + static_cast<long>(pos), nal.begin() + static_cast<long>(end));
                out.push_back(Make(payload, timeStamp, last && end == nal.size()));
            }
        }
        return out;
    }

    uint8_t m_payloadType;
    uint16_t m_sequence;
    RtpHeaderShape m_shape;
};

// The NAL units of an Annex B byte stream, without start codes and without the zero bytes in
// front of the next start code.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
    std::vector<std::vector<uint8_t>> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0) --end;
        nals.emplace_back(stream.begin() + static_cast<long>(starts[k]), stream.begin() + static_cast<long>(end));
    }
    return nals;
}

// Every NAL unit behind a four-byte start code, the form the RTP parser rebuilds.
inline std::vector<uint8_t> JoinAnnexB(const std::vector<std::vector<uint8_t>>& nals) {
    std::vector<uint8_t> out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// tests/data/rtp/<name>: each packet as a 16-bit big-endian length and the datagram.
inline std::vector<Packet> ReadRtpCapture(const std::string& name) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/rtp/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Packet> packets;
    size_t pos = 0;
    while (bytes.size() - pos >= 2) {
        const size_t length = (size_t{bytes[pos]} << 8) | bytes[pos + 1];
        pos += 2;
        if (length > bytes.size() - pos) break;
        packets.emplace_back(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + length));
        pos += length;
    }
    return packets;
}

}  // namespace Testing
}  // namespace Quolex
