#include "stream/detect/SignatureRows.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t Fourcc(const char (&s)[5]) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

constexpr uint32_t Decide(bool holds, uint32_t streamType) { return holds ? streamType : 0; }

constexpr uint32_t kRiff = Fourcc("RIFF");
constexpr uint32_t kKxii = Fourcc("KXII");
constexpr uint32_t kKxav = Fourcc("KXAV");
constexpr uint32_t kKxavLower = Fourcc("kxav");
constexpr uint32_t kKxpt = Fourcc("KXPT");
constexpr uint32_t kStar = Fourcc("STAR");

// Window values of MPEG program-stream units: pack header, system header, PES and the other
// stream ids (ISO/IEC 13818-1 Table 2-18).
constexpr uint32_t kPackStart = 0x000001BA;
constexpr uint32_t kSystemHeaderStart = 0x000001BB;
constexpr uint32_t kLastStreamId = 0x000001FF;
bool IsProgramStreamCode(uint32_t w) { return w >= kPackStart && w <= kLastStreamId; }

// Unit codes of the older maker format.
bool IsOldFormatUnit(uint32_t v) { return v == 0x1F0 || (v >= 0x1FA && v <= 0x1FD); }

constexpr uint32_t kTsSyncRun = 10;
constexpr uint32_t kAdtsFrameRun = 5;
constexpr size_t kAdtsHeaderBytes = 12;
constexpr size_t kMinPathToRemember = 8;

// n probe bytes at a logical position, read by offset through a bounds-checked reader.
// Absent when the range is not wholly inside the probe input; a range that runs past its end
// marks the window's verdict as one that more data may change. Positions computed from input
// fields may lie anywhere, so they arrive as 64-bit values.
class ProbeBytes {
public:
    ProbeBytes(SignatureProbe& probe, int64_t pos, int32_t n) {
        if (pos < 0) return;
        if (pos + n > probe.size) {
            probe.touchedEnd = true;
            return;
        }
        const uint8_t* p = probe.data.GetPointer(static_cast<int32_t>(pos), n);
        if (p != nullptr) m_reader = ByteReader(p, static_cast<size_t>(n));
        m_present = p != nullptr;
    }
    bool Present() const { return m_present; }

    [[nodiscard]] bool U8(size_t off, uint8_t& v) const {
        ByteReader r = m_reader;
        return m_present && r.Skip(off) && r.ReadU8(v);
    }
    [[nodiscard]] bool U16BE(size_t off, uint16_t& v) const {
        ByteReader r = m_reader;
        return m_present && r.Skip(off) && r.ReadU16BE(v);
    }
    [[nodiscard]] bool U16LE(size_t off, uint16_t& v) const {
        ByteReader r = m_reader;
        return m_present && r.Skip(off) && r.ReadU16LE(v);
    }
    [[nodiscard]] bool U32LE(size_t off, uint32_t& v) const {
        ByteReader r = m_reader;
        return m_present && r.Skip(off) && r.ReadU32LE(v);
    }
    [[nodiscard]] bool U32BE(size_t off, uint32_t& v) const {
        ByteReader r = m_reader;
        return m_present && r.Skip(off) && r.ReadU32BE(v);
    }
    bool Equals(size_t off, const void* bytes, size_t n) const {
        ByteReader r = m_reader;
        const uint8_t* got = nullptr;
        return m_present && r.Skip(off) && r.ReadBytes(n, got) && std::memcmp(got, bytes, n) == 0;
    }
    bool EqualsText(size_t off, const char* text) const { return Equals(off, text, std::strlen(text)); }

private:
    ByteReader m_reader;
    bool m_present = false;
};

uint32_t U32BEAt(SignatureProbe& probe, int64_t pos, bool& present) {
    uint32_t v = 0;
    present = ProbeBytes(probe, pos, 4).U32BE(0, v);
    return v;
}

// ---- Checks shared by several rows ---------------------------------------------------------

// The 24-byte frame header of KXAV and of its ZLAV relative: a known type byte, a total length
// of at most 10 MiB, and the low 8 bits of the sum of bytes 0..22 in byte 23.
bool ValidKxavHeader(SignatureProbe& probe, int32_t p) {
    ProbeBytes h(probe, p, 24);
    uint8_t type = 0;
    uint32_t total = 0;
    if (!h.U8(4, type) || !h.U32LE(12, total)) return false;
    switch (type) {
        case 0x80: case 0xF0: case 0xF1: case 0xFB: case 0xFC: case 0xFD: case 0xFE: break;
        default: return false;
    }
    if (total > 0xA00000) return false;
    uint32_t sum = 0;
    for (size_t k = 0; k < 23; ++k) {
        uint8_t b = 0;
        if (!h.U8(k, b)) return false;
        sum += b;
    }
    uint8_t check = 0;
    return h.U8(23, check) && (sum & 0xFF) == check;
}

