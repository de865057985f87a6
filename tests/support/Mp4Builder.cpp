/*
 * Writes MP4 test files as big-endian byte vectors by nesting boxes. Each builder returns a
 * finished box, and callers append it inside the payload of its parent. File first copies every
 * track's samples into one mdat payload, chunk by chunk as ChunkSizes cuts them, keeping offsets
 * relative to that payload. It then builds the moov, with an mvhd and one trak per track, whose
 * stco or co64 entries are those offsets moved to where the mdat payload lands in the file.
 */
#include "support/Mp4Builder.h"

#include <cstring>

namespace Quolex {
namespace StreamParser {
namespace Testing {
namespace Mp4 {

void PutU8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
// Most significant byte first; PutU8 keeps only the low 8 bits of each shift, so PutU16(out,
// 0x1234) writes 12 34.
void PutU16(Bytes& out, uint32_t v) {
    PutU8(out, v >> 8);
    PutU8(out, v);
}
void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v);
}
void PutU64(Bytes& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v >> 32));
    PutU32(out, static_cast<uint32_t>(v));
}
void PutType(Bytes& out, const char* type) { out.insert(out.end(), type, type + 4); }

namespace {
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
}  // namespace

Bytes Box(const char* type, const Bytes& payload, uint32_t sizeOverride) {
    Bytes out;
    // The size counts the 8-byte header. Because 0xFFFFFFFF means "compute", that exact value
    // cannot be requested as damage.
    PutU32(out, sizeOverride != 0xFFFFFFFF ? sizeOverride : static_cast<uint32_t>(payload.size() + 8));
    PutType(out, type);
    Append(out, payload);
    return out;
}

Bytes LargeBox(const char* type, const Bytes& payload) {
    Bytes out;
    // Size field 1 announces a 64-bit size after the type, so the header is 16 bytes and the size
    // is the payload plus 16.
    PutU32(out, 1);
    PutType(out, type);
    PutU64(out, payload.size() + 16);
    Append(out, payload);
    return out;
}

Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes body;
    PutU8(body, version);
    // The 24-bit flags go out as their top byte and then the low 16 bits; for example, flags 3
    // gives 00 00 03.
    PutU8(body, flags >> 16);
    PutU16(body, flags);
    Append(body, payload);
    return Box(type, body);
}

Bytes Ftyp() {
    Bytes body;
    PutType(body, "isom");
    PutU32(body, 0x200);
    PutType(body, "isom");
    PutType(body, "mp41");
    return Box("ftyp", body);
}

Bytes AvcC(const Bytes& sps, const Bytes& pps) {
    // Profile and level are copied from the SPS bytes at indexes 1 and 3 when the SPS is long
    // enough, with 66 and 30 used otherwise. The last two bytes set 4-byte NAL lengths and a count
    // of one SPS; exactly one PPS follows.
    Bytes body{1, sps.size() > 1 ? sps[1] : uint8_t{66}, 0, sps.size() > 3 ? sps[3] : uint8_t{30}, 0xFF, 0xE1};
    PutU16(body, static_cast<uint32_t>(sps.size()));
    Append(body, sps);
    PutU8(body, 1);
    PutU16(body, static_cast<uint32_t>(pps.size()));
    Append(body, pps);
    return Box("avcC", body);
}

