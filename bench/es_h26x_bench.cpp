// ParseFrameInfo calls per second on typical 1080p I and P frames of H.264 and H.265 (the
// committed x264/x265 fixtures; the I frames carry their parameter sets).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>

#include "es/H264ESParser.h"
#include "es/H265ESParser.h"
#include "es/H26xStreams.h"

using namespace Quolex::StreamParser;

namespace {

const Quolex::Testing::Bytes& Frame(const char* file, size_t index) {
    static std::vector<Quolex::Testing::AccessUnit> h264 = Quolex::Testing::ReadAccessUnits("h264_1080_ntsc.264");
    static std::vector<Quolex::Testing::AccessUnit> h265 = Quolex::Testing::ReadAccessUnits("h265_1080.265");
    const auto& units = file[3] == '4' ? h264 : h265;
    if (units.size() <= index) {
        std::fprintf(stderr, "fixture %s missing under %s\n", file, SP_TEST_DATA_DIR);
        std::abort();
    }
    return units[index].data;
}

template <typename Parser>
void RunParseFrameInfo(benchmark::State& state, const char* file) {
    const auto& frame = Frame(file, static_cast<size_t>(state.range(0)));
    Parser parser;
    FrameInfo info;
    ClearFrame(info);
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.ParseFrameInfo(frame.data(), static_cast<uint32_t>(frame.size()), info));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void BM_H264ParseFrameInfo(benchmark::State& state) { RunParseFrameInfo<CH264ESParser>(state, "h264"); }
void BM_H265ParseFrameInfo(benchmark::State& state) { RunParseFrameInfo<CH265ESParser>(state, "h265"); }

}  // namespace

// Argument: access unit of the fixture (0 = I frame with parameter sets, 1 = P frame).
BENCHMARK(BM_H264ParseFrameInfo)->ArgName("frame")->Arg(0)->Arg(1);
BENCHMARK(BM_H265ParseFrameInfo)->ArgName("frame")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
