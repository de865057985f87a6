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

#include "FileBenchSupport.h"
#include "StreamParser.h"
#include "file/kxav/KXAVFile.h"

using namespace Quolex::StreamParser;

namespace {


uint64_t FileBytes() { return Quolex::Bench::BenchFileBytes("SP_FILE_BENCH_MB", 256); }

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
        int fd = -1;
        m_path = Quolex::Bench::MakeBenchFile("sp_file_bench", fd);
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

void BM_PlainReadLoop(benchmark::State& state) { Quolex::Bench::RunPlainReadLoop(state, File().Path(), File().Bytes()); }
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexFileThroughApi(benchmark::State& state) {
    const BenchFile& file = File();
    const uint64_t frames = Quolex::Bench::RunIndexThroughApi(state, file.Path(), file.Bytes(), 0);
    if (frames != file.Frames()) state.SkipWithError("frame count differs");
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
