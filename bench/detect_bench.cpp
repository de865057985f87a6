// Throughput of stream-type detection over undecidable data, fed the way the stream front
// feeds its probe input: SetData of each block on a CLogicData, then Probe.
//   BM_ProbeRandom: 4 MiB of random bytes in 64 KiB blocks (every pass is a fallback pass).
//   BM_ProbeRandomZeroRich: the same with every other byte zero, so that most windows pass the
//     prefilter (00 00 xx xx) and reach the row table.
//   BM_ProbeSmallBlocks: 4 KiB of random bytes in blocks of the argument's size: below 4096
//     bytes every call rescans the whole probe input, by design.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "stream/detect/FileTypeDetector.h"

using namespace Quolex::StreamParser;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, bool zeroRich) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(5);
    for (size_t k = 0; k < n; ++k) v[k] = zeroRich && (k & 1) ? 0 : static_cast<uint8_t>(rng());
    return v;
}

void RunProbe(benchmark::State& state, std::vector<uint8_t> input, size_t block) {
    uint32_t type = 0;
    for (auto _ : state) {
        CFileTypeDetector detector;
        CLogicData probe;
        probe.Reserve();
        for (size_t pos = 0; pos < input.size() && type == 0; pos += block) {
            const size_t n = std::min(block, input.size() - pos);
            probe.SetData(input.data() + pos, static_cast<uint32_t>(n));
            type = detector.Probe(probe);
        }
        benchmark::DoNotOptimize(type);
    }
    state.counters["type"] = type;  // 0: the whole input was examined
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_ProbeRandom(benchmark::State& state) { RunProbe(state, RandomBytes(4u << 20, false), 64u << 10); }
void BM_ProbeRandomZeroRich(benchmark::State& state) { RunProbe(state, RandomBytes(4u << 20, true), 64u << 10); }
void BM_ProbeSmallBlocks(benchmark::State& state) {
    RunProbe(state, RandomBytes(4096, false), static_cast<size_t>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_ProbeRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeRandomZeroRich)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeSmallBlocks)->Arg(4096)->Arg(512)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
