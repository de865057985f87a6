// KXAV parse throughput over a generated stream of typical frames (25-frame GOPs of a
// 4 Mbit/s camera: one 120 KB key frame, 24 predicted frames of 12-20 KB, an audio frame
// after every video frame) fed in 1 MiB blocks, clear and with every video body encrypted
// as kind 8 (AES-256-OFB). Reports MB/s (bytes_per_second) and frames/s.
#include <benchmark/benchmark.h>

#include "ParserBenchSupport.h"
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/LogicData.h"
#include "rodir/Crc16.h"
#include "stream/kxav/KXAVStream.h"

using namespace Quolex::StreamParser;

namespace {

constexpr size_t kBlockSize = 1u << 20;
constexpr int kGops = 24;

// Kind-8 key record. Byte 0 is 1, bytes 1-16 are copied into each encrypted frame's extension
// item, and bytes 17-48 are the 32-byte AES-256 key. `check` is a CRC-16 of a SHA-256 digest over
// those parts.
struct Kind8Key {
    uint8_t record[49];
    uint16_t check;
};

const Kind8Key& BenchKey() {
    // Built once on first use. The digest input is 51 bytes: 0x01, ':', the 16 id bytes, ':', and
    // the 32 key bytes.
    static const Kind8Key key = [] {
        Kind8Key k{};
        k.record[0] = 1;
        for (int i = 1; i < 49; ++i) k.record[i] = static_cast<uint8_t>(i * 7);
        uint8_t s[51] = {0x01, ':'};
        std::memcpy(s + 2, k.record + 1, 16);
        s[18] = ':';
        std::memcpy(s + 19, k.record + 17, 32);
        uint8_t digest[32];
        SHA256(s, sizeof(s), digest);
        k.check = Quolex::Utils::crc16(0, digest, 32);
        return k;
    }();
    return key;
}

// Appends x in little-endian byte order.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Appends one KXAV frame: a 24-byte header, the extension items, the body, then a "kxav" tag with
// the length again. When encrypt is true, a 43-byte item (6 + 3 + 16 + 2 + 16 bytes) describing
// the cipher is appended to the items. The body size is stored in 3 bytes, and the extension
// length in one byte.
void AppendFrame(std::vector<uint8_t>& out, uint8_t type, uint32_t seq, const std::vector<uint8_t>& items,
                 size_t bodySize, std::mt19937& rng, bool encrypt) {
    std::vector<uint8_t> ext = items;
    const uint8_t iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    if (encrypt) {
        const Kind8Key& key = BenchKey();
        const uint8_t head[] = {0xB5, 43, 1, 0, 0, 0};
        ext.insert(ext.end(), head, head + sizeof(head));
        for (int i = 0; i < 3; ++i) ext.push_back(static_cast<uint8_t>(bodySize >> (8 * i)));
        ext.insert(ext.end(), key.record + 1, key.record + 17);
        ext.push_back(static_cast<uint8_t>(key.check));
        ext.push_back(static_cast<uint8_t>(key.check >> 8));
        ext.insert(ext.end(), iv, iv + 16);
    }
    // Length covers header, items, body and the 8-byte trailer; an audio frame with 4 item bytes
    // and a 320-byte body gives 24 + 4 + 320 + 8 = 356.
    const uint32_t length = static_cast<uint32_t>(24 + ext.size() + bodySize + 8);
    const size_t start = out.size();
    const uint8_t code[] = {'K', 'X', 'A', 'V', type, 0, 0, 0};
    out.insert(out.end(), code, code + 8);
    Put32(out, seq);
    Put32(out, length);
    Put32(out, 0x5A3C1234);
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(ext.size()));
    uint32_t sum = 0;
    // Header check byte: the low byte of the sum of the 23 header bytes before it.
    for (size_t i = start; i < out.size(); ++i) sum += out[i];
    out.push_back(static_cast<uint8_t>(sum));
    out.insert(out.end(), ext.begin(), ext.end());
    const size_t bodyAt = out.size();
    // Encryption draws nothing from rng, so clear and encrypted streams share the same sizes and
    // plaintext bodies.
    for (size_t i = 0; i < bodySize; ++i) out.push_back(static_cast<uint8_t>(rng()));
    if (encrypt) {
        // OFB is a stream mode: the body is encrypted in place, byte for byte, with no padding.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ofb(), nullptr, BenchKey().record + 17, iv);
        EVP_EncryptUpdate(ctx, out.data() + bodyAt, &n, out.data() + bodyAt, static_cast<int>(bodySize));
        EVP_CIPHER_CTX_free(ctx);
    }
    const uint8_t trailer[] = {'k', 'x', 'a', 'v'};
    out.insert(out.end(), trailer, trailer + 4);
    Put32(out, length);
}

// Writes kGops GOPs of 25 video frames, each followed by an audio frame. With kGops = 24 that is
// 24 × 25 × 2 = 1200 frames, returned through `frames`. Only video frames advance `seq`; audio
// frames carry seq 0 and are never encrypted.
std::vector<uint8_t> MakeStream(bool encrypt, size_t& frames) {
    std::mt19937 rng(42);
    std::vector<uint8_t> out;
    uint32_t seq = 0;
    frames = 0;
    for (int gop = 0; gop < kGops; ++gop) {
        for (int n = 0; n < 25; ++n) {
            const bool key = n == 0;
            const std::vector<uint8_t> items =
                key ? std::vector<uint8_t>{0x80, 1, 240, 135, 0x81, 0, 8, 25, 0xA0, 0, 0, 0}
                    : std::vector<uint8_t>{0xA0, 0, 40, 0};
            // Key frames are type 0xFD with a 120000-byte body. Other frames are 0xFC with 12000
            // to 19999 bytes.
            AppendFrame(out, key ? 0xFD : 0xFC, seq++, items, key ? 120000 : 12000 + rng() % 8000, rng, encrypt);
            AppendFrame(out, 0xF0, 0, {0x83, 1, 14, 0}, 320, rng, false);
            frames += 2;
        }
    }
    return out;
}

void BM_KXAVParse(benchmark::State& state) {
    const bool encrypt = state.range(0) != 0;
    size_t expected = 0;
    const std::vector<uint8_t> stream = MakeStream(encrypt, expected);
    std::vector<uint8_t> work = stream;
    size_t frames = 0;
    for (auto _ : state) {
        if (encrypt) {  // decryption works in place: start each round from the stored bytes
            state.PauseTiming();
            work = stream;
            state.ResumeTiming();
        }
        CKXAVStream parser;
        // Kind 8 takes the whole 49-byte record, from which the check in each frame was derived.
        if (encrypt) parser.SetDecryptKey(8, BenchKey().record, 49);
        Quolex::Bench::CountingSink sink;
        Quolex::Bench::ParseInBlocks(parser, work, kBlockSize, sink, false);
        // Any missing or damaged frame, including a failed decryption, marks the run as failed.
        if (sink.frames != expected || sink.damaged != 0) state.SkipWithError("frames lost or damaged");
        frames += sink.frames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // `frames` sums over all iterations; kIsRate divides it by total time, giving frames per
    // second.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(encrypt ? "kind-8 encrypted" : "clear");
}

// Argument 0 runs the clear stream; 1 runs the encrypted stream.
BENCHMARK(BM_KXAVParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
