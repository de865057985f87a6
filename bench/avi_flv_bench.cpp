// Throughput of the AVI and FLV stream parsers over ~200 MiB of 1080p H.264 (the movie chunks of
// tests/data/avi/h264_1080.avi and the tags of tests/data/flv/h264_1080.flv repeated after the
// file's own header, built here, never committed) fed in 1 MiB blocks, beside memchr walking the
// same buffer and stopping at every byte a naive search for the chunk ids ('0' of "00dc") or
// tag types (9) would stop at. Both formats carry their frame sizes, so the parsers hop from
// chunk to chunk and must not be slower than that scan (compare ratios, not figures).
#include <benchmark/benchmark.h>

#include "ParserBenchSupport.h"
#include "StreamBenchSupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/LogicData.h"
#include "stream/avi/AVIStream.h"
#include "stream/flv/FlvStream.h"

using namespace Quolex::StreamParser;

namespace {

constexpr size_t kInputSize = 200u << 20;
constexpr size_t kBlockSize = 1u << 20;

std::vector<uint8_t> ReadFixture(const char* relative) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// head once, then body repeated up to kInputSize.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v;
    v.reserve(kInputSize);
    v.insert(v.end(), head.begin(), head.end());
    while (!body.empty() && v.size() + body.size() <= kInputSize) v.insert(v.end(), body.begin(), body.end());
    return v;
}

size_t Find(const std::vector<uint8_t>& v, const char* code) {
    const auto at = std::search(v.begin(), v.end(), code, code + 4);
    return static_cast<size_t>(at - v.begin());
}

// Header and movie list head as written, the movie chunks (up to "idx1") repeated.
const std::vector<uint8_t>& Avi1080p() {
    static const std::vector<uint8_t> data = [] {
        const std::vector<uint8_t> file = ReadFixture("avi/h264_1080.avi");
        const size_t movie = Find(file, "movi") + 4;
        const size_t index = Find(file, "idx1");
        return Repeat({file.begin(), file.begin() + static_cast<long>(movie)},
                      {file.begin() + static_cast<long>(movie), file.begin() + static_cast<long>(index)});
    }();
    return data;
}

// FLV header and first previous-tag-size, then every tag repeated.
const std::vector<uint8_t>& Flv1080p() {
    static const std::vector<uint8_t> data = [] {
        const std::vector<uint8_t> file = ReadFixture("flv/h264_1080.flv");
        constexpr long kHead = 13;
        return Repeat({file.begin(), file.begin() + kHead}, {file.begin() + kHead, file.end()});
    }();
    return data;
}

template <typename Parser>
void RunParser(benchmark::State& state, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> copy = input;
    size_t frames = 0;
    for (auto _ : state) {
        Parser parser;
        Quolex::Bench::CountingSink sink;
        Quolex::Bench::ParseInBlocks(parser, copy, kBlockSize, sink);
        frames = sink.frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy.size()));
}

void BM_AviStream(benchmark::State& state) { RunParser<CAVIStream>(state, Avi1080p()); }
void BM_AviMemchr(benchmark::State& state) { Quolex::Bench::RunMemchrReference(state, Avi1080p(), '0', kBlockSize); }
void BM_FlvStream(benchmark::State& state) { RunParser<CFlvStream>(state, Flv1080p()); }
void BM_FlvMemchr(benchmark::State& state) { Quolex::Bench::RunMemchrReference(state, Flv1080p(), 0x09, kBlockSize); }

}  // namespace

BENCHMARK(BM_AviStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviMemchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlvStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlvMemchr)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
