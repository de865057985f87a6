#include "stream/detect/FileTypeDetector.h"

#include <new>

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

namespace Quolex {
namespace StreamParser {

namespace {

// Below this many probe bytes the whole probe input is kept and scanned again; from here on
// the elementary-stream fallback judges the data.
constexpr int32_t kFallbackBytes = 4096;
// Bytes kept between fallback passes, so that a window cut by a block boundary is seen whole.
constexpr int32_t kFallbackKeep = 3;

CFileTypeDetector::StreamParserFactory g_extraFactory = nullptr;

}  // namespace

void CFileTypeDetector::SetExtraStreamParserFactory(StreamParserFactory factory) { g_extraFactory = factory; }

// Slides the 4-byte window over the probe input. The fast form lets only windows that pass
// the prefilter into the rows; the first window always goes in, because its old-format check
// looks at the start of the data, which no later window can change within the pass.
template <bool kFast>
uint32_t CFileTypeDetector::Scan(SignatureProbe& probe, Mpeg4VisualStats* mpeg4) {
    const SignaturePrefilter& filter = GetSignaturePrefilter();
    uint32_t w = 0xFFFFFFFF;
    int32_t i = 0;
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
            if (kFast && !filter.MayMatch(w) && base + k != 0) continue;
            const int32_t pos = base + k;
            if (const uint32_t r = MatchSignature(probe, w, pos - 3)) return r;
            if ((w & 0xFFFFFF00u) == 0x100u) m_startCodes.Add(static_cast<uint8_t>(w));
            if (mpeg4 != nullptr) mpeg4->Add(w);  // its windows (below 0x200) all pass the prefilter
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
    const bool fast = m_mode == ScanMode::Fast;
    if (fast) m_failedPaths.BeginPass(size);
    SignatureProbe view{probe, size, m_counters, fast ? &m_failedPaths : nullptr};
    if (size >= kFallbackBytes) m_fallback = true;
    // A fallback pass judges MPEG-4 from all its windows; the scan collects them on its way
    // (when it stops early, a signature decided and nothing is judged).
    Mpeg4VisualStats mpeg4;
    Mpeg4VisualStats* collect = m_fallback ? &mpeg4 : nullptr;
    uint32_t r = fast ? Scan<true>(view, collect) : Scan<false>(view, collect);
    if (r != 0) return r;
    if (m_fallback) {
        r = mpeg4.Judge();
        if (r == 0) r = m_startCodes.Judge();
        // A probe input that the front has just restarted may hold fewer than 3 bytes: keep
        // them all then.
        probe.KeepFrom(size > kFallbackKeep ? size - kFallbackKeep : 0);
        return r;
    }
    m_startCodes = StartCodeStats();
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
        default:
            return nullptr;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
