// Stream-type detection under arbitrary bytes cut into arbitrary blocks, fed the way the stream
// front feeds its probe input (SetData of each block, Probe, the probe input restarted beyond
// 4 MiB). The first byte says how many block-size bytes follow; the rest is the stream. The
// fast scan must agree with the exhaustive one call by call, counters included. The
// exhaustive scan is slow on inputs rescanned in small blocks, so longer streams are checked
// against it only when the first byte's top bit is set (the fast scan runs on every input).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/detect/FileTypeDetector.h"

using namespace Quolex::StreamParser;

namespace {

constexpr int32_t kProbeLimit = 4194304;

struct Feeder {
    explicit Feeder(CFileTypeDetector::ScanMode mode) : detector(mode) {
        if (probe.Reserve() != 0) abort();
    }
    uint32_t Feed(uint8_t* block, uint32_t n) {
        if (probe.SetData(block, n) != 0) abort();
        const uint32_t type = detector.Probe(probe);
        if (type == 0 && probe.GetSize() > kProbeLimit) probe.Reset();
        return type;
    }
    CFileTypeDetector detector;
    CLogicData probe;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const size_t sizeCount = input[0] % 16;
    if (size < 1 + sizeCount) return 0;
    const uint8_t* sizes = input + 1;
    std::vector<uint8_t> stream(input + 1 + sizeCount, input + size);
    const bool compare = stream.size() <= 2048 || (input[0] & 0x80) != 0;
    Feeder fast(CFileTypeDetector::ScanMode::Fast);
    Feeder plain(CFileTypeDetector::ScanMode::Exhaustive);
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        size_t n = sizeCount ? 1 + sizes[turn++ % sizeCount] * 5 : stream.size();
        if (n > stream.size() - pos) n = stream.size() - pos;
        const uint32_t a = fast.Feed(stream.data() + pos, static_cast<uint32_t>(n));
        if (compare) {
            const uint32_t b = plain.Feed(stream.data() + pos, static_cast<uint32_t>(n));
            if (a != b) abort();
            if (std::memcmp(&fast.detector.GetCounters(), &plain.detector.GetCounters(),
                            sizeof(SignatureCounters)) != 0)
                abort();
        }
        if (a != 0) break;
        pos += n;
    }
    return 0;
}