// One of the three header layouts of the older maker format: the header of h bytes is
// followed by a payload that starts like an elementary stream (0, 1 or a start code), and the
// payload of L bytes by the next unit.
bool OldFormatLayoutHolds(SignatureProbe& probe, int64_t s, int64_t n) {
    bool present = false;
    const uint32_t head = U32BEAt(probe, s, present);
    if (!present || !(head == 0 || head == 1 || (head & 0xFFFFFF00u) == 0x100)) return false;
    const uint32_t next = U32BEAt(probe, n, present);
    return present && IsOldFormatUnit(next);
}

struct OldLayout {
    int32_t headerLength;
    int32_t lengthField;  // offset of the u32 whose low 24 bits are the payload length
};
constexpr OldLayout kLayoutsFbFd[] = {{16, 12}, {8, 4}, {20, 12}};
constexpr OldLayout kLayoutsFaFc[] = {{8, 4}, {16, 12}, {12, 4}};

bool OldFormatCheck(SignatureProbe& probe, uint32_t w, int32_t p) {
    const OldLayout* layouts = nullptr;
    if (w == 0x1FB || w == 0x1FD) layouts = kLayoutsFbFd;
    if (w == 0x1FA || w == 0x1FC) layouts = kLayoutsFaFc;
    if (layouts == nullptr) {
        // Any other window tests the start of the data (s = n = 0); the answer is the same for
        // every window of a pass.
        if (probe.headOldFormat < 0) probe.headOldFormat = OldFormatLayoutHolds(probe, 0, 0) ? 1 : 0;
        return probe.headOldFormat == 1;
    }
    for (size_t k = 0; k < 3; ++k) {
        uint32_t field = 0;
        if (!ProbeBytes(probe, int64_t{p} + layouts[k].lengthField, 4).U32LE(0, field)) continue;
        const int64_t s = int64_t{p} + layouts[k].headerLength;
        if (OldFormatLayoutHolds(probe, s, s + (field & 0xFFFFFF))) return true;
    }
    return false;
}

bool KxptCheck(SignatureProbe& probe, int32_t p) {
    if (++probe.counters.kxpt >= 3) return true;
    uint32_t length = 0;
    if (!ProbeBytes(probe, p, 8).U32LE(4, length)) return false;
    return ProbeBytes(probe, int64_t{p} + 8 + length, 4).EqualsText(0, "KXPT");
}

// ---- MPEG program stream -------------------------------------------------------------------

// Marks the verdict as shaped by the end of the data; gives `result`.
bool EndShaped(SignatureProbe& probe, bool result = false) {
    probe.touchedEnd = true;
    return result;
}

// Where the unit whose start code ends at i is followed by the next unit. Returns false when
// the start code is ignored (too close to the end to hold its length); next is -1 when the
// next unit's position cannot be computed from the bytes present.
bool ProgramStreamNextUnit(SignatureProbe& probe, uint32_t w, int32_t i, int64_t& next) {
    const int64_t left = int64_t{probe.size} - i;
    next = -1;
    if (w == kPackStart) {
        if (left <= 10) return EndShaped(probe);
        uint8_t stuffing = 0;  // pack_stuffing_length in the low 3 bits of byte 13 of the pack
        if (ProbeBytes(probe, int64_t{i} + 10, 1).U8(0, stuffing)) next = int64_t{i} + 11 + (stuffing & 7);
        return true;
    }
    if (w == kSystemHeaderStart) {
        if (left <= 9) return EndShaped(probe);
        // Skip the 3-byte stream entries (stream_id with its top bit set).
        int64_t q = int64_t{i} + 9;
        uint8_t b = 0;
        while (ProbeBytes(probe, q, 1).U8(0, b) && (b & 0x80)) {
            if (probe.size - q < 4) return EndShaped(probe, true);
            q += 3;
        }
        if (ProbeBytes(probe, q, 1).U8(0, b) && !(b & 0x80)) next = q;
        return true;
    }
    if (left < 3) return EndShaped(probe);
    uint16_t length = 0;  // PES_packet_length
    if (!ProbeBytes(probe, int64_t{i} + 1, 2).U16BE(0, length)) return true;
    if (int64_t{probe.size} - 1 > int64_t{i} + length + 2)
        next = int64_t{i} + length + 3;
    else
        probe.touchedEnd = true;
    return true;
}

