// Indexing large transport-stream and program-stream files through the exported file API
// beside a plain read() loop over the same file in the same run: compare the bytes_per_second
// figures (target: indexing at 0.5 of the read loop or better; every video frame is read twice,
// once by the scan and once for its container bytes). Also the index memory per frame, range
// lists included.
//
// The files are made once per run into $TMPDIR (default /tmp) from the 1080p H.264 pictures of
// tests/data/es/h264_1080_ntsc.264 (an I picture and two P pictures): a GOP of 25 (the I picture
// then the P pictures in turn) at 25 fps with continuous time stamps, repeated up to the size in
// MiB of SP_PSTS_BENCH_MB (default 1024). TS: PAT and PMT before each key frame, one PES per
// picture. PS: a pack with the map before each key frame, one PES packet per 0xFF00 bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBenchSupport.h"
#include "es/H26xStreams.h"
#include "StreamParser.h"
#include "file/FileParserFactory.h"
#include "file/psts/MpegFileBase.h"
#include "support/PesBuilder.h"
#include "support/PsBuilder.h"
#include "support/TsBuilder.h"

using namespace Quolex::StreamParser;

namespace {

constexpr uint32_t kGop = 25;
constexpr uint64_t kPtsPerFrame = 3600;  // 25 fps
constexpr uint16_t kVideoPid = 0x100, kPmtPid = 0x1000;
constexpr uint8_t kVideoId = 0xE0, kStreamTypeH264 = 0x1B;
constexpr size_t kPesChunk = 0xFF00;
constexpr size_t kFlushBytes = 8u << 20;

// The pictures of the 1080p H.264 fixture, cut at the offsets of its frame list.
std::vector<std::vector<uint8_t>> Pictures() {
    std::vector<std::vector<uint8_t>> pictures;
    for (const Quolex::Testing::AccessUnit& unit : Quolex::Testing::ReadAccessUnits("h264_1080_ntsc.264"))
        pictures.push_back(unit.data);
    return pictures;
}

class MpegBenchFile {
public:
    explicit MpegBenchFile(bool transport) {
        int fd = -1;
        m_path = Quolex::Bench::MakeBenchFile(transport ? "sp_ts_bench" : "sp_ps_bench", fd);
        if (fd < 0) return;
        const std::vector<std::vector<uint8_t>> pictures = Pictures();
        const uint64_t total = Quolex::Bench::BenchFileBytes("SP_PSTS_BENCH_MB", 1024);
        Quolex::Testing::TsWriter ts;
        Quolex::Testing::PsWriter ps;
        std::vector<uint8_t>& out = transport ? ts.out : ps.out;
        for (uint64_t n = 0; pictures.size() == 3 && m_bytes + out.size() < total; ++n) {
            const bool key = n % kGop == 0;
            const std::vector<uint8_t>& picture = key ? pictures[0] : pictures[1 + n % 2];
            const uint64_t pts = n * kPtsPerFrame;
            if (transport) {
                if (key) {
                    ts.Pat({{1, kPmtPid}});
                    ts.Pmt(kPmtPid, 1, {{kStreamTypeH264, kVideoPid}});
                }
                ts.Pes(kVideoPid, Quolex::Testing::BuildPes(kVideoId, pts, picture));
            } else {
                ps.Pack();
                if (key) ps.Map({{kStreamTypeH264, kVideoId, {}}});
                for (size_t pos = 0; pos < picture.size(); pos += kPesChunk) {
                    const size_t take = picture.size() - pos < kPesChunk ? picture.size() - pos : kPesChunk;
                    ps.Pes(kVideoId, pts,
                           std::vector<uint8_t>(picture.begin() + static_cast<long>(pos),
                                                picture.begin() + static_cast<long>(pos + take)),
                           pos == 0, pos == 0);
                }
            }
            ++m_frames;
            if (out.size() >= kFlushBytes) Flush(fd, out);
        }
        Flush(fd, out);
        ::close(fd);
    }
    ~MpegBenchFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    uint64_t Bytes() const { return m_bytes; }
    uint64_t Frames() const { return m_frames; }

private:
    void Flush(int fd, std::vector<uint8_t>& out) {
        if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) m_bytes += out.size();
        out.clear();
    }
    std::string m_path;
    uint64_t m_bytes = 0;
    uint64_t m_frames = 0;
};

const MpegBenchFile& TsFile() {
    static const MpegBenchFile file(true);
    return file;
}
const MpegBenchFile& PsFile() {
    static const MpegBenchFile file(false);
    return file;
}

void BM_TsPlainReadLoop(benchmark::State& state) { Quolex::Bench::RunPlainReadLoop(state, TsFile().Path(), TsFile().Bytes()); }
BENCHMARK(BM_TsPlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsIndexThroughApi(benchmark::State& state) {
    // The last picture of the file may stay without a following one; every other is indexed.
    const uint64_t frames = Quolex::Bench::RunIndexThroughApi(state, TsFile().Path(), TsFile().Bytes(), SP_STREAM_TYPE_TS);
    if (frames + 1 < TsFile().Frames()) state.SkipWithError("frames missing");
}
BENCHMARK(BM_TsIndexThroughApi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsPlainReadLoop(benchmark::State& state) { Quolex::Bench::RunPlainReadLoop(state, PsFile().Path(), PsFile().Bytes()); }
BENCHMARK(BM_PsPlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsIndexThroughApi(benchmark::State& state) {
    const uint64_t frames = Quolex::Bench::RunIndexThroughApi(state, PsFile().Path(), PsFile().Bytes(), SP_STREAM_TYPE_PS);
    if (frames + 1 < PsFile().Frames()) state.SkipWithError("frames missing");
}
BENCHMARK(BM_PsIndexThroughApi)->Unit(benchmark::kMillisecond)->UseRealTime();

// Index memory per frame after a whole parse: the entry array (capacity, with the frame
// records) and the position map (range lists and per-entry records), on the parser directly.
void IndexMemory(benchmark::State& state, const MpegBenchFile& file, uint32_t streamType) {
    double perFrame = 0, rangesPerFrame = 0;
    for (auto _ : state) {
        std::unique_ptr<IFileAnalzyer> parser(CreateFileParser(streamType));
        auto* mpeg = dynamic_cast<CMpegFileBase*>(parser.get());
        if (mpeg == nullptr) {
            state.SkipWithError("no PS/TS file parser");
            return;
        }
        FilePtr handle = CreateFileManipulate(file.Path().c_str(), kModeRead);
        mpeg->ParseFile(handle, nullptr);
        const uint64_t count = mpeg->GetIndexList().Count();
        perFrame = count == 0 ? 0 : static_cast<double>(mpeg->GetIndexList().MemoryBytes() + mpeg->PositionMapBytes()) / count;
        rangesPerFrame = count == 0 ? 0 : static_cast<double>(mpeg->PositionMapBytes()) / count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
    state.counters["index_bytes_per_frame"] = perFrame;
    state.counters["position_map_bytes_per_frame"] = rangesPerFrame;
}

void BM_TsIndexMemoryPerFrame(benchmark::State& state) { IndexMemory(state, TsFile(), SP_STREAM_TYPE_TS); }
BENCHMARK(BM_TsIndexMemoryPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PsIndexMemoryPerFrame(benchmark::State& state) { IndexMemory(state, PsFile(), SP_STREAM_TYPE_PS); }
BENCHMARK(BM_PsIndexMemoryPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
