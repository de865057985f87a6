// Shared by the file benchmarks: a large file written once per run into $TMPDIR (default
// /tmp) and removed at exit, its size from an environment variable; the plain read() loop over
// it that serves as the reference; and indexing it through the exported file API with a
// callback that counts frames.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace Quolex {
namespace Bench {

// Size in bytes from the environment variable env (in MiB), or defaultMb.
inline uint64_t BenchFileBytes(const char* env, long defaultMb) {
    const char* mb = std::getenv(env);
    const long value = mb != nullptr ? std::strtol(mb, nullptr, 10) : defaultMb;
    return static_cast<uint64_t>(value > 0 ? value : defaultMb) << 20;
}

// A temporary file opened for writing; fd < 0 when it cannot be made. Removed by the owner.
inline std::string MakeBenchFile(const char* stem, int& fd) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/" + stem + "_XXXXXX";
    fd = mkstemp(path.data());
    return path;
}

struct FrameCounter {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t frames = 0;
    bool ended = false;
    double threadCpuMs = 0;  // CPU time of the parse thread over its whole life
};

inline uint32_t CountFrame(void*, SP_FRAME_INFO* frame, indexInfo*, uint32_t, void* user) {
    auto* counter = static_cast<FrameCounter*>(user);
    if (frame != nullptr) {
        ++counter->frames;  // only the parse thread writes it before the end notice
        benchmark::DoNotOptimize(frame->pFrameData);
        return 0;
    }
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::lock_guard<std::mutex> lock(counter->mutex);
    counter->threadCpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
    counter->ended = true;
    counter->changed.notify_all();
    return 0;
}

// read() in 1 MiB blocks over the whole file: the reference.
inline void RunPlainReadLoop(benchmark::State& state, const std::string& path, uint64_t bytes) {
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        uint64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n <= 0) break;
            total += static_cast<uint64_t>(n);
            benchmark::DoNotOptimize(block.data());
        }
        ::close(fd);
        if (total != bytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Indexes the file through SP_CreateFileParserEx1 with the stream type (0: probed); the frame
// count of the last parse, or 0 after an error.
inline uint64_t RunIndexThroughApi(benchmark::State& state, const std::string& path, uint64_t bytes,
                                   uint32_t streamType) {
    uint64_t frames = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        FrameCounter counter;
        const SP_HANDLE h = SP_CreateFileParserEx1(streamType, path.c_str(), &CountFrame, nullptr, &counter);
        if (h == 0) {
            state.SkipWithError("cannot create the file parser");
            return 0;
        }
        {
            std::unique_lock<std::mutex> lock(counter.mutex);
            counter.changed.wait(lock, [&] { return counter.ended; });
        }
        SP_Destroy(h);
        frames = counter.frames;
        cpuMs += counter.threadCpuMs;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["frames"] = static_cast<double>(frames);
    // On a loaded machine wall time mostly measures waiting for a core: compare this with the
    // read loop's CPU time as well.
    state.counters["parse_thread_cpu_ms"] = state.iterations() ? cpuMs / state.iterations() : 0;
    return frames;
}

}  // namespace Bench
}  // namespace Quolex