// Outcome of looking at the unit that the current one points to.
enum class UnitStep { Failed, Confirmed, Holds, Continue };

UnitStep ProgramStreamFollow(SignatureProbe& probe, int64_t next) {
    if (next < 0) return UnitStep::Failed;
    bool present = false;
    const uint32_t code = U32BEAt(probe, next, present);
    if (!present) return UnitStep::Failed;
    if (!IsProgramStreamCode(code)) return UnitStep::Continue;
    if (++probe.counters.psUnits >= 2) return UnitStep::Holds;
    return UnitStep::Confirmed;
}

// The scan as stated: byte by byte with a fresh window from p, jumping from unit to unit.
bool ProgramStreamScanPlain(SignatureProbe& probe, int32_t p) {
    uint32_t w = 0xFFFFFFFF;
    int64_t i = p;
    while (i < probe.size) {
        w = (w << 8) | probe.data.GetByte(static_cast<int32_t>(i));
        int64_t next = -1;
        if (!IsProgramStreamCode(w) || !ProgramStreamNextUnit(probe, w, static_cast<int32_t>(i), next)) {
            ++i;
            continue;
        }
        switch (ProgramStreamFollow(probe, next)) {
            case UnitStep::Failed: return false;
            case UnitStep::Holds: return true;
            default: break;
        }
        i = next;
        w = 0xFFFFFFFF;
    }
    probe.touchedEnd = true;  // ran into the end of the data
    return false;
}

// The same scan over the pass's list of program-stream start codes. Every start code the scan
// passes after its last confirmed unit leads to the same failure for any later window that
// reaches it, so those are marked and later scans stop there.
bool ProgramStreamScanFast(SignatureProbe& probe, int32_t p) {
    FailedPaths& failed = *probe.failed;
    std::vector<size_t>& path = failed.SlotScratch();
    path.clear();
    int64_t from = int64_t{p} + 3;  // last byte of the earliest start code the window can see
    bool holds = false;
    while (from < probe.size) {
        size_t slot = 0;
        const int32_t i = failed.PsStartCodeFrom(probe.data, static_cast<int32_t>(from), slot);
        if (i < 0) probe.touchedEnd = true;  // no start code before the end of the data
        if (i < 0 || failed.PsDead(slot)) break;
        path.push_back(slot);
        int64_t next = -1;
        const uint32_t w = 0x100u | probe.data.GetByte(i);
        if (!ProgramStreamNextUnit(probe, w, i, next)) {
            from = int64_t{i} + 1;
            continue;
        }
        const UnitStep step = ProgramStreamFollow(probe, next);
        if (step == UnitStep::Failed) break;
        if (step == UnitStep::Holds) {
            holds = true;
            break;
        }
        if (step == UnitStep::Confirmed) path.clear();
        from = next + 3;
    }
    if (!holds && from >= probe.size) probe.touchedEnd = true;  // ran into the end of the data
    if (!holds)
        for (size_t slot : path) failed.MarkPsDead(slot);
    return holds;
}

// ---- MPEG transport stream and ADTS --------------------------------------------------------

// A run of sync bytes one unit apart from p on; run counts them and starts over at a mismatch.
bool SyncRunCheck(SignatureProbe& probe, int32_t p, uint32_t unit, uint32_t& run) {
    for (int64_t q = int64_t{p} + unit;; q += unit) {
        uint8_t sync = 0;
        if (!ProbeBytes(probe, q, 1).U8(0, sync)) return false;
        if (sync != kTsSyncByte) {
            run = 0;
            return false;
        }
        if (++run >= kTsSyncRun) return true;
    }
}

// Transport packets in any of the unit sizes, 188 bytes first; p is a sync byte's position
// (in 192-byte units it comes after the 4-byte time stamp, which the stride steps over).
bool TransportStreamCheck(SignatureProbe& probe, int32_t p) {
    for (size_t k = 0; k < kTsLayoutCount; ++k)
        if (SyncRunCheck(probe, p, kTsLayouts[k].nSize, probe.counters.tsSyncs[k])) return true;
    return false;
}