Bytes Esds(uint8_t objectType, const Bytes& specific) {
    // Each descriptor length is a single byte, so the outer ES descriptor length (23 plus the size
    // of `specific`) fits only while `specific` is at most 232 bytes.
    Bytes dsi{0x05, static_cast<uint8_t>(specific.size())};
    Append(dsi, specific);
    Bytes config{0x04, static_cast<uint8_t>(13 + dsi.size()), objectType, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(config, dsi);
    Bytes es{0x03, static_cast<uint8_t>(3 + config.size() + 3), 0, 1, 0};
    Append(es, config);
    Append(es, Bytes{0x06, 0x01, 0x02});
    return FullBox("esds", 0, 0, es);
}

std::vector<size_t> ChunkSizes(const Track& track) {
    std::vector<size_t> chunks;
    size_t sample = 0;
    const size_t samples = track.samples.size();
    // Each stsc row covers the chunks from its firstChunk up to the next row's firstChunk, and the
    // last row is open-ended. Each chunk takes samplesPerChunk samples, and the walk stops when
    // the samples run out, so the last chunk can be short. For example, rows {1,2},{3,1} with five
    // 10-byte samples give {20, 20, 10}. A track whose `samples` is empty gets no chunks.
    for (size_t row = 0; row < track.stsc.size() && sample < samples; ++row) {
        const uint32_t perChunk = track.stsc[row].samplesPerChunk;
        const size_t lastChunk = row + 1 < track.stsc.size() ? track.stsc[row + 1].firstChunk : SIZE_MAX;
        for (size_t chunk = track.stsc[row].firstChunk; chunk < lastChunk && sample < samples; ++chunk) {
            size_t bytes = 0;
            for (uint32_t i = 0; i < perChunk && sample < samples; ++i) bytes += track.samples[sample++].size();
            chunks.push_back(bytes);
        }
    }
    return chunks;
}

namespace {

Bytes SampleEntry(const Track& t) {
    // Six reserved zero bytes come before the data reference index.
    Bytes e(6, 0);
    PutU16(e, 1);  // data reference index
    if (t.handler == "soun") {
        PutU16(e, 0);  // version
        PutU16(e, 0);
        PutU32(e, 0);
        PutU16(e, t.channels);
        PutU16(e, t.bitsPerSample);
        PutU16(e, 0);
        PutU16(e, 0);
        // The sample rate is 16.16 fixed point.
        PutU32(e, t.sampleRate << 16);
    } else {
        e.resize(e.size() + 16, 0);
        PutU16(e, t.width);
        PutU16(e, t.height);
        // The horizontal and vertical resolution fields are 16.16 fixed point, followed by a frame
        // count of 1, a 32-byte empty compressor name, depth 0x18 and pre_defined -1.
        PutU32(e, 0x00480000);
        PutU32(e, 0x00480000);
        PutU32(e, 0);
        PutU16(e, 1);
        e.resize(e.size() + 32, 0);
        PutU16(e, 0x18);
        PutU16(e, 0xFFFF);
    }
    Append(e, t.codecBox);
    // PutType copies exactly four bytes, so `code` must have at least four characters.
    return Box(t.code.c_str(), e);
}

Bytes Stbl(const Track& t, const std::vector<uint64_t>& chunkOffsets) {
    Bytes stbl;
    if (!t.omitStsd) {
        Bytes body;
        PutU32(body, 1);
        Append(body, SampleEntry(t));
        Append(stbl, FullBox("stsd", 0, 0, body));
    }
    if (!t.omitStts) {
        Bytes body;
        PutU32(body, static_cast<uint32_t>(t.stts.size()));
        for (const auto& run : t.stts) {
            PutU32(body, run.first);
            PutU32(body, run.second);
        }
        Append(stbl, FullBox("stts", 0, 0, body));
    }
    if (t.hasStss) {
        Bytes body;
        PutU32(body, static_cast<uint32_t>(t.stss.size()));
        for (uint32_t s : t.stss) PutU32(body, s);
        Append(stbl, FullBox("stss", 0, 0, body));
    }
    if (!t.omitStsc) {
        Bytes body;
        PutU32(body, static_cast<uint32_t>(t.stsc.size()));
        for (const StscRow& row : t.stsc) {
            PutU32(body, row.firstChunk);
            PutU32(body, row.samplesPerChunk);
            // Every row points at sample description 1, the only entry stsd writes.
            PutU32(body, 1);
        }
        Append(stbl, FullBox("stsc", 0, 0, body));
    }
    if (!t.omitStsz) {
        Bytes body;
        const bool sizesOnly = t.samples.empty();
        // A nonzero constantSize leaves out the per-sample table while still writing the count.
        // The count comes from sampleSizes only when no sample data is given.
        PutU32(body, t.constantSize);
        PutU32(body, static_cast<uint32_t>(sizesOnly ? t.sampleSizes.size() : t.samples.size()));
        if (t.constantSize == 0 && sizesOnly)
            for (uint32_t size : t.sampleSizes) PutU32(body, size);
        else if (t.constantSize == 0)
            for (const Bytes& s : t.samples) PutU32(body, static_cast<uint32_t>(s.size()));
        Append(stbl, FullBox("stsz", 0, 0, body));
    }
    if (!t.omitStco) {
        Bytes body;
        PutU32(body, static_cast<uint32_t>(chunkOffsets.size()));
        for (uint64_t offset : chunkOffsets) {
            // offsetBase moves every entry away from the real data. With stco, a sum above 32 bits
            // is cut to its low 32 bits.
            if (t.co64) PutU64(body, offset + t.offsetBase);
            else PutU32(body, static_cast<uint32_t>(offset + t.offsetBase));
        }
        Append(stbl, FullBox(t.co64 ? "co64" : "stco", 0, 0, body));
    }
    Append(stbl, t.extraStbl);
    return Box("stbl", stbl);
}

}  // namespace

Bytes Trak(const Track& t, const std::vector<uint64_t>& chunkOffsets, uint32_t trackId) {
    Bytes tkhd;
    PutU32(tkhd, 0);
    PutU32(tkhd, 0);
    PutU32(tkhd, trackId);
    PutU32(tkhd, 0);
    PutU32(tkhd, 0);
    tkhd.resize(tkhd.size() + 16, 0);
    // Width and height follow the matrix as 16.16 fixed point.
    for (int32_t m : t.matrix) PutU32(tkhd, static_cast<uint32_t>(m));
    PutU32(tkhd, uint32_t{t.width} << 16);
    PutU32(tkhd, uint32_t{t.height} << 16);

    Bytes mdhd;
    PutU32(mdhd, 0);
    PutU32(mdhd, 0);
    PutU32(mdhd, t.timeScale);
    PutU32(mdhd, 0);
    PutU32(mdhd, 0x55C40000);
    Bytes hdlr;
    PutU32(hdlr, 0);
    PutType(hdlr, t.handler.c_str());
    hdlr.resize(hdlr.size() + 12, 0);
    PutU8(hdlr, 0);
    // minf holds only the stbl; no media header or dinf is written.
    Bytes minf = Box("minf", Stbl(t, chunkOffsets));
    Bytes mdia;
    Append(mdia, FullBox("mdhd", 0, 0, mdhd));
    Append(mdia, FullBox("hdlr", 0, 0, hdlr));
    Append(mdia, minf);
    Bytes trak;
    // Flags 3 mark the track as enabled and in the movie. Creation time, modification time and
    // duration are written as 0.
    Append(trak, FullBox("tkhd", 0, 3, tkhd));
    Append(trak, Box("mdia", mdia));
    return Box("trak", trak);
}

Bytes Mvhd(uint32_t timeScale, uint32_t duration, uint32_t creationTime, uint32_t nextTrackId) {
    Bytes b;
    PutU32(b, creationTime);
    PutU32(b, creationTime);
    PutU32(b, timeScale);
    PutU32(b, duration);
    PutU32(b, 0x00010000);
    // Rate 1.0 and volume 1.0 are in fixed point; an identity matrix and next_track_ID follow
    // after the reserved bytes.
    PutU16(b, 0x0100);
    b.resize(b.size() + 10, 0);
    const int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (int32_t m : matrix) PutU32(b, static_cast<uint32_t>(m));
    b.resize(b.size() + 24, 0);
    PutU32(b, nextTrackId);
    return FullBox("mvhd", 0, 0, b);
}

Bytes File(const Movie& movie) {
    Bytes data;  // the mdat's payload
    std::vector<std::vector<uint64_t>> relative;
    for (const Track& t : movie.tracks) {
        std::vector<uint64_t> offsets;
        size_t sample = 0;
        for (size_t chunk : ChunkSizes(t)) {
            // The offset is relative to the start of the mdat payload. Whole samples are appended
            // until the chunk's byte count is reached, and that count is their exact sum.
            offsets.push_back(data.size());
            size_t taken = 0;
            while (taken < chunk) {
                taken += t.samples[sample].size();
                Append(data, t.samples[sample++]);
            }
        }
        relative.push_back(offsets);
    }
    const Bytes ftyp = Ftyp();
    auto moovFor = [&](uint64_t dataStart) {
        Bytes moov = Mvhd(movie.timeScale, movie.duration, movie.creationTime,
                          static_cast<uint32_t>(movie.tracks.size() + 1));
        for (size_t i = 0; i < movie.tracks.size(); ++i) {
            std::vector<uint64_t> offsets = relative[i];
            for (uint64_t& o : offsets) o += dataStart;
            // Track IDs run from 1, which matches the nextTrackId of tracks.size() + 1 passed to
            // Mvhd.
            Append(moov, Trak(movie.tracks[i], offsets, static_cast<uint32_t>(i + 1)));
        }
        Append(moov, movie.extraMoov);
        return Box("moov", moov);
    };
    Bytes file = ftyp;
    if (movie.moovFirst) {
        // The moov's size does not depend on the offset values, because every entry has a fixed
        // width. A first pass with offset 0 therefore gives the size, and the real pass places the
        // data after ftyp, moov and the 8-byte mdat header.
        const size_t moovSize = moovFor(0).size();
        Append(file, moovFor(ftyp.size() + moovSize + 8));
        Append(file, Box("mdat", data));
    } else {
        Append(file, Box("mdat", data));
        // ftyp is 24 bytes, so here the first chunk lies at 32.
        Append(file, moovFor(ftyp.size() + 8));
    }
    return file;
}

}  // namespace Mp4
}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
