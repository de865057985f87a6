// Pieces shared by the throughput benchmarks: the memchr reference pass they are compared
// with, and one parse of a whole buffer through the exported stream functions.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "StreamParser.h"

namespace Quolex {
namespace Bench {

// Counts the bytes equal to `byte` with memchr, stopping at each, in blocks of blockSize
// (0: the whole input as one block). The reference a parser's scan is measured against.
inline size_t CountWithMemchr(const std::vector<uint8_t>& input, uint8_t byte, size_t blockSize) {
    if (blockSize == 0) blockSize = input.size();
    size_t hits = 0;
    for (size_t pos = 0; pos < input.size(); pos += blockSize) {
        const uint8_t* p = input.data() + pos;
        const uint8_t* end = p + (input.size() - pos < blockSize ? input.size() - pos : blockSize);
        while (p < end) {
            const void* hit = std::memchr(p, byte, static_cast<size_t>(end - p));
            if (hit == nullptr) break;
            ++hits;
            p = static_cast<const uint8_t*>(hit) + 1;
        }
    }
    return hits;
}

// A benchmark body: memchr over input per iteration, bytes processed set.
inline void RunMemchrReference(benchmark::State& state, const std::vector<uint8_t>& input, uint8_t byte,
                               size_t blockSize) {
    for (auto _ : state) benchmark::DoNotOptimize(CountWithMemchr(input, byte, blockSize));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// A benchmark body: per iteration a parser of streamType takes the whole input in blocks of
// blockSize through SP_ParseData, every frame is taken with SP_GetOneFrame, then the parser
// is flushed and destroyed. Sets bytes processed and a frames/s counter. The input is taken
// by value: SP_ParseData takes a writable pointer.
inline void RunStreamApi(benchmark::State& state, std::vector<uint8_t> stream, uint32_t streamType,
                         size_t blockSize) {
    int64_t frames = 0;
    for (auto _ : state) {
        const SP_HANDLE h = SP_CreateStreamParserEx(streamType, 0);
        SP_FRAME_INFO frame;
        for (size_t pos = 0; pos < stream.size(); pos += blockSize) {
            const size_t n = stream.size() - pos < blockSize ? stream.size() - pos : blockSize;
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

}  // namespace Bench
}  // namespace Quolex
