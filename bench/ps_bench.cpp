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
#include "StreamBenchSupport.h"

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
    Quolex::Bench::RunStreamApi(state, Stream(), SP_STREAM_TYPE_PS, kBlockSize);
}
BENCHMARK(BM_ProgramStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of memchr over the same bytes, in the same 1 MiB blocks, counting a byte value.
void BM_MemchrReference(benchmark::State& state) {
    Quolex::Bench::RunMemchrReference(state, Stream(), 0xA5, kBlockSize);
}
BENCHMARK(BM_MemchrReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
