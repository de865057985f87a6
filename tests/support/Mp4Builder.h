// Builds MP4 boxes for tests: box headers (32- and 64-bit sizes), the movie header, tracks with
// their sample tables, sample entries with avcC / esds, and whole files with the sample data in
// an mdat before or after the moov. A test states the tables it is about; the builder lays out
// the rest and computes the chunk offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace Testing {
namespace Mp4 {

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& out, uint32_t v);
void PutU16(Bytes& out, uint32_t v);
void PutU32(Bytes& out, uint32_t v);
void PutU64(Bytes& out, uint64_t v);
void PutType(Bytes& out, const char* type);

// A box with a 32-bit size; size field `sizeOverride` when not ~0 (damage on request).
Bytes Box(const char* type, const Bytes& payload, uint32_t sizeOverride = 0xFFFFFFFF);
// A box with size field 1 and a 64-bit size.
Bytes LargeBox(const char* type, const Bytes& payload);
// A full box: version, flags, payload.
Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload);
Bytes Ftyp();

// avcC with the given SPS and PPS (4-byte NAL lengths).
Bytes AvcC(const Bytes& sps, const Bytes& pps);
// esds with an object type indication and decoder-specific information.
Bytes Esds(uint8_t objectType, const Bytes& specific);

struct StscRow {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
};

struct Track {
    std::string handler = "vide";
    std::string code = "avc1";
    uint32_t timeScale = 25000;
    uint16_t width = 176, height = 144;
    uint16_t channels = 2, bitsPerSample = 16;
    uint32_t sampleRate = 48000;
    Bytes codecBox;                                 // appended to the sample entry
    std::array<int32_t, 9> matrix{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    std::vector<std::pair<uint32_t, uint32_t>> stts;  // sample count, delta
    std::vector<Bytes> samples;                     // the sample data, in order
    std::vector<uint32_t> sampleSizes;              // the stsz sizes when `samples` is empty
    uint32_t constantSize = 0;                      // stsz with a constant size (no table)
    std::vector<StscRow> stsc{{1, 1}};              // default: one sample per chunk
    std::vector<uint32_t> stss;
    bool hasStss = false;
    bool co64 = false;
    bool omitStsd = false, omitStts = false, omitStsz = false, omitStsc = false, omitStco = false;
    Bytes extraStbl;                                // appended inside stbl
    uint64_t offsetBase = 0;                        // added to every chunk offset
};

// Chunk sizes of a track as its stsc cuts its samples.
std::vector<size_t> ChunkSizes(const Track& track);

Bytes Trak(const Track& track, const std::vector<uint64_t>& chunkOffsets, uint32_t trackId);
Bytes Mvhd(uint32_t timeScale, uint32_t duration, uint32_t creationTime, uint32_t nextTrackId);

struct Movie {
    std::vector<Track> tracks;
    uint32_t timeScale = 1000;
    uint32_t duration = 1000;
    uint32_t creationTime = 0;
    bool moovFirst = false;
    Bytes extraMoov;  // appended inside moov
};

// ftyp, then mdat and moov in the order asked; the chunks of all tracks lie in the mdat one
// track after the other, and the offsets in the tables point at them.
Bytes File(const Movie& movie);

}  // namespace Mp4
}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