// A run of ADTS frames (ISO/IEC 13818-7 adts_fixed_header: syncword 0xFFF, layer 0) from p to
// the end of the data. A broken header anywhere on the run resets the frame counter.
bool AdtsCheck(SignatureProbe& probe, int32_t p) {
    std::vector<int32_t>* path = nullptr;
    if (probe.failed != nullptr) {
        path = &probe.failed->Scratch();
        path->clear();
    }
    int64_t pos = p;
    for (;;) {
        ProbeBytes h(probe, pos, static_cast<int32_t>(kAdtsHeaderBytes));
        if (!h.Present()) break;
        uint8_t b0 = 0, b1 = 0;
        uint32_t lengthBits = 0;
        const bool dead = path != nullptr && probe.failed->AdtsDead(static_cast<int32_t>(pos));
        if (dead || !h.U8(0, b0) || !h.U8(1, b1) || !h.U32BE(3, lengthBits) || b0 != 0xFF || (b1 & 0xF6) != 0xF0) {
            probe.counters.adtsFrames = 0;
            if (path != nullptr && path->size() >= kMinPathToRemember) probe.failed->MarkAdtsDead(*path);
            return false;
        }
        if (path != nullptr) path->push_back(static_cast<int32_t>(pos));
        const uint32_t frameLength = (lengthBits >> 13) & 0x1FFF;
        if (frameLength >= 8) {
            pos += frameLength;
            ++probe.counters.adtsFrames;
        } else {
            pos += 1;
        }
    }
    return probe.counters.adtsFrames >= kAdtsFrameRun;
}

// ---- HikPrivate file and block headers -----------------------------------------------------

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

bool HikFileHeader(const ProbeBytes& h, uint32_t& width, uint32_t& height) {
    uint32_t magic = 0, version = 0, system = 0, pictureField = 0, codec = 0;
    if (!h.U32LE(0, magic) || !h.U32LE(12, version) || !h.U32LE(16, system) || !h.U32LE(20, pictureField) ||
        !h.U32LE(24, codec))
        return false;
    if (magic != 1 || (version != 4096 && version != 4097)) return false;
    if (!InRange(system, 4096, version == 4096 ? 4099 : 4102)) return false;
    if (!InRange(codec, 4097, 4103) && !InRange(codec, 8193, 12289)) return false;
    width = height = 0;
    if (version == 4096 && !InRange(pictureField, 4097, 4104)) {
        width = pictureField & 0xFFFF;
        height = pictureField >> 16;
    }
    return true;
}

bool HikBlockHeader(const ProbeBytes& b, uint32_t width, uint32_t height) {
    uint16_t type = 0;
    uint32_t length = 0;
    if (!b.U16LE(0, type) || !b.U32LE(16, length)) return false;
    if (InRange(type, 4099, 4101)) return uint64_t{length} <= uint64_t{width} * height * 3 / 2;
    if (type == 4097 || type == 4098) return length <= 1024;
    if (type == 8193 || type == 8194 || InRange(type, 12289, 12291)) return length < 5121;
    return false;
}

// ---- The rows ------------------------------------------------------------------------------
// Each returns the stream type it decides or 0. Rows that only count need no bytes.

uint32_t RowOldF2(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.oldF2 > 5, STREAM_TYPE_KXOLD); }

uint32_t RowOldChain(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes h(pr, p, 8);
    uint16_t skip = 0;
    if (!h.U16LE(6, skip)) return 0;
    const int64_t k = int64_t{p} + skip + 8;
    bool present = false;
    bool chained = U32BEAt(pr, k, present) == 0x1F0 && present;
    if (!chained) {
        const uint32_t after = U32BEAt(pr, k + 8, present);
        chained = present && IsOldFormatUnit(after);
    }
    if (!chained) return 0;
    return Decide(pr.counters.oldChains++ >= 11, STREAM_TYPE_KXOLD);
}

uint32_t RowSsav(SignatureProbe& pr, uint32_t, int32_t p) {
    uint32_t length = 0;
    if (!ProbeBytes(pr, p, 25).U32LE(21, length)) return 0;
    return Decide(ProbeBytes(pr, int64_t{p} + 25 + length, 4).EqualsText(0, "SSAV"), STREAM_TYPE_SSAV);
}

uint32_t RowFfBlock(SignatureProbe& pr, uint32_t, int32_t p) {
    uint32_t kind = 0;
    if (ProbeBytes(pr, p, 8).U32LE(4, kind) && (kind == 1 || kind == 3)) ++pr.counters.ffBlocks;
    return Decide(pr.counters.ffBlocks >= 3, STREAM_TYPE_STAR_EX);
}

uint32_t RowProgramStream(SignatureProbe& pr, uint32_t, int32_t p) {
    const bool holds = pr.failed != nullptr ? ProgramStreamScanFast(pr, p) : ProgramStreamScanPlain(pr, p);
    return Decide(holds, STREAM_TYPE_PS);
}

