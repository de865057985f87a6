#include "stream/detect/FileTypeDetector.h"

#include <algorithm>
#include <new>

#include "core/ByteSearch.h"
#include "core/FrameInfo.h"
#include "stream/ps/HikPsStream.h"
#include "stream/kxav/KXAVStream.h"
#include "stream/ps/PSStream.h"
#include "stream/raw/RawH263Stream.h"
#include "stream/raw/RawH264Stream.h"
#include "stream/raw/RawH265Stream.h"
#include "stream/raw/RawMPEG2Stream.h"
#include "stream/raw/RawMPEG4Stream.h"
#include "stream/raw/RawSvacStream.h"
#include "stream/rtp/RTPStream.h"
#include "stream/ts/TSStream.h"
#include "stream/avi/AVIStream.h"
#include "stream/wav/WavStream.h"
#include "stream/flv/FlvStream.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Below this many probe bytes the whole probe input is kept and scanned again; from here on
// the elementary-stream fallback judges the data.
constexpr int32_t kFallbackBytes = 4096;
// Bytes kept between fallback passes, so that a window cut by a block boundary is seen whole.
constexpr int32_t kFallbackKeep = 3;

CFileTypeDetector::StreamParserFactory g_extraFactory = nullptr;

// How many bytes after bytes[k] continue the run of the window w (four equal bytes) when
// that window is one no signature cares about; 0 otherwise.
int32_t RunAfter(const SignaturePrefilter& filter, uint32_t w, const uint8_t* bytes, int32_t k, int32_t n) {
    if (!filter.IsInertRun(w) || k + 1 >= n) return 0;
    return static_cast<int32_t>(FindByteOtherThan(bytes + k + 1, static_cast<size_t>(n - k - 1), bytes[k]));
}

}  // namespace

void CFileTypeDetector::SetExtraStreamParserFactory(StreamParserFactory factory) { g_extraFactory = factory; }

// Slides the 4-byte window over the probe input. The fast form lets only windows that pass
// the prefilter into the rows; the first window always goes in, because its old-format check
// looks at the start of the data, which no later window can change within the pass.
template <bool kFast>
uint32_t CFileTypeDetector::Scan(SignatureProbe& probe, int32_t from) {
    const SignaturePrefilter& filter = GetSignaturePrefilter();
    m_unsettled = -1;
    uint32_t w = 0xFFFFFFFF;
    // The three bytes before `from` only fill the window.
    int32_t i = std::max(0, from - 3);
    while (i < probe.size) {
        // The contiguous part that holds i. A row that joins the two parts moves their
        // boundary (and may move the kept bytes), so the part is looked up again after that.
        const int32_t keptSize = probe.data.KeptSize();
        ByteReader run = RunAt(probe.data, i, probe.size);
        if (run.size() == 0) break;
        const uint8_t* bytes = run.data();
        const int32_t base = i;
        const int32_t n = static_cast<int32_t>(run.size());
        int32_t k = 0;
        for (; k < n; ++k) {
            w = (w << 8) | bytes[k];
            const int32_t last = base + k;
            if (last < from) continue;
            if (kFast && !filter.MayMatch(w) && last != 0) continue;
            const bool settledSoFar = m_unsettled < 0;
            SignatureCounters before;
            if (settledSoFar) before = m_counters;
            probe.touchedEnd = false;
            if (const uint32_t r = MatchSignature(probe, w, last - 3)) return r;
            if (settledSoFar && probe.touchedEnd) {
                m_unsettled = last;
                m_unsettledState = ScanState{before, m_startCodes, m_mpeg4};
            }
            if ((w & 0xFFFFFF00u) == 0x100u) m_startCodes.Add(static_cast<uint8_t>(w));
            m_mpeg4.Add(w);  // its windows (below 0x200) all pass the prefilter
            // Four equal bytes (a run of zeros, of stuffing; the prefilter lets their windows
            // in): the windows after this one inside the run equal it and, once it was
            // examined, change nothing; the scan goes on at the first other byte.
            if (kFast && (w >> 8) == (w & 0xFFFFFFu)) k += RunAfter(filter, w, bytes, k, n);
            if (probe.data.KeptSize() != keptSize) {
                ++k;
                break;
            }
        }
        i = base + k;
    }
    return 0;
}

