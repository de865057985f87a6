// Throughput of the raw H.264 parser over 200 MiB of 1080p Annex B data (the I P P pictures
// of tests/data/es/h264_1080_ntsc.264 repeated) fed in 1 MiB blocks, beside memchr walking the
// same buffer as the reference (compare ratios, not absolute figures).
#include <benchmark/benchmark.h>

#include "ParserBenchSupport.h"
#include "StreamBenchSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/LogicData.h"
#include "stream/raw/RawH264Stream.h"

using namespace Quolex::StreamParser;

namespace {

constexpr size_t kInputSize = 200u << 20;
constexpr size_t kBlockSize = 1u << 20;

const std::vector<uint8_t>& Stream1080p() {
    static const std::vector<uint8_t> data = [] {
        std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/es/h264_1080_ntsc.264", std::ios::binary);
        const std::vector<uint8_t> once((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> v;
        v.reserve(kInputSize);
        while (!once.empty() && v.size() + once.size() <= kInputSize) v.insert(v.end(), once.begin(), once.end());
        return v;
    }();
    return data;
}

void BM_RawH264(benchmark::State& state) {
    std::vector<uint8_t> copy = Stream1080p();
    size_t frames = 0;
    for (auto _ : state) {
        CRawH264Stream parser;
        Quolex::Bench::CountingSink sink;
        Quolex::Bench::ParseInBlocks(parser, copy, kBlockSize, sink);
        frames = sink.frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy.size()));
}

// memchr stopping at every 01 byte of the same buffer, block by block: what the plainest
// start-code search (memchr for the 01 of 00 00 01) costs.
void BM_MemchrEveryOne(benchmark::State& state) {
    const std::vector<uint8_t>& input = Stream1080p();
    for (auto _ : state) benchmark::DoNotOptimize(Quolex::Bench::CountWithMemchr(input, 0x01, kBlockSize));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK(BM_RawH264)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrEveryOne)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