// ASF header object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored.
constexpr uint8_t kAsfGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
uint32_t RowAsf(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(ProbeBytes(pr, p, 16).Equals(0, kAsfGuid, 16), STREAM_TYPE_ASF);
}

uint32_t RowMp4Box(SignatureProbe& pr, uint32_t, int32_t) {
    return Decide(++pr.counters.mp4Box >= 2, STREAM_TYPE_MP4);
}

uint32_t RowHikHeader(SignatureProbe&, uint32_t, int32_t p) { return Decide(p == 0, STREAM_TYPE_HIKPRIV); }
uint32_t RowFlv(SignatureProbe&, uint32_t, int32_t p) { return Decide(p == 0, STREAM_TYPE_FLV); }

uint32_t RowLiyuan(SignatureProbe& pr, uint32_t, int32_t p) {
    uint8_t kind = 0;
    if (!ProbeBytes(pr, p, 16).U8(11, kind)) return 0;
    switch (kind) {
        case 0x40: case 0x62: case 0x10: case 0x51: case 0x52: return STREAM_TYPE_LIYUAN;
        default: return 0;
    }
}

uint32_t RowTransportStream(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(TransportStreamCheck(pr, p), STREAM_TYPE_TS);
}

uint32_t RowZlav(SignatureProbe& pr, uint32_t, int32_t p) { return Decide(ValidKxavHeader(pr, p), STREAM_TYPE_ZLAV); }

uint32_t RowCrearo(SignatureProbe& pr, uint32_t, int32_t p) {
    uint32_t offset = 0;
    if (!ProbeBytes(pr, p, 13).U32BE(4, offset)) return 0;
    return Decide(ProbeBytes(pr, int64_t{p} + offset, 4).EqualsText(0, "####"), STREAM_TYPE_CREARO);
}

uint32_t RowH3c(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.h3c > 5, STREAM_TYPE_H3C); }

// Its window lies inside the program-stream row's range, which claims it first: kept for
// completeness of the table, never reached.
uint32_t RowHengYi(SignatureProbe& pr, uint32_t, int32_t) {
    return Decide(++pr.counters.hengYi > 5, STREAM_TYPE_HENGYI);
}

uint32_t RowHuangHeHeader(SignatureProbe&, uint32_t, int32_t p) { return Decide(p == 0, STREAM_TYPE_HUANGHE); }

uint32_t RowHuangHeUnit(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes h(pr, p, 44);
    uint32_t first = 0, second = 0;
    if (!h.U32LE(12, first) || !h.U32LE(40, second)) return 0;
    return Decide(first == 0x06070809 && second == 0x0A0B0C0D, STREAM_TYPE_HUANGHE);
}

uint32_t RowDaliHeader(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes h(pr, p, 7);
    return Decide(h.EqualsText(0, "DALI264") || h.EqualsText(0, "DALIMP4"), STREAM_TYPE_DALI);
}

uint32_t RowDaliMagic(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.dali > 5, STREAM_TYPE_DALI); }
uint32_t RowLvff(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.lvff >= 2, STREAM_TYPE_LVFF); }

uint32_t RowPu8000(SignatureProbe& pr, uint32_t, int32_t) {
    pr.counters.pu8000 += 5;
    return Decide(pr.counters.pu8000 > 10, STREAM_TYPE_PU8000);
}

uint32_t RowPu8000Unit(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes h(pr, p, 24);
    uint32_t a = 0, b = 0, length = 0;
    if (!h.U32LE(0, a) || !h.U32LE(4, b) || !h.U32LE(16, length) || a != 1 || b != 1) return 0;
    ProbeBytes next(pr, int64_t{p} + 24 + length, 8);
    if (!next.U32LE(0, a) || !next.U32LE(4, b)) return 0;
    return Decide(a == 1 && b == 1, STREAM_TYPE_PU8000);
}

uint32_t RowStar(SignatureProbe& pr, uint32_t w, int32_t) {
    pr.counters.star += 5;
    const bool holds = w == kStar ? pr.counters.star > 10 : pr.counters.star >= 10;
    return Decide(holds, STREAM_TYPE_STAR);
}

uint32_t RowZwsj(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.jvs > 5, STREAM_TYPE_ZWSJ); }

// "MDVR" decides either way: "MDVRX" framing, or an H.264 stream behind a plain "MDVR" tag.
uint32_t RowMdvr(SignatureProbe& pr, uint32_t, int32_t p) {
    uint8_t next = 0;
    return ProbeBytes(pr, int64_t{p} + 4, 1).U8(0, next) && next == 'X' ? STREAM_TYPE_MDVRX : STREAM_TYPE_H264;
}

