// A 256 MiB KXAV stream of 1080p H.264 frames (the fixture's real access units repeated) through
// SP_ParseData / SP_GetOneFrame in 1 MiB blocks, beside memchr over the same buffer in the
// same run. A container parser that never touches the payload should not be slower than a
// byte scan of it. Argument: 0 = no body check item, 2 = body check method 2 (CRC-32) on every
// frame, which makes the parser read every payload byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "StreamBenchSupport.h"
#include "support/KXAVWriter.h"

namespace {

using Quolex::StreamParser::Testing::Bytes;
using Quolex::StreamParser::Testing::KXAVWriter;

constexpr size_t kTargetSize = 256u << 20;
constexpr size_t kBlockSize = 1u << 20;

std::vector<Bytes> AccessUnits() {
    const std::string dir = SP_TEST_DATA_DIR;
    std::ifstream in(dir + "/es/h264_1080_ntsc.264", std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream list(dir + "/es/h264_1080_ntsc.frames");
    std::vector<size_t> offsets;
    size_t offset = 0;
    char type = 0;
    while (list >> offset >> type) offsets.push_back(offset);
    std::vector<Bytes> units;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<long>(offsets[i]), stream.begin() + static_cast<long>(end));
    }
    return units;
}

const Bytes& Stream(int bodyCheck) {
    static std::map<int, Bytes> streams;
    Bytes& out = streams[bodyCheck];
    if (!out.empty()) return out;
    const std::vector<Bytes> units = AccessUnits();
    out.reserve(kTargetSize + (1u << 20));
    uint32_t seq = 1;
    while (out.size() < kTargetSize && !units.empty()) {
        for (size_t i = 0; i < units.size(); ++i) {
            KXAVWriter writer(i == 0 ? 0xFD : 0xFC);
            writer.Seq(seq++).Item({0x81, 0, 8, 30});
            if (bodyCheck) writer.BodyCheck(static_cast<uint8_t>(bodyCheck));
            const Bytes frame = writer.Body(units[i]).Build();
            out.insert(out.end(), frame.begin(), frame.end());
        }
    }
    return out;
}

void BM_KXAVThroughApi(benchmark::State& state) {
    Bytes input = Stream(static_cast<int>(state.range(0)));
    size_t frames = 0;
    for (auto _ : state) {
        const SP_HANDLE h = SP_CreateStreamParserEx(SP_STREAM_TYPE_KXAV, 0);
        SP_FRAME_INFO frame;
        frames = 0;
        for (size_t pos = 0; pos < input.size(); pos += kBlockSize) {
            const uint32_t n = static_cast<uint32_t>(std::min(kBlockSize, input.size() - pos));
            benchmark::DoNotOptimize(SP_ParseData(h, input.data() + pos, n));
            while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) ++frames;
        }
        SP_Destroy(h);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// memchr over the same stream, walking every occurrence of its rarest byte value, so that
// every byte is read once and the hits are as few as the data allows.
void BM_MemchrSameStream(benchmark::State& state) {
    const Bytes& input = Stream(0);
    size_t counts[256] = {};
    for (uint8_t b : input) ++counts[b];
    int rarest = 0;
    for (int b = 1; b < 256; ++b)
        if (counts[b] < counts[rarest]) rarest = b;
    state.counters["hits"] = static_cast<double>(counts[rarest]);
    for (auto _ : state) benchmark::DoNotOptimize(Quolex::Bench::CountWithMemchr(input, static_cast<uint8_t>(rarest), kBlockSize));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK(BM_KXAVThroughApi)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrSameStream)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
