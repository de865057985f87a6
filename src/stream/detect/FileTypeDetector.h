// Finds the stream type of unknown data, and creates the parser for a stream type.
//
// The detector slides a 4-byte window over the probe input and tests each window value
// against the signatures of the formats the library reads (SignatureRows.cpp). Some
// signatures decide at once, some after a look at the bytes around them, weak ones only after
// they were counted several times. When nothing decided in 4096 bytes, the statistics of the
// MPEG start codes met so far decide whether the data is a bare elementary video stream.
#pragma once

#include <cstdint>

#include "core/LogicData.h"
#include "core/IStreamAnalzyer.h"
#include "stream/detect/SignatureRows.h"
#include "stream/detect/StartCodeStats.h"

namespace Quolex {
namespace StreamParser {

class CFileTypeDetector {
public:
    // How Probe walks the windows. Fast tests only the windows whose top 16 bits can begin a
    // signature and remembers, within one pass, the positions from which the program-stream
    // and ADTS checks are known to fail. Exhaustive runs every row for every window and
    // remembers nothing. Both give the same results; Exhaustive exists to check that.
    enum class ScanMode { Fast, Exhaustive };

    explicit CFileTypeDetector(ScanMode mode = ScanMode::Fast) : m_mode(mode) {}

    // A factory consulted before the built-in table (tests register parsers of their own
    // through it). Null removes it. Set it before parsers are created; not synchronised.
    using StreamParserFactory = IStreamAnalzyer* (*)(uint32_t streamType);
    static void SetExtraStreamParserFactory(StreamParserFactory factory);

    // Examines the probe input; returns the stream type or 0 while undecided. Undecided below
    // 4096 bytes, the whole probe input is kept; the next call goes on from the first window
    // whose verdict the end of the data shaped (with the counters as they stood before it), so
    // that every window counts once and a call costs only what it has not settled. From 4096
    // bytes on only the last 3 bytes are kept, and their windows are not looked at again. A
    // decision leaves the probe input unchanged. The verdict for input given in one block is
    // that of a single scan.
    uint32_t Probe(CLogicData& probe);

    // The stream type that the window w (the big-endian value of the probe bytes p..p+3)
    // decides, or 0. Updates the weak-signature counters.
    uint32_t MatchWindow(CLogicData& probe, uint32_t w, int32_t p);

    // Judges bare elementary video from the start codes collected since fallback began and
    // from the probe input itself: 21 (MPEG-4 Part 2), 25 (MPEG-2), 22 (H.264), 23 (H.265),
    // 26 (SVAC) or 0.
    uint32_t GuessElementaryStream(CLogicData& probe);

    // The stream parser for a stream type (owned by the caller), or null when this build has
    // no stream parser for it.
    IStreamAnalzyer* CreateStreamParser(uint32_t streamType);

    const SignatureCounters& GetCounters() const { return m_counters; }
    const StartCodeStats& GetStartCodeStats() const { return m_startCodes; }
    bool InFallbackMode() const { return m_fallback; }

private:
    // What a scan has gathered up to some window.
    struct ScanState {
        SignatureCounters counters;
        StartCodeStats startCodes;
        Mpeg4VisualStats mpeg4;
    };

    // Looks at the windows whose last byte lies at or after `from`; sets m_unsettled to the
    // last-byte position of the first window whose verdict the end of the data shaped (-1:
    // none) and m_unsettledState to the state before it.
    template <bool kFast>
    uint32_t Scan(SignatureProbe& probe, int32_t from);

    ScanMode m_mode;
    SignatureCounters m_counters;
    StartCodeStats m_startCodes;
    Mpeg4VisualStats m_mpeg4;
    bool m_fallback = false;
    // Last-byte position of the first window the next call looks at: in the kept probe input
    // below 4096 bytes, or the count of kept bytes in fallback.
    int32_t m_resume = 0;
    int32_t m_unsettled = -1;
    ScanState m_unsettledState;
    FailedPaths m_failedPaths;  // per-pass scratch of the fast scan, kept to reuse its storage
};

}  // namespace StreamParser
}  // namespace Quolex