uint32_t RowSanli(SignatureProbe& pr, uint32_t, int32_t p) {
    uint32_t length = 0;
    if (!ProbeBytes(pr, p, 8).U32LE(4, length)) return 0;
    bool present = false;
    const uint32_t next = U32BEAt(pr, int64_t{p} + 32 + length, present);
    return Decide(present && next == 0x000D5354, STREAM_TYPE_SANLI);
}

uint32_t RowLangChi(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(ProbeBytes(pr, p, 60).EqualsText(0, "LAUNCHDIGITAL"), STREAM_TYPE_LANGCHI);
}

constexpr uint8_t kIfvGuid[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
uint32_t RowIfv(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(ProbeBytes(pr, p, 16).Equals(0, kIfvGuid, 16), STREAM_TYPE_IFV);
}

uint32_t RowDvr(SignatureProbe& pr, uint32_t, int32_t) { return Decide(++pr.counters.dvr >= 5, STREAM_TYPE_DVR); }

uint32_t RowTdwy(SignatureProbe& pr, uint32_t, int32_t p) {
    uint32_t length = 0;
    if (!ProbeBytes(pr, p, 32).U32LE(20, length)) return 0;
    bool present = false;
    const uint32_t next = U32BEAt(pr, int64_t{p} + 32 + length, present);
    return Decide(present && (next == 0x11600 || next == 0x1A000 || next == 2), STREAM_TYPE_TDWY);
}

// "IMKH" media headers name the real framing in their system-format field.
uint32_t RowImkh(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes h(pr, p, 40);
    uint16_t system = 0, codec = 0;
    if (!h.U16LE(8, system) || !h.U16LE(10, codec)) return 0;
    switch (system) {
        case 1: return STREAM_TYPE_HIKPRIV;
        case 2: return STREAM_TYPE_HIKPS;
        case 5: return STREAM_TYPE_MP4;
        case 6: return STREAM_TYPE_ASF;
        case 0:
            if (codec == 3) return STREAM_TYPE_MPEG4;
            return Decide(codec == 256, STREAM_TYPE_H264);
        default: return 0;
    }
}

uint32_t RowKaer(SignatureProbe&, uint32_t, int32_t p) { return Decide(p == 0, STREAM_TYPE_KAER); }
uint32_t RowId3(SignatureProbe&, uint32_t, int32_t p) { return Decide(p == 0, STREAM_TYPE_MP3); }

uint32_t RowHikPrivate(SignatureProbe& pr, uint32_t, int32_t p) {
    ProbeBytes file(pr, p, 48);
    uint32_t width = 0, height = 0;
    if (!HikFileHeader(file, width, height)) return 0;
    ProbeBytes block(pr, int64_t{p} + 48, 20);
    return Decide(HikBlockHeader(block, width, height), STREAM_TYPE_HIKPRIV);
}

uint32_t RowAdts(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(p >= 0 && AdtsCheck(pr, p), STREAM_TYPE_AAC);
}

uint32_t RowXgzt(SignatureProbe& pr, uint32_t, int32_t p) {
    return Decide(ProbeBytes(pr, p, 72).EqualsText(0, "AAAAAAAA"), STREAM_TYPE_XGZT);
}

// A row matches the windows w with lo <= (w & mask) <= hi.
struct Row {
    uint32_t mask;
    uint32_t lo;
    uint32_t hi;
    uint32_t (*check)(SignatureProbe&, uint32_t w, int32_t p);
};
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr Row Exact(uint32_t v, uint32_t (*check)(SignatureProbe&, uint32_t, int32_t)) { return {kAll, v, v, check}; }

// Rows of the chain: the first row whose window matches is the only one tried.
constexpr Row kChainRows[] = {
    Exact(0x000001F2, RowOldF2),
    Exact(0x000001F0, RowOldChain),
    Exact(Fourcc("SSAV"), RowSsav),
    Exact(0xFFFFFFFF, RowFfBlock),
    {kAll, kPackStart, kLastStreamId, RowProgramStream},
    Exact(0xA1DCAB8C, RowAsf),
    Exact(Fourcc("ftyp"), RowMp4Box),
    Exact(Fourcc("moov"), RowMp4Box),
    Exact(Fourcc("mdat"), RowMp4Box),
    Exact(Fourcc("4HKH"), RowHikHeader),
    {0xFFFFFF00, Fourcc("FLV\0"), Fourcc("FLV\0"), RowFlv},
    Exact(Fourcc("NWJK"), RowLiyuan),
    {0xFF000000, 0x47000000, 0x47000000, RowTransportStream},
    Exact(Fourcc("ZLAV"), RowZlav),
    Exact(Fourcc("zlav"), RowZlav),
    Exact(Fourcc("####"), RowCrearo),
    Exact(0x57130000, RowH3c),
    Exact(0x000001C7, RowHengYi),
    Exact(Fourcc("HHDV"), RowHuangHeHeader),
    Exact(0x0000010B, RowHuangHeUnit),
    Exact(0x0000010E, RowHuangHeUnit),
    Exact(Fourcc("DALI"), RowDaliHeader),
    Exact(0x55AAAA55, RowDaliMagic),
    Exact(Fourcc("LVFF"), RowLvff),
    Exact(Fourcc("lvf "), RowLvff),
    Exact(Fourcc("pu80"), RowPu8000),
    Exact(0x01000000, RowPu8000Unit),
    Exact(kStar, RowStar),
    Exact(Fourcc("FGGF"), RowStar),
    {0xFFFFFF00, Fourcc("JVS\0"), Fourcc("JVS\0"), RowZwsj},
    Exact(Fourcc("MDVR"), RowMdvr),
    Exact(0x000D5354, RowSanli),
    Exact(Fourcc("LAUN"), RowLangChi),
    Exact(0x11D2D3AB, RowIfv),
};

// Rows tried after the chain for every window that did not decide. No window matches two of
// them.
constexpr Row kTailRows[] = {
    Exact(0x10000902, RowDvr),
    Exact(0x90000902, RowDvr),
    Exact(0x00000002, RowTdwy),
    Exact(Fourcc("IMKH"), RowImkh),
    Exact(Fourcc("KAER"), RowKaer),
    {0xFFFFFF00, Fourcc("ID3\0"), Fourcc("ID3\0"), RowId3},
    Exact(0x01000000, RowHikPrivate),
    {0xFFF00000, 0xFFF00000, 0xFFF00000, RowAdts},
    Exact(Fourcc("AAAA"), RowXgzt),
};

bool Matches(const Row& row, uint32_t w) {
    const uint32_t v = w & row.mask;
    return v >= row.lo && v <= row.hi;
}

// The rows whose windows can begin with each top byte, so that a window is compared only with
// the few rows it may match (bit k stands for row k; rows keep their order).
struct RowIndex {
    uint64_t chain[256] = {};
    uint16_t tail[256] = {};

    static bool MayBeginWith(const Row& row, uint32_t top) {
        const uint32_t v = top & (row.mask >> 24);
        return v >= (row.lo >> 24) && v <= (row.hi >> 24);
    }
    RowIndex() {
        static_assert(std::size(kChainRows) <= 64 && std::size(kTailRows) <= 16, "row index width");
        for (uint32_t top = 0; top < 256; ++top) {
            for (size_t k = 0; k < std::size(kChainRows); ++k)
                if (MayBeginWith(kChainRows[k], top)) chain[top] |= uint64_t{1} << k;
            for (size_t k = 0; k < std::size(kTailRows); ++k)
                if (MayBeginWith(kTailRows[k], top)) tail[top] = static_cast<uint16_t>(tail[top] | (1u << k));
        }
    }
};

const RowIndex& GetRowIndex() {
    static const RowIndex index;
    return index;
}

uint32_t MatchTail(SignatureProbe& probe, uint32_t w, int32_t p) {
    for (uint32_t bits = GetRowIndex().tail[w >> 24]; bits != 0; bits &= bits - 1) {
        const Row& row = kTailRows[__builtin_ctz(bits)];
        if (Matches(row, w)) return row.check(probe, w, p);
    }
    return 0;
}

}  // namespace

