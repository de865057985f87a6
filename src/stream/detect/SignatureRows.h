// The signature rows of the stream-type detector: what one 4-byte window of the probe input
// says about the stream type. Internal to CFileTypeDetector.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "core/LogicData.h"
#include "stream/ts/TsPacket.h"

namespace Quolex {
namespace StreamParser {

// Hit counters of the weak signatures (the TS sync run and the ADTS frame run start over at a
// mismatch). Each window of the input counts once, however the input is cut into blocks.
struct SignatureCounters {
    uint32_t dvr = 0;         // 0x10000902 / 0x90000902
    uint32_t jvs = 0;         // "JVS" + any byte
    uint32_t h3c = 0;         // 0x57130000
    uint32_t oldF2 = 0;       // 0x000001F2
    uint32_t kxpt = 0;        // "KXPT"
    uint32_t hengYi = 0;      // 0x000001C7
    uint32_t dali = 0;        // 0x55AAAA55
    uint32_t lvff = 0;        // "LVFF" / "lvf "
    uint32_t pu8000 = 0;      // "pu80"
    uint32_t star = 0;        // "STAR" / "FGGF"
    uint32_t mp4Box = 0;      // "ftyp" / "moov" / "mdat"
    uint32_t psUnits = 0;     // program-stream units confirmed by the unit after them
    uint32_t tsSyncs[kTsLayoutCount] = {};  // 0x47 bytes one unit of each kTsLayouts entry apart
    uint32_t oldChains = 0;   // 0x000001F0 units followed by another old-format unit
    uint32_t ffBlocks = 0;    // 0xFFFFFFFF blocks
    uint32_t adtsFrames = 0;  // chained ADTS frames
};

// Within one pass over unchanged data, remembers where the program-stream scan and the ADTS
// frame run are known to fail, so that windows whose checks run into the same path stop
// there instead of walking it again. Skipping a known failure changes no counter differently
// than walking it would. Storage is reused from pass to pass.
class FailedPaths {
public:
    void BeginPass(int32_t size);

    // Program-stream start codes 00 00 01 BA..FF in increasing order of the index of their
    // last byte, found on demand: the first one ending at or after `from`, or -1.
    int32_t PsStartCodeFrom(CLogicData& data, int32_t from, size_t& slot);
    bool PsDead(size_t slot) const { return m_psDead[slot] != 0; }
    void MarkPsDead(size_t slot) { m_psDead[slot] = 1; }

    bool AdtsDead(int32_t pos) const {
        return !m_adtsDead.empty() && m_adtsDead[static_cast<size_t>(pos)] != 0;
    }
    void MarkAdtsDead(const std::vector<int32_t>& positions);

    std::vector<int32_t>& Scratch() { return m_scratch; }
    std::vector<size_t>& SlotScratch() { return m_slotScratch; }

private:
    int32_t m_size = 0;
    std::vector<int32_t> m_psCodes;  // last-byte index of each program-stream start code
    std::vector<uint8_t> m_psDead;   // per entry of m_psCodes
    int32_t m_psScanned = 0;         // m_psCodes is complete for last bytes below this
    uint32_t m_psWindow = 0xFFFFFFFF;
    std::vector<uint8_t> m_adtsDead;  // per position; empty until a long run failed
    std::vector<int32_t> m_scratch;
    std::vector<size_t> m_slotScratch;
};

// The contiguous part of the probe input (kept part or block) that holds position i, from i
// to the end of that part; empty when i is outside the data. Never joins the two parts. size
// is the probe input's size (the logical buffer's).
inline ByteReader RunAt(const CLogicData& data, int32_t i, int32_t size) {
    if (i >= size) return ByteReader();
    return data.PartAt(i);
}

// One pass's view of the probe input for the rows.
struct SignatureProbe {
    CLogicData& data;
    int32_t size;
    SignatureCounters& counters;
    FailedPaths* failed;  // null: remember nothing (every check walks its whole path)
    int8_t headOldFormat = -1;  // old-format test of the first 4 bytes: -1 not yet made
    // Set by a row whose verdict the end of the data shaped (it wanted bytes beyond it): with
    // more data the same window may decide or count otherwise.
    bool touchedEnd = false;
};

// The stream type that the window w at position p decides, or 0. p is the logical position
// of the window's first byte; it is negative for the first three windows of a pass.
uint32_t MatchSignature(SignatureProbe& probe, uint32_t w, int32_t p);

// A superset test: false means no row can decide or count anything for w, and w is not a
// start code, unless w is the first window of a pass (which always runs every row). Windows
// that begin with two bytes of an inert run (IsInertRun) pass, so that runs can be crossed.
class SignaturePrefilter {
public:
    SignaturePrefilter();
    bool MayMatch(uint32_t w) const { return (m_bits[w >> 22] >> ((w >> 16) & 63)) & 1u; }

    // True when w is four equal bytes b whose window no row decides or counts, that is not a
    // start code and that the MPEG-4 statistics ignore (00 00 00 00, stuffing bytes): inside a
    // run of b every window equals w, and once one was examined the others change nothing
    // (the old-format test of the pass's first bytes is answered once per pass).
    bool IsInertRun(uint32_t w) const {
        const uint32_t b = w & 0xFF;
        return w == b * 0x01010101u && ((m_inertRuns[b >> 6] >> (b & 63)) & 1u);
    }

private:
    uint64_t m_bits[1024];
    uint64_t m_inertRuns[4];
};
const SignaturePrefilter& GetSignaturePrefilter();

}  // namespace StreamParser
}  // namespace Quolex
