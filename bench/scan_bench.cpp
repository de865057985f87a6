// Throughput of the start-code scanning loop over 64 MiB fed in 1 MiB blocks, beside memchr
// over the same buffer as the reference (compare ratios, not absolute figures).
#include <benchmark/benchmark.h>

#include "ParserBenchSupport.h"
#include "StreamBenchSupport.h"

#include <cstring>
#include <random>
#include <vector>

#include "support/TestStreamParser.h"

using namespace Quolex::StreamParser;

namespace {

constexpr size_t kInputSize = 64u << 20;
constexpr size_t kBlockSize = 1u << 20;
constexpr int kAbsentByte = 0xFF;  // never generated, so memchr for it reads every byte

// Random bytes 0x00..0xFE (zeros included, as in coded video) without the test start code.
const std::vector<uint8_t>& NoStartCodes() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kInputSize);
        std::mt19937 rng(7);
        for (auto& b : v) b = static_cast<uint8_t>(rng() % 255);
        for (size_t i = 3; i < v.size(); ++i)
            if (v[i - 3] == 0 && v[i - 2] == 0 && v[i - 1] == 1 && v[i] == 0xF0) v[i] = 0xF1;
        return v;
    }();
    return data;
}

// A frame every 4 KiB.
const std::vector<uint8_t>& FrameEvery4K() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v = NoStartCodes();
        const size_t frame = 4096;
        for (size_t pos = 0; pos + frame <= v.size(); pos += frame) {
            const size_t body = frame - Testing::kTestHeaderSize;
            const uint8_t header[] = {0x00, 0x00, 0x01, 0xF0, Testing::kTestHeaderCheck,
                                      static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
            std::memcpy(v.data() + pos, header, sizeof(header));
        }
        return v;
    }();
    return data;
}

void RunScan(benchmark::State& state, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> copy = input;
    size_t frames = 0;
    for (auto _ : state) {
        Testing::TestStreamParser parser(static_cast<Testing::LeadMode>(state.range(0)));
        Quolex::Bench::CountingSink sink;
        Quolex::Bench::ParseInBlocks(parser, copy, kBlockSize, sink, false);
        frames = sink.frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy.size()));
}

void BM_ScanNoStartCode(benchmark::State& state) { RunScan(state, NoStartCodes()); }
void BM_ScanFrameEvery4K(benchmark::State& state) { RunScan(state, FrameEvery4K()); }

// memchr reading every byte of the same input once (its floor on this machine).
void BM_MemchrNoHit(benchmark::State& state) {
    const std::vector<uint8_t>& input = NoStartCodes();
    for (auto _ : state) {
        for (size_t pos = 0; pos < input.size(); pos += kBlockSize)
            benchmark::DoNotOptimize(std::memchr(input.data() + pos, kAbsentByte, kBlockSize));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// memchr stopping at every zero byte of the same input, as the lead-byte scan must.
void BM_MemchrEveryZero(benchmark::State& state) {
    const std::vector<uint8_t>& input = NoStartCodes();
    for (auto _ : state) benchmark::DoNotOptimize(Quolex::Bench::CountWithMemchr(input, 0x00, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

// Argument: how the parser names its start codes (0 not at all: byte-at-a-time window; 1 lead
// byte: memchr; 2 lead and second byte: two-byte search).
BENCHMARK(BM_ScanNoStartCode)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFrameEvery4K)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrNoHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrEveryZero)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
