// Indexing a large KXAV file through the exported file API (SP_CreateFileParserEx1 with a callback
// that counts frames) beside a plain read() loop over the same file as the reference: compare
// the two bytes_per_second figures (target: indexing at 0.8 of the read loop or better).
//
// The file is written once per run into $TMPDIR (default /tmp) and removed at exit. Its size
// in MiB comes from the environment variable SP_FILE_BENCH_MB (default 256).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "file/kxav/KXAVFile.h"

using namespace Quolex::StreamParser;

namespace {


uint64_t FileBytes() {
    const char* mb = std::getenv("SP_FILE_BENCH_MB");
    const long value = mb != nullptr ? std::strtol(mb, nullptr, 10) : 256;
    return static_cast<uint64_t>(value > 0 ? value : 256) << 20;
}


// One KXAV frame without extension items: 24-byte header (with its 8-bit sum), body, and the
// "kxav" trailer with the frame length.
void AppendKXAVFrame(std::vector<uint8_t>& out, uint8_t type, uint32_t seq, const uint8_t* body, size_t bodyLength) {
    const uint32_t length = static_cast<uint32_t>(24 + bodyLength + 8);
    uint8_t header[24] = {'K', 'X', 'A', 'V', type, 0, 0, 0};
    std::memcpy(header + 8, &seq, 4);
    std::memcpy(header + 12, &length, 4);
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i) sum = static_cast<uint8_t>(sum + header[i]);
    header[23] = sum;
    out.insert(out.end(), header, header + 24);
    out.insert(out.end(), body, body + bodyLength);
    const uint8_t trailer[4] = {'k', 'x', 'a', 'v'};
    out.insert(out.end(), trailer, trailer + 4);
    const uint8_t* len = reinterpret_cast<const uint8_t*>(&length);
    out.insert(out.end(), len, len + 4);
}

class BenchFile {
public:
    BenchFile() {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir != nullptr ? dir : "/tmp") + "/sp_file_bench_XXXXXX";
        const int fd = mkstemp(m_path.data());
        if (fd < 0) return;
        // KXAV frames sized like a 1080p stream at 8 Mbit/s and 25 fps: a key frame of
        // ~150 KB every 25 frames, ~35 KB otherwise. Bodies hold no 'K' or 'k'.
        std::mt19937 rng(11);
        std::vector<uint8_t> noise(1 << 20);
        for (auto& b : noise) b = static_cast<uint8_t>(rng() % 64);
        const uint64_t total = FileBytes();
        uint64_t written = 0;
        size_t at = 0;
        std::vector<uint8_t> frame;
        for (uint32_t n = 0; written < total; ++n) {
            const size_t body = n % 25 == 0 ? 150000 : 35000 + (n * 131) % 4000;
            if (at + body > noise.size()) at = 0;
            frame.clear();
            AppendKXAVFrame(frame, n % 25 == 0 ? 0xFD : 0xFC, n + 1, noise.data() + at, body);
            at += 997;
            if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
            written += frame.size();
            ++m_frames;
        }
        ::close(fd);
        m_bytes = written;
    }
    ~BenchFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    uint64_t Bytes() const { return m_bytes; }
    uint64_t Frames() const { return m_frames; }

private:
    std::string m_path;
    uint64_t m_bytes = 0;
    uint64_t m_frames = 0;
};

const BenchFile& File() {
    static const BenchFile file;
    return file;
}

struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t frames = 0;
    bool ended = false;
    double threadCpuMs = 0;  // CPU time of the parse thread over its whole life
};

uint32_t CountFrame(void*, SP_FRAME_INFO* frame, indexInfo*, uint32_t, void* user) {
    auto* counter = static_cast<Counter*>(user);
    if (frame != nullptr) {
        ++counter->frames;  // only the parse thread writes it before the end notice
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

void BM_PlainReadLoop(benchmark::State& state) {
    const BenchFile& file = File();
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(file.Path().c_str(), O_RDONLY);
        uint64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n <= 0) break;
            total += static_cast<uint64_t>(n);
            benchmark::DoNotOptimize(block.data());
        }
        ::close(fd);
        if (total != file.Bytes()) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexFileThroughApi(benchmark::State& state) {
    const BenchFile& file = File();
    uint64_t frames = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        Counter counter;
        const SP_HANDLE h = SP_CreateFileParserEx1(0, file.Path().c_str(), &CountFrame, nullptr, &counter);
        if (h == 0) {
            state.SkipWithError("cannot create the file parser");
            break;
        }
        {
            std::unique_lock<std::mutex> lock(counter.mutex);
            counter.changed.wait(lock, [&] { return counter.ended; });
        }
        SP_Destroy(h);
        frames = counter.frames;
        cpuMs += counter.threadCpuMs;
    }
    if (frames != file.Frames()) state.SkipWithError("frame count differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
    state.counters["frames"] = static_cast<double>(frames);
    // On a loaded machine wall time mostly measures waiting for a core: compare this with the
    // read loop's CPU time as well.
    state.counters["parse_thread_cpu_ms"] = state.iterations() ? cpuMs / state.iterations() : 0;
}
BENCHMARK(BM_IndexFileThroughApi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The index's memory per frame after a whole parse (entry array capacity with its frame
// records, key-frame records, map nodes), measured on the parser directly.
void BM_IndexMemoryPerFrame(benchmark::State& state) {
    const BenchFile& file = File();
    double perFrame = 0;
    for (auto _ : state) {
        CKXAVFile parser;
        FilePtr handle = CreateFileManipulate(file.Path().c_str(), kModeRead);
        parser.ParseFile(handle, nullptr);
        const uint64_t count = parser.GetIndexList().Count();
        perFrame = count == 0 ? 0 : static_cast<double>(parser.GetIndexList().MemoryBytes()) / count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
    state.counters["index_bytes_per_frame"] = perFrame;
    state.counters["entry_bytes"] = sizeof(indexInfo) + sizeof(FrameInfo);
}
BENCHMARK(BM_IndexMemoryPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