uint32_t MatchSignature(SignatureProbe& probe, uint32_t w, int32_t p) {
    if (w == kRiff) {
        ProbeBytes form(probe, int64_t{p} + 8, 4);
        if (form.EqualsText(0, "AVI ")) return STREAM_TYPE_AVI;
        if (form.EqualsText(0, "WAVE")) return STREAM_TYPE_WAV;
        return MatchTail(probe, w, p);
    }
    if (w == kKxii && p == 0) return STREAM_TYPE_KXAV;
    if (w == kKxav || w == kKxavLower) {
        if (ValidKxavHeader(probe, p)) return STREAM_TYPE_KXAV;
        return MatchTail(probe, w, p);
    }
    if (OldFormatCheck(probe, w, p) || (w == kKxpt && KxptCheck(probe, p))) return STREAM_TYPE_KXOLD;
    for (uint64_t bits = GetRowIndex().chain[w >> 24]; bits != 0; bits &= bits - 1) {
        const Row& row = kChainRows[__builtin_ctzll(bits)];
        if (!Matches(row, w)) continue;
        if (const uint32_t r = row.check(probe, w, p)) return r;
        break;
    }
    return MatchTail(probe, w, p);
}

SignaturePrefilter::SignaturePrefilter() : m_bits{}, m_inertRuns{} {
    // Marks every top half t of a window that can satisfy lo <= (w & mask) <= hi.
    auto mark = [this](uint32_t mask, uint32_t lo, uint32_t hi) {
        const uint32_t topMask = mask >> 16;
        const uint32_t topLo = (lo & mask) >> 16;
        const uint32_t topHi = (hi & mask) >> 16;
        auto set = [this](uint32_t t) { m_bits[t >> 6] |= uint64_t{1} << (t & 63); };
        if (topMask == 0xFFFF) {
            for (uint32_t t = topLo; t <= topHi; ++t) set(t);
            return;
        }
        for (uint32_t t = 0; t <= 0xFFFF; ++t)
            if ((t & topMask) >= topLo && (t & topMask) <= topHi) set(t);
    };
    for (const Row& row : kChainRows) mark(row.mask, row.lo & row.mask, row.hi & row.mask);
    for (const Row& row : kTailRows) mark(row.mask, row.lo & row.mask, row.hi & row.mask);
    for (uint32_t w : {kRiff, kKxii, kKxav, kKxavLower, kKxpt}) mark(kAll, w, w);
    mark(kAll, 0x00000100, 0x000001FF);  // start codes, and the old-format unit codes

    constexpr uint32_t kMpeg4StatsEnd = 0x200;  // Mpeg4VisualStats counts windows 2..0x1FF
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t w = b * 0x01010101u;
        bool inert = true;
        if (MayMatch(w)) {
            for (const Row& row : kChainRows) inert = inert && !Matches(row, w);
            for (const Row& row : kTailRows) inert = inert && !Matches(row, w);
            for (uint32_t named : {kRiff, kKxii, kKxav, kKxavLower, kKxpt}) inert = inert && w != named;
            inert = inert && !(w >= 2 && w < kMpeg4StatsEnd);
        }
        if (inert) m_inertRuns[b >> 6] |= uint64_t{1} << (b & 63);
    }
    // Windows that begin like a run of an inert byte come in too, so that the scan can cross
    // the run (they decide and count nothing: no row matches a run window).
    for (uint32_t b = 0; b < 256; ++b)
        if ((m_inertRuns[b >> 6] >> (b & 63)) & 1u) mark(kAll, b * 0x01010000u, b * 0x01010000u | 0xFFFFu);
}

