// PES packets for container tests (ISO/IEC 13818-1 2.4.3.6).
#pragma once

#include <cstdint>
#include <vector>

namespace Quolex {
namespace Testing {

struct PesOptions {
    bool withLength = false;  // PES_packet_length set (0 = unbounded, as for TS video)
    bool withPts = true;
    bool aligned = false;     // data_alignment_indicator
    int marker = -1;          // >= 0: one more header byte that carries this marker value
};

// 00 00 01 stream_id, PES_packet_length, '10' flags byte, PTS flags, header data length and
// the PTS with its marker bits.
inline std::vector<uint8_t> BuildPes(uint8_t streamId, uint64_t pts, const std::vector<uint8_t>& es,
                                     const PesOptions& o) {
    std::vector<uint8_t> p = {0, 0, 1, streamId, 0, 0, static_cast<uint8_t>(o.aligned ? 0x84 : 0x80),
                              static_cast<uint8_t>(o.withPts ? 0x80 : 0x00), 0};
    if (o.withPts) {
        p.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
        p.push_back(static_cast<uint8_t>(pts >> 22));
        p.push_back(static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
        p.push_back(static_cast<uint8_t>(pts >> 7));
        p.push_back(static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    }
    if (o.marker >= 0) p.push_back(static_cast<uint8_t>(o.marker));
    p[8] = static_cast<uint8_t>(p.size() - 9);
    p.insert(p.end(), es.begin(), es.end());
    if (o.withLength && p.size() - 6 <= 0xFFFF) {
        p[4] = static_cast<uint8_t>((p.size() - 6) >> 8);
        p[5] = static_cast<uint8_t>(p.size() - 6);
    }
    return p;
}

inline std::vector<uint8_t> BuildPes(uint8_t streamId, uint64_t pts, const std::vector<uint8_t>& es,
                                     bool withLength = false) {
    PesOptions o;
    o.withLength = withLength;
    return BuildPes(streamId, pts, es, o);
}

}  // namespace Testing
}  // namespace Quolex
