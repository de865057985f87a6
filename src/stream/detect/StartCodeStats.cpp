/*
 * Folds the byte after each 00 00 01 into running counters for several video codecs and turns them
 * into a verdict for a bare elementary stream. StartCodeStats::Add updates the MPEG-2, H.264,
 * H.265 and SVAC counters in one call per code byte. Each codec keeps its own previous-code field,
 * so rules about adjacent codes (a sequence header followed by its extension, an SPS followed by a
 * PPS) hold across calls. Judge tests the codecs in a fixed order and returns the first whose rule
 * holds. JudgeMpeg4Visual works separately: it slides a 4-byte window over the whole probe input
 * and feeds every window to Mpeg4VisualStats.
 */
#include "stream/detect/StartCodeStats.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "stream/detect/SignatureRows.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint32_t Decide(bool holds, uint32_t streamType) { return holds ? streamType : 0; }
}  // namespace

void StartCodeStats::Add(uint8_t c) {
    // MPEG-2: sequence header followed by its extension or a GOP, pictures, slices in order.
    const bool slice = c >= 1 && c < 0xB0;
    // The previous code decides the ordering rule below, so it must be read before mpeg2Prev is
    // overwritten at the end of the MPEG-2 block.
    const bool prevSlice = mpeg2Prev >= 1 && mpeg2Prev < 0xB0;
    if (mpeg2Prev == 0xB3 && (c == 0xB5 || c == 0xB8)) {
        mpeg2Seq = true;
        ++mpeg2SeqCount;
    } else if (c == 0) {
        ++mpeg2Pictures;
    } else if (c == 0xB6) {
        ++mpeg2Bad;
    }
    if (slice) {
        // A slice that follows a slice must not have a lower code. The first slice after any other
        // code must be 1. For example, codes 00 01 02 02 give three good slices, while 00 05 gives
        // one wrong one.
        const bool inOrder = prevSlice ? c >= mpeg2Prev : c == 1;
        ++(inOrder ? mpeg2Good : mpeg2Wrong);
    }
    mpeg2Prev = c;

    // H.264: SPS directly followed by PPS, and slices.
    const uint8_t h264Type = c & 31;
    // Only a PPS directly after an SPS counts as a parameter set; a PPS anywhere else is ignored.
    if (h264Type == 8 && h264Prev == 7) {
        h264ParamSet = true;
        ++h264Count;
    } else if (h264Type == 1 || h264Type == 5) {
        ++h264Count;
    }
    h264Prev = h264Type;

    // H.265: VPS, SPS and PPS, and slice segments.
    const uint8_t h265Type = (c & 0x7E) >> 1;
    if (h265Type == 32) h265Vps = true;
    if (h265Type == 33) h265Sps = true;
    if (h265Type == 34) h265Pps = true;
    // Types 0–9 and 16–21 are the slice-segment types of H.265.
    if (h265Type <= 9 || (h265Type >= 16 && h265Type < 22)) ++h265Count;

    // SVAC: sequence header directly followed by picture header, and slices.
    const uint8_t svacType = (c >> 2) & 15;
    if (svacType == 8 && svacPrev == 7) {
        svacParamSet = true;
        ++svacCount;
    } else if (svacType >= 1 && svacType <= 4) {
        ++svacCount;
    }
    svacPrev = svacType;
}

uint32_t StartCodeStats::Judge() const {
    // Integer products stand in for ratios. Pictures must be at least 0.9 of the sequence count,
    // and good slices at least 0.9 of the pictures. For example, seq 10, pictures 10, good 12
    // gives 90<=100 and 90<=120, so the rule holds.
    if (mpeg2Seq && 9 * mpeg2SeqCount <= 10 * mpeg2Pictures && 9 * mpeg2Pictures <= 10 * mpeg2Good &&
        mpeg2Bad == 0 && mpeg2Good > mpeg2Wrong)
        return STREAM_TYPE_MPEG2;
    // The first codec whose rule holds wins, so MPEG-2 beats H.264, which beats H.265, which beats
    // SVAC.
    if (h264ParamSet && h264Count >= 6) return STREAM_TYPE_H264;
    if (h265Vps && h265Sps && h265Pps && h265Count > 5) return STREAM_TYPE_H265;
    if (svacParamSet && svacCount >= 6) return STREAM_TYPE_SVAC;
    return 0;
}

uint32_t Mpeg4VisualStats::Judge() const {
    // Codes 0x1B7/0x1B8 are tolerated only when rare against the VOPs.
    const uint64_t bad = invalid + (other > 0 && 2 * other < vop ? other : 0);
    // For example, vop 3, videoObject 2, layer 1, visualObject 2 and bad 0 holds, because 3+2 > 4.
    const bool holds =
        vop >= visualObject && vop >= layer && videoObject >= layer && layer >= 1 && bad == 0 && vop + videoObject > 4;
    return Decide(holds, STREAM_TYPE_MPEG4);
}

uint32_t JudgeMpeg4Visual(CLogicData& data) {
    Mpeg4VisualStats stats;
    // Starting with all ones means the first three windows are never below 0x200, so Add ignores
    // them.
    uint32_t w = 0xFFFFFFFF;
    const int32_t size = data.GetSize();
    for (int32_t i = 0; i < size;) {
        // Parts are never joined, but w carries over from one part to the next, so windows that
        // span a part boundary are still fed.
        ByteReader run = RunAt(data, i, size);
        // An empty run ends the scan so the loop cannot stall.
        if (run.size() == 0) break;
        const uint8_t* bytes = run.data();
        for (size_t k = 0; k < run.size(); ++k) {
            w = (w << 8) | bytes[k];
            stats.Add(w);
        }
        i += static_cast<int32_t>(run.size());
    }
    return stats.Judge();
}

}  // namespace StreamParser
}  // namespace Quolex
