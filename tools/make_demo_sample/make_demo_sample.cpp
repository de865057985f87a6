// Writes the bundled demo recording: a KXAV stream of H.264 video (one frame per access unit,
// cut at access unit delimiters), G.711 A-law audio in 40 ms frames, a text data frame every
// two seconds, an IVS data frame (parse type 2: a vehicle and a person crossing the picture)
// with every fifth video frame, and every tenth P frame encrypted (kind 1) with the documented
// demo key.
//
//   make_demo_sample VIDEO.264 AUDIO.alaw OUT.kxav
//
// samples/make_demo.sh makes the inputs with ffmpeg and runs this program.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/IvsPayloadBuilder.h"
#include "support/KXAVWriter.h"

namespace {

using Quolex::StreamParser::Testing::AttributeItem;
using Quolex::StreamParser::Testing::Bytes;
using Quolex::StreamParser::Testing::CommonSegment;
using Quolex::StreamParser::Testing::Concat;
using Quolex::StreamParser::Testing::GroupSpec;
using Quolex::StreamParser::Testing::IvsWriter;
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

// The picture the IVS objects cross, and the two objects.
constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 360;
constexpr uint32_t kGroupId = 1;
constexpr uint32_t kVehicleId = 7;
constexpr uint32_t kPersonId = 8;
constexpr uint8_t kObjVehicle = 2;
constexpr uint8_t kObjPerson = 1;
constexpr uint8_t kCommonSegment = 0x41;
constexpr uint16_t kVehicleW = 96, kVehicleH = 54;
constexpr uint16_t kPersonW = 32, kPersonH = 80;

// Position along the way across the picture: 0 at the first video frame, room at the last.
uint16_t Along(size_t frame, size_t frames, uint16_t room) {
    return static_cast<uint16_t>(frames > 1 ? frame * room / (frames - 1) : 0);
}

// Vehicle attributes: item 0x80 (colour valid, model, colour, brand, sub-brand, year,
// reliability, window rectangle) and item 0x86 (speed type, speed, speed x and y).
Bytes VehicleAttributes() {
    IvsWriter v80;
    v80.U8(1).U8(3).U8(200).U8(30).U8(30).U8(0).U16(12).U16(3).U16(2024).U8(90).U8(0);
    v80.U16(10).U16(4).U16(40).U16(16);
    IvsWriter v86;
    v86.U8(1).U16(36).U16(10).U16(0);
    return Concat({AttributeItem(0x80, v80.bytes()), AttributeItem(0x86, v86.bytes())});
}

// Person attributes: item 0x87 (one passed-over byte, the rectangle) and item 0x88 (age, sex,
// face, glasses, hat, phone call, backpack, umbrella, one passed-over byte).
Bytes PersonAttributes(uint16_t x, uint16_t y) {
    IvsWriter v87;
    v87.U8(0).U16(x).U16(y).U16(kPersonW).U16(kPersonH);
    IvsWriter v88;
    v88.U8(34).U8(1).U8(0).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0);
    return Concat({AttributeItem(0x87, v87.bytes()), AttributeItem(0x88, v88.bytes())});
}

// One common-object segment with one group: the vehicle drives left to right along the lower
// half, the person walks right to left across the upper half.
Bytes IvsPayload(size_t frame, size_t frames) {
    using Quolex::StreamParser::Testing::ShortObject;
    using Quolex::StreamParser::Testing::VehicleObject;
    const uint16_t vehicleX = Along(frame, frames, kWidth - kVehicleW);
    const uint16_t personX = static_cast<uint16_t>(kWidth - kPersonW - Along(frame, frames, kWidth - kPersonW));
    GroupSpec group;
    group.id = kGroupId;
    group.objects.push_back(
        VehicleObject(kVehicleId, {vehicleX, kHeight - kVehicleH - 40, kVehicleW, kVehicleH}, 1, 0, VehicleAttributes(),
                      kObjVehicle));
    group.objects.push_back(ShortObject(kObjPerson, kPersonId, 0, PersonAttributes(personX, 60)));
    return CommonSegment(kCommonSegment, {group});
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
    constexpr size_t kIvsEvery = 5;  // video frames per IVS data frame
    uint32_t pFrames = 0, audioSeq = 0, dataSeq = 0, ivsSeq = 0;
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
        if (i % kIvsEvery == 0) {
            append(KXAVWriter(0xF1, 0).Seq(++ivsSeq).Time(time).TimeStamp(static_cast<uint16_t>(ms)).Item(millisecond)
                       .Body(IvsPayload(i, units.size()))
                       .Build());
        }
    }
    std::ofstream file(argv[3], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::fprintf(stderr, "make_demo_sample: cannot write %s\n", argv[3]);
        return 2;
    }
    std::printf("%zu video, %u audio, %u text data, %u IVS data frames, %zu bytes\n", units.size(), audioSeq, dataSeq,
                ivsSeq, out.size());
    return 0;
}
