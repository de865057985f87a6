// ParseFrameInfo calls per second of the MPEG-4, MPEG-2, SVAC, H.263, FLV1 and JPEG header
// parsers on a typical frame of their fixtures (tests/data/es): a picture that opens a GOP with
// its configuration headers, and a predicted picture.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "es/FLV1ESParser.h"
#include "es/H263ESParser.h"
#include "es/JPEGESParser.h"
#include "es/MPEG2ESParser.h"
#include "es/MPEG4ESParser.h"
#include "es/SvacESParser.h"

using namespace Quolex::StreamParser;

namespace {

// Reads the whole file under SP_TEST_DATA_DIR/es; a file that cannot be opened yields an empty
// vector, which Run then reports as a missing fixture.
std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream file(std::string(SP_TEST_DATA_DIR) + "/es/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Picture `index` of a stream cut at the offsets of its .frames list.
std::vector<uint8_t> Picture(const std::string& stream, size_t index) {
    const std::vector<uint8_t> bytes = ReadFile(stream);
    // The list shares the stream's name with its last extension replaced by .frames, and holds
    // pairs of an offset and a type word; the type is read only to advance the stream.
    std::ifstream list(std::string(SP_TEST_DATA_DIR) + "/es/" + stream.substr(0, stream.rfind('.')) + ".frames");
    std::vector<size_t> offsets;
    size_t offset = 0;
    std::string type;
    while (list >> offset >> type) offsets.push_back(offset);
    // The file size closes the list, so the last picture runs to the end of the stream: with
    // offsets 0 and 1200 in a 5000-byte file, picture 1 is bytes 1200 to 5000.
    offsets.push_back(bytes.size());
    // An index with no following offset gives an empty picture; in the example above, index 2
    // fails because 3 >= 3.
    if (index + 1 >= offsets.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + offsets[index], bytes.begin() + offsets[index + 1]);
}

// Picture `index` of a length-prefixed fixture.
std::vector<uint8_t> Prefixed(const std::string& name, size_t index) {
    const std::vector<uint8_t> bytes = ReadFile(name);
    size_t pos = 0;
    for (size_t i = 0; pos + 4 <= bytes.size(); ++i) {
        // Each record opens with a 4-byte big-endian length: 00 00 01 00 means 256 payload bytes,
        // and the next record starts 260 bytes later.
        const size_t size = size_t{bytes[pos]} << 24 | size_t{bytes[pos + 1]} << 16 | size_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
        // Written as a subtraction, which cannot wrap because the loop keeps pos + 4 within the
        // size; a length running past the end stops the walk and yields an empty result.
        if (size > bytes.size() - pos - 4) break;
        if (i == index) return std::vector<uint8_t>(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + size);
        pos += 4 + size;
    }
    return {};
}

// An SVAC frame: SPS (1080p, 25 fps timing), then an IDR slice followed by 20 KB of data.
std::vector<uint8_t> SvacFrame() {
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x5C, 0x4D, 0x28, 0xA3, 0xC0, 0xEF, 0x08, 0x90,
                                  0, 0, 3, 0, 1, 0xE0, 0, 0, 3, 0, 0x19, 0x80};
    frame.insert(frame.end(), {0, 0, 1, 0x48, 0xB8});
    // The filler cycles through 0x11 to 0xD8 and never holds a zero byte, so no start code can
    // appear after the slice header.
    for (size_t i = 0; i < 20000; ++i) frame.push_back(static_cast<uint8_t>(0x11 + i % 200));
    return frame;
}

// One parser object serves every iteration, so whatever it keeps between calls carries over, while
// the frame info is cleared anew each time.
void Run(benchmark::State& state, CESParser& parser, const std::vector<uint8_t>& frame) {
    if (frame.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        FrameInfo info;
        ClearFrame(info);
        // Both the return value and info are kept live, so the parse cannot be optimised away.
        benchmark::DoNotOptimize(parser.ParseFrameInfo(frame.data(), static_cast<uint32_t>(frame.size()), info));
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void BM_MPEG4_IWithVol(benchmark::State& state) {
    CMPEG4ESParser parser;
    Run(state, parser, Picture("mpeg4_fixed.m4v", 0));
}
void BM_MPEG4_P(benchmark::State& state) {
    CMPEG4ESParser parser;
    Run(state, parser, Picture("mpeg4_fixed.m4v", 1));
}
void BM_MPEG2_IWithSequence(benchmark::State& state) {
    CMPEG2ESParser parser;
    Run(state, parser, Picture("mpeg2_25.m2v", 0));
}
void BM_MPEG2_B(benchmark::State& state) {
    CMPEG2ESParser parser;
    Run(state, parser, Picture("mpeg2_25.m2v", 2));
}
void BM_SVAC_IWithSps(benchmark::State& state) {
    CSvacESParser parser;
    Run(state, parser, SvacFrame());
}
void BM_H263_P(benchmark::State& state) {
    CH263ESParser parser;
    Run(state, parser, Picture("h263_cif.h263", 1));
}
void BM_FLV1_P(benchmark::State& state) {
    CFLV1ESParser parser;
    Run(state, parser, Prefixed("flv1_qvga.bin", 1));
}
void BM_JPEG(benchmark::State& state) {
    CJPEGESParser parser;
    Run(state, parser, ReadFile("picture_320x240.jpg"));
}
// The picture-size query is the JPEG parser's real work.
void BM_JPEG_GetPicSize(benchmark::State& state) {
    // The frame is read once outside the loop, so only the size query is timed.
    CJPEGESParser parser;
    const std::vector<uint8_t> frame = ReadFile("picture_320x240.jpg");
    for (auto _ : state) {
        PicSize size;
        benchmark::DoNotOptimize(parser.GetPicSize(frame.data(), static_cast<uint32_t>(frame.size()), size));
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// The MPEG-4 picture-size query on the frame that carries the VOL.
void BM_MPEG4_GetPicSize(benchmark::State& state) {
    CMPEG4ESParser parser;
    const std::vector<uint8_t> frame = Picture("mpeg4_fixed.m4v", 0);
    for (auto _ : state) {
        PicSize size;
        benchmark::DoNotOptimize(parser.GetPicSize(frame.data(), static_cast<uint32_t>(frame.size()), size));
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

// Registered without arguments or units, so these report in the library's default time unit.
BENCHMARK(BM_MPEG4_IWithVol);
BENCHMARK(BM_MPEG4_P);
BENCHMARK(BM_MPEG4_GetPicSize);
BENCHMARK(BM_MPEG2_IWithSequence);
BENCHMARK(BM_MPEG2_B);
BENCHMARK(BM_SVAC_IWithSps);
BENCHMARK(BM_H263_P);
BENCHMARK(BM_FLV1_P);
BENCHMARK(BM_JPEG);
BENCHMARK(BM_JPEG_GetPicSize);
BENCHMARK_MAIN();
