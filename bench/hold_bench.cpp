// Streams that never end a frame or never decide a type, through the exported stream
// functions in 1 MiB blocks, beside memchr over the same bytes as the reference:
//   BM_FillerAfterStart/N: raw H.264 (type 22, forced): the first two pictures of
//     tests/data/es/h264_cif_b.264, then N MiB of filler that holds no start code. Reports
//     ms per MiB and the peak memory (VmHWM, reset before each run) above the start.
//   BM_ZerosAfterStart/type: the same start (of the type's fixture), then 256 MiB of zeros.
//   BM_DetectZeros / BM_DetectFiller55: 256 MiB of zeros or of 0x55 bytes through a parser of
//     unknown type (SP_CreateStreamParser): every call is a detection attempt.
// Each block is the same 1 MiB buffer handed over again, as a reader reusing its buffer does.
#include <benchmark/benchmark.h>

#include "StreamBenchSupport.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace {

constexpr size_t kMiB = 1u << 20;

std::vector<uint8_t> ReadData(const std::string& relative) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Peak resident memory of the process in bytes since the last reset.
size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        size_t kib = 0;
        if (key == "VmHWM:" && status >> kib) return kib * 1024;
    }
    return 0;
}
size_t Resident() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        size_t kib = 0;
        if (key == "VmRSS:" && status >> kib) return kib * 1024;
    }
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bytes up to the third picture's start code: two pictures, the second one left open.
std::vector<uint8_t> StartOf(const char* relative, size_t pictures) {
    std::vector<uint8_t> all = ReadData(relative);
    size_t seen = 0;
    for (size_t i = 0; i + 4 < all.size(); ++i) {
        if (all[i] != 0 || all[i + 1] != 0 || all[i + 2] != 1) continue;
        const uint8_t nal = all[i + 3] & 31;
        const bool h264 = std::string(relative).find(".264") != std::string::npos;
        const bool picture = h264 ? (nal == 1 || nal == 5) && (all[i + 4] & 0x80) : all[i + 3] == 0x00;
        if (picture && ++seen > pictures) {
            all.resize(i);
            break;
        }
    }
    return all;
}

// Parses `start`, then `blocks` times the 1 MiB `block`, through a parser of the type (0:
// unknown). Reports time per MiB and the peak memory above the resident size at the start.
void RunHeldStream(benchmark::State& state, const std::vector<uint8_t>& start, std::vector<uint8_t> block,
                   size_t blocks, uint32_t streamType) {
    std::vector<uint8_t> head = start;
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t before = Resident();
        ResetPeak();
        state.ResumeTiming();
        const SP_HANDLE h = streamType == 0 ? SP_CreateStreamParser(0) : SP_CreateStreamParserEx(streamType, 0);
        SP_FRAME_INFO frame;
        if (!head.empty()) SP_ParseData(h, head.data(), static_cast<uint32_t>(head.size()));
        for (size_t k = 0; k < blocks; ++k) {
            SP_ParseData(h, block.data(), static_cast<uint32_t>(block.size()));
            while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) {
            }
        }
        SP_Destroy(h);
        state.PauseTiming();
        const size_t top = PeakResident();
        peak = std::max(peak, top > before ? top - before : 0);
        state.ResumeTiming();
    }
    const double mib = static_cast<double>(blocks * block.size()) / kMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blocks * block.size()));
    state.counters["ms/MiB"] =
        benchmark::Counter(mib / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peakMB"] = static_cast<double>(peak) / 1e6;
}

// Bytes 0x02..0xFF only: no start code, whatever the block boundaries.
std::vector<uint8_t> FillerBlock() {
    std::vector<uint8_t> block(kMiB);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(2 + (k * 131) % 254);
    return block;
}

void BM_FillerAfterStart(benchmark::State& state) {
    RunHeldStream(state, StartOf("es/h264_cif_b.264", 2), FillerBlock(), static_cast<size_t>(state.range(0)), 22);
}

void BM_ZerosAfterStart(benchmark::State& state) {
    const uint32_t type = static_cast<uint32_t>(state.range(0));
    const char* file = type == 22 ? "es/h264_cif_b.264" : type == 25 ? "es/mpeg2_25.m2v" : "es/h263_cif.h263";
    const std::vector<uint8_t> start = ReadData(file);
    RunHeldStream(state, start, std::vector<uint8_t>(kMiB, 0x00), 256, type);
}

void BM_DetectZeros(benchmark::State& state) { RunHeldStream(state, {}, std::vector<uint8_t>(kMiB, 0x00), 256, 0); }
void BM_DetectFiller55(benchmark::State& state) {
    RunHeldStream(state, {}, std::vector<uint8_t>(kMiB, 0x55), 256, 0);
}

// memchr through the same 256 MiB (the reference pass).
void BM_MemchrReference(benchmark::State& state) {
    const std::vector<uint8_t> block = FillerBlock();
    for (auto _ : state)
        for (size_t k = 0; k < 256; ++k) benchmark::DoNotOptimize(Quolex::Bench::CountWithMemchr(block, 0x01, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 256 * kMiB));
}

}  // namespace

BENCHMARK(BM_FillerAfterStart)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZerosAfterStart)->Arg(22)->Arg(25)->Arg(29)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DetectZeros)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DetectFiller55)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemchrReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
