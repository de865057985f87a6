// Builds MPEG-2 program streams for tests (ISO/IEC 13818-1 2.5): pack headers, system
// headers, program stream maps with descriptors, and PES packets; plus the private map
// descriptors that no public muxer writes ("KXES" and the HIK tags 0x40..0x44).
#pragma once

#include <cstdint>
#include <vector>

#include "support/PesBuilder.h"

namespace Quolex {
namespace Testing {

using PsBytes = std::vector<uint8_t>;

inline void PutU16(PsBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void PutU32(PsBytes& b, uint32_t v) {
    PutU16(b, v >> 16);
    PutU16(b, v & 0xFFFF);
}

struct MapEntry {
    uint8_t streamType;
    uint8_t streamId;
    PsBytes descriptors;
};

class PsWriter {
public:
    // 14-byte MPEG-2 pack header (SCR 0, mux rate 1) and `stuffing` 0xFF bytes.
    PsWriter& Pack(uint8_t stuffing = 0) {
        const PsBytes header = {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x00, 0x00, 0x03,
                                static_cast<uint8_t>(0xF8 | stuffing)};
        Append(header);
        out.insert(out.end(), stuffing, 0xFF);
        return *this;
    }

    PsWriter& SystemHeader() {
        return Append({0, 0, 1, 0xBB, 0, 12, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20});
    }

    // program_stream_map with the program descriptors and one entry per stream; the map
    // length counts everything after it, the CRC is left 0.
    PsWriter& Map(const std::vector<MapEntry>& entries, const PsBytes& programInfo = {}) {
        PsBytes es;
        for (const MapEntry& e : entries) {
            es.push_back(e.streamType);
            es.push_back(e.streamId);
            PutU16(es, static_cast<uint32_t>(e.descriptors.size()));
            es.insert(es.end(), e.descriptors.begin(), e.descriptors.end());
        }
        PsBytes body = {0x80, 0x01};
        PutU16(body, static_cast<uint32_t>(programInfo.size()));
        body.insert(body.end(), programInfo.begin(), programInfo.end());
        PutU16(body, static_cast<uint32_t>(es.size()));
        body.insert(body.end(), es.begin(), es.end());
        PutU32(body, 0);
        PsBytes map = {0, 0, 1, 0xBC};
        PutU16(map, static_cast<uint32_t>(body.size()));
        map.insert(map.end(), body.begin(), body.end());
        return Append(map);
    }

    // A PES packet with its length set; pts in 90 kHz units.
    PsWriter& Pes(uint8_t streamId, uint64_t pts, const PsBytes& es, bool aligned = true, bool withPts = true) {
        PesOptions o;
        o.withLength = true;
        o.aligned = aligned;
        o.withPts = withPts;
        return Append(BuildPes(streamId, pts, es, o));
    }

    // Payloads longer than one PES packet can hold go into several packets, each in a pack
    // of its own; the first carries the PTS.
    PsWriter& PackedPes(uint8_t streamId, uint64_t pts, const PsBytes& es) {
        const size_t kMax = 0xFF00;
        for (size_t pos = 0; pos == 0 || pos < es.size(); pos += kMax) {
            const size_t n = es.size() - pos < kMax ? es.size() - pos : kMax;
            Pack().Pes(streamId, pts, PsBytes(es.begin() + static_cast<long>(pos), es.begin() + static_cast<long>(pos + n)),
                       pos == 0, pos == 0);
        }
        return *this;
    }

    PsWriter& Append(const PsBytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }

    PsBytes out;
};

// ---- "KXES" descriptors (20 bytes, no tag) ----

// Wall-clock time packed as the descriptors carry it (little-endian in the map).
inline uint32_t KXPackedTime(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>(second) | (static_cast<uint32_t>(minute) << 6) | (static_cast<uint32_t>(hour) << 12) |
           (static_cast<uint32_t>(day) << 17) | (static_cast<uint32_t>(month) << 22) |
           (static_cast<uint32_t>(year - 2000) << 26);
}

inline PsBytes KXVideoDescriptor(uint16_t width, uint16_t height, uint32_t packedTime) {
    PsBytes d = {'K', 'X', 'E', 'S', 0, 1, 0, 2};
    PutU16(d, width + 0x1234u);
    PutU16(d, height + 0x1234u);
    PutU16(d, 3);
    PutU16(d, 4);
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(packedTime >> (8 * i)));
    return d;
}

inline PsBytes KXAudioDescriptor(uint16_t encodeType, uint32_t sampleRate, uint16_t bits, uint16_t channels) {
    PsBytes d = {'K', 'X', 'E', 'S', 0, 1};
    PutU16(d, encodeType);
    PutU32(d, sampleRate + 0x1234u);
    PutU16(d, bits + 0x1234u);
    PutU16(d, channels + 0x1234u);
    PutU32(d, 0);
    return d;
}

// ---- HIK descriptors: tag, descriptor_length, content ----

// Tag and length, then `content`; `size` (whole descriptor) pads with zeros or cuts.
inline PsBytes HIKDescriptor(uint8_t tag, PsBytes content, size_t size) {
    content.resize(size - 2, 0);
    PsBytes d = {tag, static_cast<uint8_t>(size - 2)};
    d.insert(d.end(), content.begin(), content.end());
    return d;
}

struct HIKTime {
    int year, month, day, hour, minute, second, millisecond;
};

inline PsBytes HIKStreamDescriptor(const HIKTime& t, uint8_t info = 0, size_t size = 12, char mark0 = 'H') {
    const uint32_t day = static_cast<uint32_t>(t.day), minute = static_cast<uint32_t>(t.minute);
    const uint32_t second = static_cast<uint32_t>(t.second), ms = static_cast<uint32_t>(t.millisecond);
    PsBytes c = {static_cast<uint8_t>(mark0), 'K', 0, 0, static_cast<uint8_t>(t.year - 2000),
                 static_cast<uint8_t>((t.month << 4) | (day >> 1)),
                 static_cast<uint8_t>(((day & 1) << 7) | (static_cast<uint32_t>(t.hour) << 2) | (minute >> 4)),
                 static_cast<uint8_t>(((minute & 15) << 4) | (second >> 2)),
                 static_cast<uint8_t>(((second & 3) << 6) | (ms >> 5)),
                 static_cast<uint8_t>(((ms & 31) << 3) | (info & 7))};
    return HIKDescriptor(0x40, c, size);
}

inline PsBytes HIKDeviceDescriptor(uint8_t fill, size_t size = 20) {
    PsBytes c = {'H', 'K'};
    c.insert(c.end(), 16, fill);
    return HIKDescriptor(0x41, c, size);
}

inline PsBytes HIKVideoDescriptor(uint16_t width, uint16_t height, bool progressive, uint32_t interval,
                                  size_t size = 16) {
    PsBytes c = {0, 0, 0, 0};
    PutU16(c, width);
    PutU16(c, height);
    c.push_back(static_cast<uint8_t>(progressive ? 0x80 : 0x00));
    c.push_back(0);
    c.push_back(0);
    c.push_back(static_cast<uint8_t>(interval >> 15));
    c.push_back(static_cast<uint8_t>(interval >> 7));
    c.push_back(static_cast<uint8_t>((interval & 0x7F) << 1));
    return HIKDescriptor(0x42, c, size);
}

inline PsBytes HIKAudioDescriptor(uint16_t coding, bool stereo, uint32_t sampleRate, uint32_t bitRate,
                                  size_t size = 11) {
    PsBytes c;
    PutU16(c, coding);
    c.push_back(stereo ? 1 : 0);
    c.push_back(static_cast<uint8_t>(sampleRate >> 14));
    c.push_back(static_cast<uint8_t>(sampleRate >> 6));
    c.push_back(static_cast<uint8_t>((sampleRate & 63) << 2));
    c.push_back(static_cast<uint8_t>(bitRate >> 14));
    c.push_back(static_cast<uint8_t>(bitRate >> 6));
    c.push_back(static_cast<uint8_t>((bitRate & 63) << 2));
    return HIKDescriptor(0x43, c, size);
}

inline PsBytes HIKVideoClipDescriptor(size_t size = 10) { return HIKDescriptor(0x44, {}, size); }

}  // namespace Testing
}  // namespace Quolex
