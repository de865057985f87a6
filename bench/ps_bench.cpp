// Program stream throughput: 200 MiB of MPEG-2 video + MPEG-1 Layer II audio (the mpeg2_mp2
// fixture repeated with continuous time stamps) through SP_ParseData in 1 MiB blocks, every
// frame taken with SP_GetOneFrame. The reference in the same run is memchr over the same
// buffer (compare the ratio, not absolute figures).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "PesTimeStamps.h"
#include "StreamParser.h"

namespace {

constexpr size_t kTargetSize = 200u << 20;
constexpr size_t kBlockSize = 1u << 20;
constexpr uint64_t kFixtureDuration = 2 * 90000;  // the fixture's 2 seconds in PTS ticks

// Moves the PTS and DTS of every audio and video PES in one copy of the stream by `shift`,
// walking packs and units by their lengths.
void ShiftTimeStamps(std::vector<uint8_t>& s, size_t from, uint64_t shift) {
    size_t pos = from;
    while (pos + 6 <= s.size()) {
        uint8_t* p = s.data() + pos;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++pos;
            continue;
        }
        if (p[3] == 0xBA) {
            if (pos + 14 > s.size()) break;
            pos += 14 + (p[13] & 7);
            continue;
        }
        if (p[3] < 0xBB) {
            ++pos;
            continue;
        }
        const size_t length = 6 + (size_t{p[4]} << 8 | p[5]);
        if (p[3] >= 0xC0 && p[3] <= 0xEF && pos + 19 <= s.size()) Quolex::Bench::ShiftPesTimeStamps(p, shift);
        pos += length;
    }
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> data = [] {
        std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/ps/mpeg2_mp2.mpg", std::ios::binary);
        const std::vector<uint8_t> fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> out;
        out.reserve(kTargetSize + fixture.size());
        for (uint64_t rep = 0; out.size() < kTargetSize && !fixture.empty(); ++rep) {
            const size_t at = out.size();
            out.insert(out.end(), fixture.begin(), fixture.end());
            ShiftTimeStamps(out, at, rep * kFixtureDuration);
        }
        return out;
    }();
    return data;
}

void BM_ProgramStream(benchmark::State& state) {
    std::vector<uint8_t> stream = Stream();
    int64_t frames = 0;
    for (auto _ : state) {
        const SP_HANDLE h = SP_CreateStreamParserEx(SP_STREAM_TYPE_PS, 0);
        SP_FRAME_INFO frame;
        for (size_t pos = 0; pos < stream.size(); pos += kBlockSize) {
            const size_t n = stream.size() - pos < kBlockSize ? stream.size() - pos : kBlockSize;
            if (SP_ParseData(h, stream.data() + pos, static_cast<uint32_t>(n)) != SP_SUCCESS) {
                state.SkipWithError("SP_ParseData failed");
                break;
            }
            while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) ++frames;
        }
        SP_FlushBuffer(h);
        while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) ++frames;
        SP_Destroy(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgramStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of memchr over the same bytes, in the same 1 MiB blocks, counting a byte value.
void BM_MemchrReference(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    int64_t hits = 0;
    for (auto _ : state) {
        for (size_t pos = 0; pos < stream.size(); pos += kBlockSize) {
            const size_t n = stream.size() - pos < kBlockSize ? stream.size() - pos : kBlockSize;
            const uint8_t* p = stream.data() + pos;
            const uint8_t* end = p + n;
            while (p < end) {
                const void* hit = std::memchr(p, 0xA5, static_cast<size_t>(end - p));
                if (hit == nullptr) break;
                ++hits;
                p = static_cast<const uint8_t*>(hit) + 1;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_MemchrReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