const SignaturePrefilter& GetSignaturePrefilter() {
    static const SignaturePrefilter filter;
    return filter;
}

// ---- Pass memory ---------------------------------------------------------------------------

void FailedPaths::BeginPass(int32_t size) {
    m_size = size;
    m_psCodes.clear();
    m_psDead.clear();
    m_psScanned = 0;
    m_psWindow = 0xFFFFFFFF;
    m_adtsDead.clear();
}

int32_t FailedPaths::PsStartCodeFrom(CLogicData& data, int32_t from, size_t& slot) {
    auto it = std::lower_bound(m_psCodes.begin(), m_psCodes.end(), from);
    if (it != m_psCodes.end()) {
        slot = static_cast<size_t>(it - m_psCodes.begin());
        return *it;
    }
    // Extend the list until one at or after `from` turns up or the data ends.
    while (m_psScanned < m_size) {
        ByteReader run = RunAt(data, m_psScanned, m_size);
        if (run.size() == 0) break;
        const uint8_t* bytes = run.data();
        const int32_t base = m_psScanned;
        const int32_t n = static_cast<int32_t>(run.size());
        for (int32_t k = 0; k < n; ++k) {
            m_psWindow = (m_psWindow << 8) | bytes[k];
            if (!IsProgramStreamCode(m_psWindow)) continue;
            const int32_t i = base + k;
            m_psCodes.push_back(i);
            m_psDead.push_back(0);
            if (i >= from) {
                m_psScanned = i + 1;
                slot = m_psCodes.size() - 1;
                return i;
            }
        }
        m_psScanned = base + n;
    }
    return -1;
}

void FailedPaths::MarkAdtsDead(const std::vector<int32_t>& positions) {
    if (m_adtsDead.empty()) m_adtsDead.assign(static_cast<size_t>(m_size) + 1, 0);
    for (int32_t pos : positions) m_adtsDead[static_cast<size_t>(pos)] = 1;
}

}  // namespace StreamParser
}  // namespace Quolex
