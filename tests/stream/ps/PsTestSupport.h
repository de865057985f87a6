// Shared pieces of the program stream tests: a run of a parser over a stream in blocks, and
// small H.264 streams with a map.
#pragma once

#include <algorithm>
#include <vector>

#include "core/LogicData.h"
#include "stream/ps/PSStream.h"
#include "es/H26xStreams.h"
#include "support/TsTestSupport.h"
#include "support/PsBuilder.h"

namespace Quolex {
namespace StreamParser {
namespace PsTesting {

namespace T = ::Quolex::Testing;
using ::Quolex::Testing::MapEntry;
using ::Quolex::Testing::PsBytes;
using ::Quolex::Testing::PsWriter;
using ::Quolex::Testing::TsFrame;
using ::Quolex::Testing::TsFrameSink;

inline std::vector<TsFrame> OfType(const std::vector<TsFrame>& frames, uint32_t frameType) {
    std::vector<TsFrame> out;
    for (const TsFrame& f : frames)
        if (f.frameType == frameType) out.push_back(f);
    return out;
}

using PsRun = T::ContainerRun;

inline PsRun RunParser(IStreamAnalzyer& parser, const PsBytes& stream, size_t blockSize, bool flush = true) {
    return T::RunContainerParser(parser, stream, blockSize, flush);
}

inline PsRun RunParser(const PsBytes& stream, size_t blockSize = 1 << 20) {
    CPSStream parser;
    return RunParser(parser, stream, blockSize);
}

inline PsBytes H264Idr(const T::H264Sps& sps = {}) {
    return T::Concat({T::H264Aud(), T::BuildH264Sps(sps), T::BuildH264Pps(), T::BuildH264Slice({})});
}

inline PsBytes H264P() { return T::Concat({T::H264Aud(), T::BuildH264Slice({1, 0, 5})}); }

constexpr uint64_t kPts0 = 90000;
inline const PsBytes kAudioPayload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A pack with the map, then pictures 40 ms apart, one pack each, each followed by an audio
// packet with the same PTS.
inline PsWriter H264Stream(const std::vector<PsBytes>& pictures, const std::vector<MapEntry>& map,
                    const PsBytes& programInfo = {}, bool withAudio = false) {
    PsWriter w;
    w.Pack().SystemHeader().Map(map, programInfo);
    uint64_t pts = kPts0;
    for (const PsBytes& picture : pictures) {
        w.Pack().Pes(0xE0, pts, picture);
        if (withAudio) w.Pes(0xC0, pts, kAudioPayload);
        pts += 3600;
    }
    return w;
}

inline const std::vector<MapEntry> kH264Map = {{0x1B, 0xE0, {}}, {0x90, 0xC0, {}}};

}  // namespace PsTesting
}  // namespace StreamParser
}  // namespace Quolex
