// Writes the bundled demo recording: a KXAV stream of H.264 video (one frame per access unit,
// cut at access unit delimiters), G.711 A-law audio in 40 ms frames, a data frame every two
// seconds, and every tenth P frame encrypted (kind 1) with the documented demo key.
//
//   make_demo_sample VIDEO.264 AUDIO.alaw OUT.kxav
//
// samples/make_demo.sh makes the inputs with ffmpeg and runs this program.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/KXAVWriter.h"

namespace {

using Quolex::StreamParser::Testing::Bytes;
using Quolex::StreamParser::Testing::KXAVWriter;
using Quolex::StreamParser::Testing::PackTime;

// The demo key (AES-128): 00 01 02 ... 0f, as documented in samples/README.md.
Bytes DemoKey() {
    Bytes key(16);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    return key;
}

Bytes ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Access units of an Annex B stream that starts every access unit with a delimiter
// (00 00 00 01 09).
std::vector<Bytes> AccessUnits(const Bytes& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<long>(starts[k]), stream.begin() + static_cast<long>(end));
    }
    return units;
}

bool HasIdrSlice(const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_demo_sample VIDEO.264 AUDIO.alaw OUT.kxav\n");
        return 1;
    }
    const std::vector<Bytes> units = AccessUnits(ReadAll(argv[1]));
    const Bytes audio = ReadAll(argv[2]);
    if (units.empty()) {
        std::fprintf(stderr, "make_demo_sample: no access units in %s\n", argv[1]);
        return 2;
    }
    constexpr int kFps = 25;
    constexpr size_t kAudioFrameBytes = 320;  // 40 ms of 8 kHz A-law
    const Bytes key = DemoKey();
    Bytes out;
    auto append = [&out](const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); };
    uint32_t pFrames = 0, audioSeq = 0, dataSeq = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t ms = static_cast<uint32_t>(i * 1000 / kFps);
        const uint32_t second = ms / 1000;
        const uint32_t time = PackTime(2026, 1, 15, 12, static_cast<int>(second / 60), static_cast<int>(second % 60));
        const Bytes millisecond = {0xA0, 0, static_cast<uint8_t>((ms % 1000) & 0xFF), static_cast<uint8_t>((ms % 1000) >> 8)};
        const bool key_frame = HasIdrSlice(units[i]);
        KXAVWriter video(key_frame ? 0xFD : 0xFC);
        video.Seq(static_cast<uint32_t>(i + 1)).Time(time).TimeStamp(static_cast<uint16_t>(ms)).Item(millisecond);
        if (!key_frame && ++pFrames % 10 == 0) video.EncryptKind1(key);
        video.Item({0x81, 0, 8, kFps});  // codec code 8: H.264
        if (key_frame) video.Item({0x80, 2, 640 / 8, 360 / 8});
        append(video.Body(units[i]).Build());

        const size_t audioPos = i * kAudioFrameBytes;
        if (audioPos + kAudioFrameBytes <= audio.size()) {
            append(KXAVWriter(0xF0)
                       .Seq(++audioSeq)
                       .Time(time)
                       .TimeStamp(static_cast<uint16_t>(ms))
                       .Item(millisecond)
                       .Item({0x83, 1, 14, 0})  // mono, G.711 A-law, 8000 Hz
                       .Body(Bytes(audio.begin() + static_cast<long>(audioPos),
                                   audio.begin() + static_cast<long>(audioPos + kAudioFrameBytes)))
                       .Build());
        }
        if (i % (2 * kFps) == 0) {
            const std::string text = "demo data frame " + std::to_string(dataSeq + 1);
            append(KXAVWriter(0xF1, 0).Seq(++dataSeq).Time(time).TimeStamp(static_cast<uint16_t>(ms)).Item(millisecond)
                       .Body(Bytes(text.begin(), text.end()))
                       .Build());
        }
    }
    std::ofstream file(argv[3], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::fprintf(stderr, "make_demo_sample: cannot write %s\n", argv[3]);
        return 2;
    }
    std::printf("%zu video, %u audio, %u data frames, %zu bytes\n", units.size(), audioSeq, dataSeq, out.size());
    return 0;
}
