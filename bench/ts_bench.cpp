// Transport stream throughput: 200 MiB of H.264 + AAC (the h264_aac fixture repeated with
// continuous continuity counters and time stamps) through SP_ParseData in 1 MiB blocks, every
// frame taken with SP_GetOneFrame. The reference in the same run is memchr over the same
// buffer (compare the ratio, not absolute figures): a demuxer copies each payload byte once,
// into its frame buffer, and should stay within a small factor of one pass over memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "PesTimeStamps.h"
#include "StreamParser.h"
#include "StreamBenchSupport.h"

namespace {

constexpr size_t kTargetSize = 200u << 20;
constexpr size_t kBlockSize = 1u << 20;
constexpr size_t kPacket = 188;
constexpr uint64_t kFixtureDuration = 2 * 90000;  // the fixture's 2 seconds in PTS ticks

// Moves the PTS and DTS of a PES header starting in this packet by `shift`.
void ShiftTimeStamps(uint8_t* packet, uint64_t shift) {
    if (!(packet[1] & 0x40)) return;
    size_t offset = 4;
    const uint32_t afc = (packet[3] >> 4) & 3;
    if (afc == 2) return;
    if (afc == 3) offset += 1u + packet[4];
    if (offset + 19 > kPacket) return;
    uint8_t* pes = packet + offset;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xC0) return;
    Quolex::Bench::ShiftPesTimeStamps(pes, shift);
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> data = [] {
        std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/ts/h264_aac.ts", std::ios::binary);
        const std::vector<uint8_t> fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> out;
        out.reserve(kTargetSize + fixture.size());
        std::vector<uint8_t> nextCc(8192, 0);
        for (uint64_t rep = 0; out.size() < kTargetSize && fixture.size() >= kPacket; ++rep) {
            for (size_t pos = 0; pos + kPacket <= fixture.size(); pos += kPacket) {
                uint8_t packet[kPacket];
                std::memcpy(packet, fixture.data() + pos, kPacket);
                const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
                const bool payload = (packet[3] & 0x10) != 0;
                const uint8_t cc = payload ? nextCc[pid]++ : static_cast<uint8_t>(nextCc[pid] - 1);
                packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (cc & 0x0F));
                ShiftTimeStamps(packet, rep * kFixtureDuration);
                out.insert(out.end(), packet, packet + kPacket);
            }
        }
        return out;
    }();
    return data;
}

void BM_TransportStream(benchmark::State& state) {
    Quolex::Bench::RunStreamApi(state, Stream(), SP_STREAM_TYPE_TS, kBlockSize);
}
BENCHMARK(BM_TransportStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of memchr over the same bytes, in the same 1 MiB blocks, counting a byte value.
void BM_MemchrReference(benchmark::State& state) {
    Quolex::Bench::RunMemchrReference(state, Stream(), 0xA5, kBlockSize);
}
BENCHMARK(BM_MemchrReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
