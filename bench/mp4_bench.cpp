// Indexing a large MP4 file through the exported file API beside a plain read() loop over the
// same file in the same run: the parser reads only the moov box and the frames it hands out,
// so its bytes_per_second should reach 0.8 of the read loop or better. Also the index memory
// per frame (sample tables, per-sample records, frame table) of a whole parse.
//
// The file is synthetic and written once per run into $TMPDIR (default /tmp), removed at exit:
// frames sized like 1080p H.264 at 8 Mbit/s and 25 fps (a ~150 KB key frame every 25 frames,
// ~35 KB otherwise; five frames per chunk) and AAC at 48 kHz (~370-byte frames, ten per
// chunk), interleaved, in one mdat with a 64-bit size, then the moov. Size in MiB from
// SP_MP4_BENCH_MB (default 1024).
#include <benchmark/benchmark.h>

#include "FileBenchSupport.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "file/mp4/MP4File.h"
#include "support/Mp4Builder.h"

using namespace Quolex::StreamParser;
namespace Mp4 = Quolex::StreamParser::Testing::Mp4;

namespace {

constexpr uint32_t kVideoPerChunk = 5;
constexpr uint32_t kAudioPerChunk = 10;

uint64_t FileBytes() { return Quolex::Bench::BenchFileBytes("SP_MP4_BENCH_MB", 1024); }

class BenchFile {
public:
    BenchFile() {
        int fd = -1;
        m_path = Quolex::Bench::MakeBenchFile("sp_mp4_bench", fd);
        if (fd < 0) return;
        std::mt19937 rng(5);
        std::vector<uint8_t> noise(1 << 20);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        const Mp4::Bytes ftyp = Mp4::Ftyp();
        const uint64_t dataStart = ftyp.size() + 16;
        Write(fd, ftyp.data(), ftyp.size());
        Write(fd, noise.data(), 16);  // the mdat header, written at the end
        Mp4::Track video, audio;
        video.codecBox = Mp4::AvcC({0x67, 0x64, 0x00, 0x28, 0xAC}, {0x68, 0xEE, 0x3C, 0x80});
        video.width = 1920;
        video.height = 1080;
        video.timeScale = 12800;
        video.stsc = {{1, kVideoPerChunk}};
        video.hasStss = true;
        video.co64 = true;
        audio.handler = "soun";
        audio.code = "mp4a";
        audio.timeScale = 48000;
        audio.codecBox = Mp4::Esds(0x40, {0x11, 0x90});
        audio.stsc = {{1, kAudioPerChunk}};
        audio.co64 = true;
        std::vector<uint64_t> videoChunks, audioChunks;
        uint64_t position = dataStart;
        const uint64_t total = FileBytes();
        size_t at = 0;
        auto sample = [&](uint32_t size) {
            if (at + size > noise.size()) at = 0;
            Write(fd, noise.data() + at, size);
            at += 4093;
            position += size;
        };
        for (uint32_t chunk = 0; position < total; ++chunk) {
            videoChunks.push_back(position);
            for (uint32_t i = 0; i < kVideoPerChunk; ++i) {
                const uint32_t n = chunk * kVideoPerChunk + i;
                const uint32_t size = n % 25 == 0 ? 150000 : 35000 + (n * 131) % 4000;
                if (n % 25 == 0) video.stss.push_back(n + 1);
                video.sampleSizes.push_back(size);
                sample(size);
            }
            audioChunks.push_back(position);
            for (uint32_t i = 0; i < kAudioPerChunk; ++i) {
                const uint32_t size = 340 + (chunk * 7 + i * 13) % 60;
                audio.sampleSizes.push_back(size);
                sample(size);
            }
        }
        video.stts = {{static_cast<uint32_t>(video.sampleSizes.size()), 512}};
        audio.stts = {{static_cast<uint32_t>(audio.sampleSizes.size()), 1024}};
        Mp4::Bytes moov = Mp4::Mvhd(1000, 0, 0, 3);
        const Mp4::Bytes v = Mp4::Trak(video, videoChunks, 1), a = Mp4::Trak(audio, audioChunks, 2);
        moov.insert(moov.end(), v.begin(), v.end());
        moov.insert(moov.end(), a.begin(), a.end());
        moov = Mp4::Box("moov", moov);
        Write(fd, moov.data(), moov.size());
        Mp4::Bytes mdat;
        Mp4::PutU32(mdat, 1);
        Mp4::PutType(mdat, "mdat");
        Mp4::PutU64(mdat, position - ftyp.size());
        if (pwrite(fd, mdat.data(), mdat.size(), static_cast<off_t>(ftyp.size())) != 16) m_ok = false;
        ::close(fd);
        m_bytes = position + moov.size();
        m_frames = video.sampleSizes.size() + audio.sampleSizes.size();
    }
    ~BenchFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    uint64_t Bytes() const { return m_ok ? m_bytes : 0; }
    uint64_t Frames() const { return m_frames; }

private:
    void Write(int fd, const uint8_t* data, size_t n) {
        if (::write(fd, data, n) != static_cast<ssize_t>(n)) m_ok = false;
    }
    std::string m_path;
    uint64_t m_bytes = 0;
    uint64_t m_frames = 0;
    bool m_ok = true;
};

const BenchFile& File() {
    static const BenchFile file;
    return file;
}

void BM_PlainReadLoop(benchmark::State& state) {
    const BenchFile& file = File();
    Quolex::Bench::RunPlainReadLoop(state, file.Path(), file.Bytes());
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexMp4ThroughApi(benchmark::State& state) {
    const BenchFile& file = File();
    const uint64_t frames = Quolex::Bench::RunIndexThroughApi(state, file.Path(), file.Bytes(), SP_STREAM_TYPE_MP4);
    if (frames != file.Frames()) state.SkipWithError("frame count differs");
}
BENCHMARK(BM_IndexMp4ThroughApi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexMemoryPerFrame(benchmark::State& state) {
    const BenchFile& file = File();
    double perFrame = 0;
    for (auto _ : state) {
        CMP4File parser;
        FilePtr handle = CreateFileManipulate(file.Path().c_str(), kModeRead);
        parser.ParseFile(handle, nullptr);
        const uint64_t count = parser.TotalFrames();
        perFrame = count == 0 ? 0 : static_cast<double>(parser.IndexMemoryBytes()) / count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
    state.counters["index_bytes_per_frame"] = perFrame;
}
BENCHMARK(BM_IndexMemoryPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
