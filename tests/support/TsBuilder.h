// Builds transport streams for tests: packets with continuity counters per PID, PAT and PMT
// sections in single packets, and PES packets split over as many packets as they need.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "support/PesBuilder.h"

namespace Quolex {
namespace Testing {

using TsBytes = std::vector<uint8_t>;

class TsWriter {
public:
    // One packet carrying payload[from, from + n) (n <= 184); a shorter payload is preceded
    // by adaptation-field stuffing.
    void Packet(uint16_t pid, bool unitStart, const TsBytes& payload, size_t from, size_t n) {
        TsBytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid), 0};
        const uint8_t cc = m_cc[pid]++ & 0x0F;
        if (n < 184) {
            p[3] = static_cast<uint8_t>(0x30 | cc);
            const size_t afLength = 183 - n;
            p.push_back(static_cast<uint8_t>(afLength));
            if (afLength > 0) p.push_back(0x00);
            for (size_t i = 1; i < afLength; ++i) p.push_back(0xFF);
        } else {
            p[3] = static_cast<uint8_t>(0x10 | cc);
        }
        p.insert(p.end(), payload.begin() + static_cast<long>(from), payload.begin() + static_cast<long>(from + n));
        out.insert(out.end(), p.begin(), p.end());
    }

    void Pes(uint16_t pid, const TsBytes& pes) {
        for (size_t pos = 0; pos < pes.size(); pos += 184) {
            const size_t n = pes.size() - pos < 184 ? pes.size() - pos : 184;
            Packet(pid, pos == 0, pes, pos, n);
        }
    }

    // A section in one packet: pointer_field 0, the section, 0xFF filling.
    void Section(uint16_t pid, const TsBytes& section) {
        TsBytes payload = {0};
        payload.insert(payload.end(), section.begin(), section.end());
        payload.resize(184, 0xFF);
        Packet(pid, true, payload, 0, 184);
    }

    void Pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs) {  // (program, PMT PID)
        const size_t length = 5 + 4 * programs.size() + 4;
        TsBytes s = {0x00, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length), 0, 1, 0xC1, 0, 0};
        for (const auto& p : programs) {
            s.push_back(static_cast<uint8_t>(p.first >> 8));
            s.push_back(static_cast<uint8_t>(p.first));
            s.push_back(static_cast<uint8_t>(0xE0 | (p.second >> 8)));
            s.push_back(static_cast<uint8_t>(p.second));
        }
        s.insert(s.end(), 4, 0);  // CRC, not checked
        Section(0, s);
    }

    // (stream_type, elementary PID) entries; programInfo = the program descriptors.
    void Pmt(uint16_t pid, uint16_t program, const std::vector<std::pair<uint8_t, uint16_t>>& streams,
             const TsBytes& programInfo = {}) {
        const size_t length = 9 + programInfo.size() + 5 * streams.size() + 4;
        TsBytes s = {0x02, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length),
                     static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program), 0xC1, 0, 0, 0xE1, 0x00,
                     static_cast<uint8_t>(0xF0 | (programInfo.size() >> 8)), static_cast<uint8_t>(programInfo.size())};
        s.insert(s.end(), programInfo.begin(), programInfo.end());
        for (const auto& e : streams) {
            s.push_back(e.first);
            s.push_back(static_cast<uint8_t>(0xE0 | (e.second >> 8)));
            s.push_back(static_cast<uint8_t>(e.second));
            s.push_back(0xF0);
            s.push_back(0x00);
        }
        s.insert(s.end(), 4, 0);
        Section(pid, s);
    }

    TsBytes out;

private:
    std::map<uint16_t, uint8_t> m_cc;
};

}  // namespace Testing
}  // namespace Quolex