uint32_t CFileTypeDetector::Probe(CLogicData& probe) {
    const int32_t size = probe.GetSize();
    // The probe input starts over (the front dropped what it held): so does the scan.
    if (probe.KeptSize() < m_resume) m_resume = 0;
    const bool fast = m_mode == ScanMode::Fast;
    if (fast) m_failedPaths.BeginPass(size);
    SignatureProbe view{probe, size, m_counters, fast ? &m_failedPaths : nullptr};
    if (size >= kFallbackBytes) m_fallback = true;
    // A fallback pass judges MPEG-4 from every window seen; the scans collect them on their
    // way (when one stops early, a signature decided and nothing is judged).
    const uint32_t r = fast ? Scan<true>(view, m_resume) : Scan<false>(view, m_resume);
    if (r != 0) return r;
    if (m_fallback) {
        uint32_t judged = m_mpeg4.Judge();
        if (judged == 0) judged = m_startCodes.Judge();
        // A probe input that the front has just restarted may hold fewer than 3 bytes: keep
        // them all then.
        const int32_t keepFrom = size > kFallbackKeep ? size - kFallbackKeep : 0;
        probe.KeepFrom(keepFrom);
        m_resume = size - keepFrom;
        return judged;
    }
    // Below the fallback size everything stays; the next call goes on from the first window
    // that more data may change, with the counts as they stood before it.
    if (m_unsettled >= 0) {
        m_resume = m_unsettled;
        m_counters = m_unsettledState.counters;
        m_startCodes = m_unsettledState.startCodes;
        m_mpeg4 = m_unsettledState.mpeg4;
    } else {
        m_resume = size;
    }
    probe.KeepFrom(0);
    return 0;
}

uint32_t CFileTypeDetector::MatchWindow(CLogicData& probe, uint32_t w, int32_t p) {
    SignatureProbe view{probe, probe.GetSize(), m_counters, nullptr};
    return MatchSignature(view, w, p);
}

uint32_t CFileTypeDetector::GuessElementaryStream(CLogicData& probe) {
    if (const uint32_t r = JudgeMpeg4Visual(probe)) return r;
    return m_startCodes.Judge();
}

IStreamAnalzyer* CFileTypeDetector::CreateStreamParser(uint32_t streamType) {
    if (g_extraFactory != nullptr) {
        if (IStreamAnalzyer* parser = g_extraFactory(streamType)) return parser;
    }
    switch (streamType) {
        // One case per stream type whose container parser is part of the library. Types
        // without a stream parser (file-only formats, unnamed values) give null, and the
        // front reports 3.
        case STREAM_TYPE_KXAV: return new (std::nothrow) CKXAVStream();
        case STREAM_TYPE_MPEG4_OLD:
        case STREAM_TYPE_MPEG4: return new (std::nothrow) CRawMPEG4Stream();
        case STREAM_TYPE_H264: return new (std::nothrow) CRawH264Stream();
        case STREAM_TYPE_H265: return new (std::nothrow) CRawH265Stream();
        case STREAM_TYPE_MPEG2: return new (std::nothrow) CRawMPEG2Stream();
        case STREAM_TYPE_SVAC: return new (std::nothrow) CRawSvacStream();
        case STREAM_TYPE_H263: return new (std::nothrow) CRawH263Stream();
        case STREAM_TYPE_TS: return new (std::nothrow) CTSStream();
        case STREAM_TYPE_PS:
        case STREAM_TYPE_KXPS: return new (std::nothrow) CPSStream();
        case STREAM_TYPE_HIKPS: return new (std::nothrow) CHikPsStream();
        case STREAM_TYPE_RTP: return new (std::nothrow) CRTPStream();
        case STREAM_TYPE_AVI: return new (std::nothrow) CAVIStream();
        case STREAM_TYPE_WAV: return new (std::nothrow) CWavStream();
        case STREAM_TYPE_FLV: return new (std::nothrow) CFlvStream();
        default:
            return nullptr;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
