/*
 * Exercises CFileTypeDetector by building byte fixtures with a chainable builder and feeding them
 * through a CLogicData probe input, one SetData and one Probe per block, until Probe returns a
 * nonzero stream type. A table of signature rows checks each type in one block under both scan
 * modes, and rows marked immediate must also decide at the same byte count for any block size.
 * Stateful tests check that weak-signature counters, transport runs and start-code counts do not
 * grow when the same kept bytes are looked at again, and how much input stays kept before and
 * after the 4096-byte elementary-stream fallback. Further checks compare the Fast and Exhaustive
 * scans on the rows, fixture files and seeded random data, and cover MatchWindow,
 * GuessElementaryStream and the stream parser factory, whose extra factory is static state set and
 * reset around its use.
 */
#include "stream/detect/FileTypeDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/FrameInfo.h"
#include "support/CaseName.h"
#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;
using Mode = CFileTypeDetector::ScanMode;

// Filler that begins no signature and holds no start code.
constexpr uint8_t kFill = 0x33;

// Little builder for probe fixtures: each call appends.
class Build {
public:
    // Appends the characters of s up to strlen, so the terminating NUL is never part of the
    // fixture.
    Build& Text(const char* s) {
        m_b.insert(m_b.end(), s, s + std::strlen(s));
        return *this;
    }
    // Appends the listed bytes as they are, for header fields whose values are written out by
    // hand.
    Build& Raw(std::initializer_list<uint8_t> bytes) {
        m_b.insert(m_b.end(), bytes);
        return *this;
    }
    // Appends n copies of byte, with kFill as the default so that padding cannot form a signature
    // or a start code.
    Build& Fill(size_t n, uint8_t byte = kFill) {
        m_b.insert(m_b.end(), n, byte);
        return *this;
    }
    // Pads with filler up to an absolute size and does nothing when the buffer is already that
    // long or longer, e.g. at 13 bytes PadTo(60) adds 47 bytes and PadTo(10) adds none.
    Build& PadTo(size_t size) { return Fill(size > m_b.size() ? size - m_b.size() : 0); }
    // Low byte first: 0x1234 gives 34 12.
    Build& Le16(uint16_t v) { return Raw({uint8_t(v), uint8_t(v >> 8)}); }
    Build& Le32(uint32_t v) { return Raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    // High byte first, the order of start codes: 0x1BA gives 00 00 01 BA.
    Build& Be32(uint32_t v) { return Raw({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
    // Appends the whole unit `times` times; zero times appends nothing.
    Build& Repeat(const Bytes& unit, size_t times) {
        for (size_t k = 0; k < times; ++k) m_b.insert(m_b.end(), unit.begin(), unit.end());
        return *this;
    }
    Build& Append(const Bytes& more) { return Repeat(more, 1); }
    size_t Size() const { return m_b.size(); }
    // Lets a builder chain be returned or passed wherever Bytes is expected, as the fixture
    // helpers below do.
    operator Bytes() const { return m_b; }
    Bytes Get() const { return m_b; }

private:
    // The bytes built so far; every appending call grows it at the end.
    Bytes m_b;
};

// A weak signature `times` times, each followed by filler.
Bytes Times(const Bytes& sig, size_t times) { return Build().Fill(2).Repeat(Build().Append(sig).Fill(6).Get(), times); }
// A 32-bit word as four big-endian bytes, used as a weak signature for Times.
Bytes Be(uint32_t w) { return Build().Be32(w); }
// The text without its NUL, used as a weak signature for Times.
Bytes Tx(const char* s) { return Build().Text(s); }

// 24-byte KXAV-style frame header with a valid checksum unless told otherwise.
Bytes KxavHeader(const char* tag, uint8_t type = 0xFD, uint32_t total = 1000, int checksumDelta = 0) {
    // Lays out 23 bytes: the 4-byte tag, the type byte and three zeros, then 7, total and 0x12345
    // as little-endian 32-bit values, 40 as a little-endian 16-bit value and one zero byte.
    Bytes h = Build().Text(tag).Raw({type, 0, 0, 0}).Le32(7).Le32(total).Le32(0x12345).Le16(40).Raw({0});
    // The checksum is the low byte of the plain sum of those 23 bytes.
    uint32_t sum = 0;
    for (uint8_t b : h) sum += b;
    // The 24th byte is the checksum shifted by checksumDelta; the rows pass 1 to make it fail.
    h.push_back(uint8_t(sum + checksumDelta));
    return h;
}

// A unit of the older maker format at position 8 whose header is h bytes long and whose
// payload length sits at lenOff: the payload starts with 00 00 00 01, the next unit follows.
Bytes OldFormatUnit(uint32_t code, size_t h, size_t lenOff) {
    // The payload length written into the header, and so the gap between the payload start and the
    // next unit.
    constexpr uint32_t kPayload = 16;
    Build b;
    // For h = 16 and lenOff = 12: eight filler bytes, the code at 8..11, filler to 20, the length
    // word at 20..23 whose low bits hold 16, then filler up to 24, where the header ends.
    b.Fill(8).Be32(code).PadTo(8 + lenOff).Le32(0xAB000000u | kPayload).PadTo(8 + h);
    // The payload 00 00 00 01 sits at 8 + h and the next unit's 00 00 01 F0 at 8 + h + 16,
    // followed by 8 filler bytes; for h = 16 that is offset 40 and 52 bytes in all.
    b.Be32(1).PadTo(8 + h + kPayload).Be32(0x1F0).Fill(8);
    return b;
}

Bytes OldChain(size_t units) {
    // A chain of 14-byte units between four filler bytes on each side.
    Build b;
    b.Fill(4);
    // Each unit is 00 00 01 F0, two zero bytes, a little-endian 16-bit 6 and six filler bytes, so
    // the 6 spans exactly the bytes up to the next 00 00 01 F0.
    for (size_t k = 0; k < units; ++k) b.Be32(0x1F0).Raw({0, 0}).Le16(6).Fill(6);
    return b.Fill(4);
}

// MPEG-2 program stream units (ISO/IEC 13818-1 2.5.3).
Bytes Pack() { return Build().Be32(0x1BA).Raw({0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8}); }
// The 16-bit length 12 after the code matches the 12 bytes that follow it, so the next unit starts
// right after them.
Bytes SystemHeader() {
    return Build().Be32(0x1BB).Raw({0, 12, 0x80, 0, 1, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0x20, 0xC0, 0xC0, 0x20});
}
// 00 00 01 id, a big-endian 16-bit length, then that many filler bytes: Pes(0xE0, 30) is 36 bytes
// and the next unit follows directly.
Bytes Pes(uint8_t id, uint16_t length) {
    return Build().Be32(0x100u | id).Raw({uint8_t(length >> 8), uint8_t(length)}).Fill(length);
}

// 188-byte packets that each hold a 0x47 sync byte and 187 filler bytes, then `trailing` filler
// bytes without sync bytes.
Bytes TsPackets(size_t packets, size_t trailing) {
    Build b;
    for (size_t k = 0; k < packets; ++k) b.Raw({0x47}).Fill(187);
    return b.Fill(trailing);
}

// Transport units of `unit` bytes whose sync byte comes `lead` bytes in (192-byte units lead
// with a 4-byte time stamp).
Bytes TsUnits(size_t units, size_t trailing, size_t unit, size_t lead) {
    // Each unit is `lead` filler bytes, the 0x47 sync byte and filler up to `unit` bytes, so sync
    // bytes lie `unit` bytes apart starting at offset `lead`.
    Build b;
    for (size_t k = 0; k < units; ++k) b.Fill(lead).Raw({0x47}).Fill(unit - lead - 1);
    return b.Fill(trailing);
}

// Frames of a 7-byte header plus 13 filler bytes, whose header carries the whole frame length so
// that each header points at the next one.
Bytes Adts(size_t frames) {
    // The 13-bit frame length 20 is split over header bytes 3 to 5: 0x80 | (20 >> 11) = 0x80, 20
    // >> 3 = 0x02, and ((20 & 7) << 5) | 0x1F = 0x9F.
    constexpr uint16_t kLen = 20;
    Build b;
    for (size_t k = 0; k < frames; ++k)
        b.Raw({0xFF, 0xF1, 0x50, uint8_t(0x80 | (kLen >> 11)), uint8_t(kLen >> 3), uint8_t(((kLen & 7) << 5) | 0x1F),
               0xFC})
            .Fill(kLen - 7);
    return b;
}

// "IMKH", four filler bytes, the system as a little-endian 16-bit value at offset 8 and the codec
// at offset 10, padded to 40 bytes.
Bytes Imkh(uint16_t system, uint16_t codec, size_t size = 40) {
    Bytes b = Build().Text("IMKH").Fill(4).Le16(system).Le16(codec).PadTo(40);
    // Sizes below 40 cut the header short, which the 39-byte row relies on; sizes above 40 append
    // zero bytes.
    b.resize(size);
    return b;
}

// HikPrivate 48-byte file header + 20-byte block header.
Bytes HikPrivate(uint32_t version, uint32_t picture, uint16_t blockType, uint32_t blockLength) {
    Build b;
    // Seven little-endian 32-bit fields at offsets 0 to 27, version at 12 and picture at 20, then
    // filler up to the 48-byte file header.
    b.Le32(1).Le32(0).Le32(0).Le32(version).Le32(4097).Le32(picture).Le32(4097).PadTo(48);
    // The block type at offset 48 and the block length at offset 64, 68 bytes in all; the rows
    // vary only version, picture, block type and block length.
    b.Le16(blockType).PadTo(48 + 16).Le32(blockLength);
    return b;
}

struct DetectCase {
    // Shown with every failed expectation and turned into the test name by CaseName.
    const char* intent;
    Bytes data;
    // The stream type Probe must return; 0 means the bytes must leave the detector undecided.
    uint32_t expected;
    // Decided by the bytes alone: the decision must come at the same byte count whatever the
    // block sizes. Weak signatures are counted again on every rescan, so cut into small
    // blocks they decide earlier.
    bool immediate;
};

const std::vector<DetectCase>& Cases() {
    // Built once on first use and shared by both parameterized suites and the
    // Fast-against-Exhaustive comparison. Times(sig, n) yields 2 filler bytes and n copies of sig
    // followed by 6 filler bytes, e.g. Times(Tx("KXPT"), 3) is 32 bytes; several pairs of rows lie
    // one occurrence, one unit or one byte on either side of a threshold, with 0 on the short
    // side.
    static const std::vector<DetectCase> cases = {
        {"RIFF/AVI", Build().Text("RIFF").Le32(100).Text("AVI LIST"), STREAM_TYPE_AVI, true},
        {"RIFF/WAVE", Build().Text("RIFF").Le32(100).Text("WAVEfmt "), STREAM_TYPE_WAV, true},
        {"RIFF of another form decides nothing", Build().Text("RIFF").Le32(100).Text("WEBPVP8 "), 0, false},
        {"KXII at 0", Build().Text("KXII").Fill(20), STREAM_TYPE_KXAV, true},
        {"KXII later is nothing", Build().Fill(4).Text("KXII").Fill(20), 0, false},
        {"KXAV header", KxavHeader("KXAV"), STREAM_TYPE_KXAV, true},
        {"kxav header after filler", Build().Fill(9).Append(KxavHeader("kxav", 0xF0)), STREAM_TYPE_KXAV, true},
        {"KXAV header, bad checksum", KxavHeader("KXAV", 0xFD, 1000, 1), 0, false},
        {"KXAV header, unknown type byte", KxavHeader("KXAV", 0x55), 0, false},
        {"KXAV header, total length over 10 MiB", KxavHeader("KXAV", 0xFD, 0xA00001), 0, false},
        {"KXAV header, total length of 10 MiB", KxavHeader("KXAV", 0xFD, 0xA00000), STREAM_TYPE_KXAV, true},
        {"ZLAV header", KxavHeader("ZLAV", 0xFC), STREAM_TYPE_ZLAV, true},
        {"zlav header", KxavHeader("zlav", 0x80), STREAM_TYPE_ZLAV, true},
        {"old format at the start: 00 00 01 F0", Build().Be32(0x1F0).Fill(20), STREAM_TYPE_KXOLD, true},
        {"old format at the start: 00 00 01 FC", Build().Be32(0x1FC).Fill(20), STREAM_TYPE_KXOLD, true},
        {"old format 1FB layout A", OldFormatUnit(0x1FB, 16, 12), STREAM_TYPE_KXOLD, true},
        {"old format 1FD layout B", OldFormatUnit(0x1FD, 8, 4), STREAM_TYPE_KXOLD, true},
        {"old format 1FB layout C", OldFormatUnit(0x1FB, 20, 12), STREAM_TYPE_KXOLD, true},
        {"old format 1FA layout A", OldFormatUnit(0x1FA, 8, 4), STREAM_TYPE_KXOLD, true},
        {"old format 1FC layout B", OldFormatUnit(0x1FC, 16, 12), STREAM_TYPE_KXOLD, true},
        {"old format 1FA layout C", OldFormatUnit(0x1FA, 12, 4), STREAM_TYPE_KXOLD, true},
        {"old format 1FA with the 1FB layout", OldFormatUnit(0x1FA, 20, 12), 0, false},
        {"KXPT chained to the next KXPT", Build().Fill(3).Text("KXPT").Le32(4).Fill(4).Text("KXPT"), STREAM_TYPE_KXOLD, false},
        {"KXPT seen three times", Times(Tx("KXPT"), 3), STREAM_TYPE_KXOLD, false},
        {"KXPT seen twice", Times(Tx("KXPT"), 2), 0, false},
        {"000001F2 six times", Times(Be(0x1F2), 6), STREAM_TYPE_KXOLD, false},
        {"000001F2 five times", Times(Be(0x1F2), 5), 0, false},
        {"000001F0 chain of 13 units", OldChain(13), STREAM_TYPE_KXOLD, false},
        {"000001F0 chain of 12 units", OldChain(12), 0, false},
        {"SSAV followed by SSAV", Build().Text("SSAV").Fill(17).Le32(10).Fill(10).Text("SSAV"), STREAM_TYPE_SSAV, true},
        {"FFFFFFFF block three times", Times(Build().Be32(0xFFFFFFFF).Le32(1), 3), STREAM_TYPE_STAR_EX, false},
        {"FFFFFFFF block kind 3 three times", Times(Build().Be32(0xFFFFFFFF).Le32(3), 3), STREAM_TYPE_STAR_EX, false},
        {"FFFFFFFF block twice", Times(Build().Be32(0xFFFFFFFF).Le32(1), 2), 0, false},
        {"PS: three packs", Build().Fill(5).Append(Pack()).Append(Pack()).Append(Pack()), STREAM_TYPE_PS, false},
        {"PS: pack, system header, PES, pack",
         Build().Append(Pack()).Append(SystemHeader()).Append(Pes(0xE0, 30)).Append(Pack()), STREAM_TYPE_PS, false},
        {"PS: two packs are one confirmation", Build().Append(Pack()).Append(Pack()), 0, false},
        {"PS: PES whose length misses the next unit",
         Build().Append(Pes(0xE0, 30)).Fill(1).Append(Pes(0xC0, 30)).Fill(1).Append(Pack()), 0, false},
        {"ASF header GUID",
         Build().Fill(3).Raw({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}),
         STREAM_TYPE_ASF, true},
        {"ftyp then mdat", Build().Le32(24).Text("ftypisom").Fill(12).Le32(8).Text("mdat"), STREAM_TYPE_MP4, false},
        {"a lone moov", Build().Le32(8).Text("moov").Fill(8), 0, false},
        {"4HKH at 0", Build().Text("4HKH").Fill(36), STREAM_TYPE_HIKPRIV, true},
        {"4HKH later", Build().Fill(2).Text("4HKH").Fill(36), 0, false},
        {"FLV at 0", Build().Text("FLV").Raw({1, 5, 0, 0, 0, 9}), STREAM_TYPE_FLV, true},
        {"FLV later", Build().Fill(1).Text("FLV").Raw({1, 5, 0, 0, 0, 9}), 0, false},
        {"NWJK with a known kind", Build().Fill(1).Text("NWJK").Fill(7).Raw({0x62}).Fill(4), STREAM_TYPE_LIYUAN, true},
        {"NWJK with another kind", Build().Fill(1).Text("NWJK").Fill(7).Raw({0x63}).Fill(4), 0, false},
        {"TS: eleven sync bytes 188 apart", TsPackets(11, 0), STREAM_TYPE_TS, false},
        {"TS: ten sync bytes, then none", TsPackets(10, 400), 0, false},
        {"TS: eleven sync bytes 192 apart after time stamps", TsUnits(11, 0, 192, 4), STREAM_TYPE_TS, false},
        {"TS: ten sync bytes 192 apart, then none", TsUnits(10, 400, 192, 4), 0, false},
        {"TS: eleven sync bytes 204 apart", TsUnits(11, 0, 204, 0), STREAM_TYPE_TS, false},
        {"TS: ten sync bytes 204 apart, then none", TsUnits(10, 400, 204, 0), 0, false},
        {"TS: sync bytes 200 apart are no unit size", TsUnits(20, 0, 200, 0), 0, false},
        {"####: next #### at the BE offset", Build().Text("####").Be32(20).Fill(12).Text("####"), STREAM_TYPE_CREARO, true},
        {"57130000 six times", Times(Be(0x57130000), 6), STREAM_TYPE_H3C, false},
        {"000001C7 is claimed by the PS row", Times(Be(0x1C7), 8), 0, false},
        {"HHDV at 0", Build().Text("HHDV").Fill(8), STREAM_TYPE_HUANGHE, true},
        {"0000010B unit", Build().Fill(2).Be32(0x10B).Fill(8).Le32(0x06070809).Fill(24).Le32(0x0A0B0C0D), STREAM_TYPE_HUANGHE, true},
        {"0000010E unit", Build().Be32(0x10E).Fill(8).Le32(0x06070809).Fill(24).Le32(0x0A0B0C0D), STREAM_TYPE_HUANGHE, true},
        {"0000010E unit, wrong magic", Build().Fill(1).Be32(0x10E).Fill(8).Le32(0x06070809).Fill(24).Le32(0x0A0B0C0E), 0, false},
        {"DALI264", Build().Fill(1).Text("DALI264"), STREAM_TYPE_DALI, true},
        {"DALIMP4", Build().Text("DALIMP4"), STREAM_TYPE_DALI, true},
        {"DALI of another kind", Build().Text("DALIMP3").Fill(4), 0, false},
        {"55AAAA55 six times", Times(Be(0x55AAAA55), 6), STREAM_TYPE_DALI, false},
        {"LVFF twice", Times(Tx("LVFF"), 2), STREAM_TYPE_LVFF, false},
        {"lvf  twice", Times(Tx("lvf "), 2), STREAM_TYPE_LVFF, false},
        {"pu80 three times", Times(Tx("pu80"), 3), STREAM_TYPE_PU8000, false},
        {"pu80 twice", Times(Tx("pu80"), 2), 0, false},
        {"01000000 unit followed by another",
         Build().Fill(1).Le32(1).Le32(1).Fill(8).Le32(8).Fill(4).Fill(8).Le32(1).Le32(1), STREAM_TYPE_PU8000, true},
        {"STAR three times", Times(Tx("STAR"), 3), STREAM_TYPE_STAR, false},
        {"STAR twice", Times(Tx("STAR"), 2), 0, false},
        {"FGGF twice", Times(Tx("FGGF"), 2), STREAM_TYPE_STAR, false},
        {"JVS six times", Times(Tx("JVS1"), 6), STREAM_TYPE_ZWSJ, false},
        {"MDVRX", Build().Fill(1).Text("MDVRX").Fill(4), STREAM_TYPE_MDVRX, false},  // cut after "MDVR": 22
        {"MDVR ending the data", Build().Fill(1).Text("MDVR"), STREAM_TYPE_H264, true},
        {"MDVR + other byte", Build().Text("MDVR1").Fill(4), STREAM_TYPE_H264, true},
        {"000D5354 chained", Build().Be32(0x000D5354).Le32(4).Fill(24).Fill(4).Be32(0x000D5354), STREAM_TYPE_SANLI, true},
        {"LAUNCHDIGITAL in 60 bytes", Build().Text("LAUNCHDIGITAL").PadTo(60), STREAM_TYPE_LANGCHI, true},
        {"LAUNCHDIGITAL in 59 bytes", Build().Text("LAUNCHDIGITAL").PadTo(59), 0, false},
        {"IFV GUID",
         Build().Raw({0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}),
         STREAM_TYPE_IFV, true},
        {"10000902 five times", Times(Be(0x10000902), 5), STREAM_TYPE_DVR, false},
        {"90000902 and 10000902 together five times",
         Build().Append(Times(Be(0x90000902), 2)).Append(Times(Be(0x10000902), 3)), STREAM_TYPE_DVR, false},
        {"10000902 four times", Times(Be(0x10000902), 4), 0, false},
        {"00000002 unit with 0x11600 after it", Build().Fill(1).Be32(2).Fill(16).Le32(4).Fill(8).Fill(4).Be32(0x11600),
         STREAM_TYPE_TDWY, true},
        {"IMKH system 1", Imkh(1, 0), STREAM_TYPE_HIKPRIV, true},
        {"IMKH system 2", Imkh(2, 0), STREAM_TYPE_HIKPS, true},
        {"IMKH system 5", Imkh(5, 0), STREAM_TYPE_MP4, true},
        {"IMKH system 6", Imkh(6, 0), STREAM_TYPE_ASF, true},
        {"IMKH system 0 codec 3", Imkh(0, 3), STREAM_TYPE_MPEG4, true},
        {"IMKH system 0 codec 256", Imkh(0, 256), STREAM_TYPE_H264, true},
        {"IMKH system 0 other codec", Imkh(0, 7), 0, false},
        {"IMKH other system", Imkh(9, 0), 0, false},
        {"IMKH header cut at 39 bytes", Imkh(1, 0, 39), 0, false},
        {"KAER at 0", Build().Text("KAER").Fill(8), STREAM_TYPE_KAER, true},
        {"KAER later", Build().Fill(1).Text("KAER").Fill(8), 0, false},
        {"ID3 at 0", Build().Text("ID3").Raw({4, 0, 0, 0, 0, 0, 0}), STREAM_TYPE_MP3, true},
        {"ID3 later", Build().Fill(3).Text("ID3").Raw({4, 0, 0, 0, 0, 0, 0}), 0, false},
        {"HikPrivate headers, version 4096 with picture size", Build().Fill(2).Append(HikPrivate(4096, 0x009000B0, 4099, 38016)),
         STREAM_TYPE_HIKPRIV, true},
        {"HikPrivate block longer than the picture", HikPrivate(4096, 0x009000B0, 4099, 38017), 0, false},
        {"HikPrivate version 4097 has no picture size", HikPrivate(4097, 0x009000B0, 4100, 1), 0, false},
        {"HikPrivate audio block", HikPrivate(4097, 0, 8193, 5120), STREAM_TYPE_HIKPRIV, true},
        {"ADTS three frames", Build().Fill(1).Append(Adts(3)), STREAM_TYPE_AAC, false},
        {"ADTS two frames", Adts(2), 0, false},
        {"AAAA in 72 bytes", Build().Text("AAAAAAAA").PadTo(72), STREAM_TYPE_XGZT, true},
        {"AAAA in 71 bytes", Build().Text("AAAAAAAA").PadTo(71), 0, false},
    };
    // Returned by reference so every caller sees the same rows and the same indices.
    return cases;
}

struct ProbeResult {
    // Zero while undecided; the feeding loop stops at the first nonzero value.
    uint32_t type = 0;
    size_t calls = 0;  // Probe calls made, the deciding one included
    size_t fed = 0;    // bytes fed up to the decision
};

// Feeds data the way the stream front does: SetData of each block on the probe input, then
// Probe, until a type is known.
ProbeResult ProbeInBlocks(CFileTypeDetector& detector, const Bytes& data, size_t block) {
    // One probe input per feeding run; each SetData hands it the next block and Probe looks at
    // what it holds.
    CLogicData probe;
    // Reserve and SetData are expected to report 0 before any block is probed.
    EXPECT_EQ(probe.Reserve(), 0u);
    Bytes copy = data;
    ProbeResult result;
    // Stops at the first decision or when the data runs out; 24 bytes in blocks of 5 are fed as 5,
    // 5, 5, 5 and 4.
    for (size_t pos = 0; pos < copy.size() && result.type == 0;) {
        // The last block may be shorter than `block`.
        const size_t n = std::min(block, copy.size() - pos);
        EXPECT_EQ(probe.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        pos += n;
        ++result.calls;
        // Counts the deciding block in full, so fed is a whole number of blocks unless the data
        // ended first.
        result.fed = pos;
        result.type = detector.Probe(probe);
    }
    return result;
}

// A fresh detector for each run keeps counters from earlier runs out of the result.
ProbeResult ProbeInBlocks(const Bytes& data, size_t block, Mode mode = Mode::Fast) {
    CFileTypeDetector detector(mode);
    return ProbeInBlocks(detector, data, block);
}

// Only rows whose decision depends on the bytes alone; counted and undecided rows are left out.
std::vector<DetectCase> ImmediateCases() {
    std::vector<DetectCase> out;
    std::copy_if(Cases().begin(), Cases().end(), std::back_inserter(out), [](const DetectCase& c) { return c.immediate; });
    return out;
}

class SignatureCase : public ::testing::TestWithParam<DetectCase> {};
class ImmediateSignatureCase : public ::testing::TestWithParam<DetectCase> {};

// The whole row as one block, once per scan mode, must give the row's type.
TEST_P(SignatureCase, OneBlockGivesTheRowsType) {
    const DetectCase& c = GetParam();
    EXPECT_EQ(ProbeInBlocks(c.data, c.data.size()).type, c.expected) << c.intent;
    EXPECT_EQ(ProbeInBlocks(c.data, c.data.size(), Mode::Exhaustive).type, c.expected) << c.intent;
}

// Signatures that need no counter decide at the first call that holds the bytes they need,
// however the data is cut.
TEST_P(ImmediateSignatureCase, DecisionDoesNotDependOnBlockSizes) {
    const DetectCase& c = GetParam();
    // Feeding one byte at a time makes fed the shortest prefix that decides.
    const ProbeResult byteWise = ProbeInBlocks(c.data, 1);
    // If even the byte-wise run fails, the call counts below would compare nothing meaningful, so
    // the test stops here.
    ASSERT_EQ(byteWise.type, c.expected) << c.intent;
    for (size_t block : {2u, 3u, 5u, 17u, 64u}) {
        const ProbeResult r = ProbeInBlocks(c.data, block);
        EXPECT_EQ(r.type, c.expected) << c.intent << " block " << block;
        // The decision must come at the first block whose end reaches that prefix: a prefix of 24
        // in blocks of 5 needs (24 + 4) / 5 = 5 calls.
        EXPECT_EQ(r.calls, (byteWise.fed + block - 1) / block) << c.intent << " block " << block;
    }
}

// Builds test names from the index and the intent with every character that is not a letter or
// digit replaced by '_'; "KXII at 0" at index 3 becomes "3_KXII_at_0", and the index keeps rows
// with the same intent distinct.
std::string CaseName(const ::testing::TestParamInfo<DetectCase>& info) {
    std::string name;
    for (const char* s = info.param.intent; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
    return std::to_string(info.index) + "_" + name;
}
// Each row becomes one test; the filtered suite below numbers its rows by their place in the
// filtered list.
INSTANTIATE_TEST_SUITE_P(Rows, SignatureCase, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Rows, ImmediateSignatureCase, ::testing::ValuesIn(ImmediateCases()), CaseName);

// ---- Counting across rescans and probe-input trimming --------------------------------------

TEST(FileTypeDetector, WeakSignatureCountsOnceHoweverOftenTheInputIsLookedAt) {
    // One "pu80" in a short input counts 5 however many calls look at it; a second one
    // makes 10, a third 15 > 10.
    Bytes data = Build().Fill(3).Text("pu80").Fill(3);
    // The default-constructed detector, whose counters start from nothing.
    CFileTypeDetector detector;
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    // Two filler bytes fed one per call, so that each call looks again at the same "pu80" without
    // adding a new one.
    uint8_t more[2] = {kFill, kFill};
    // Ten bytes with the single "pu80" at offset 3.
    ASSERT_EQ(probe.SetData(data.data(), static_cast<uint32_t>(data.size())), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    EXPECT_EQ(detector.GetCounters().pu8000, 5u);
    // Every extra call rescans the kept bytes; the count must stay 5.
    for (uint8_t& b : more) {
        ASSERT_EQ(probe.SetData(&b, 1), 0u);
        EXPECT_EQ(detector.Probe(probe), 0u);
        EXPECT_EQ(detector.GetCounters().pu8000, 5u);
    }
    // "pu80", two filler bytes and "pu80": ten bytes, fed in two parts.
    Bytes two = Build().Text("pu80").Fill(2).Text("pu80");
    // Only the first four bytes, which hold the second "pu80" of the whole input.
    ASSERT_EQ(probe.SetData(two.data(), 4), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    EXPECT_EQ(detector.GetCounters().pu8000, 10u);
    // The rest holds the third "pu80", which takes the count past 10 and decides.
    ASSERT_EQ(probe.SetData(two.data() + 4, static_cast<uint32_t>(two.size() - 4)), 0u);
    EXPECT_EQ(detector.Probe(probe), STREAM_TYPE_PU8000);
}

TEST(FileTypeDetector, TransportStreamRunWaitsForItsPackets) {
    // Two packets ending the data: looking at the same bytes again adds nothing to the run;
    // the packets that complete it do.
    Bytes data = TsPackets(11, 0);
    // Two packets, 376 bytes, fewer than the eleven sync bytes the rows need.
    const size_t head = 2 * 188;
    CFileTypeDetector detector;
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    // The first call feeds the two packets and the other 19 feed zero bytes, so every later call
    // sees only bytes it has already looked at.
    for (int calls = 0; calls < 20; ++calls) {
        const uint32_t n = calls == 0 ? static_cast<uint32_t>(head) : 0;
        ASSERT_EQ(probe.SetData(data.data(), n), 0u);
        ASSERT_EQ(detector.Probe(probe), 0u) << "call " << calls;
    }
    // The remaining nine packets bring the run to eleven, the count the TS rows decide at.
    ASSERT_EQ(probe.SetData(data.data() + head, static_cast<uint32_t>(data.size() - head)), 0u);
    EXPECT_EQ(detector.Probe(probe), STREAM_TYPE_TS);
}

TEST(FileTypeDetector, UndecidedBelow4096KeepsEverythingAndCountsEachStartCodeOnce) {
    // SPS, PPS and three slices (count 4), then filler up to 4096: the start codes of the
    // first call are counted by it, and not again by the fallback pass.
    Bytes head = Build().Fill(2).Be32(0x167).Fill(4).Be32(0x168).Fill(4).Be32(0x165).Fill(4).Be32(0x141).Fill(4).Be32(0x141).Fill(4);
    // The default-constructed detector, so the start-code counts below come from this input alone.
    CFileTypeDetector detector;
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    // 42 bytes: two filler bytes, then five start codes each followed by four filler bytes.
    ASSERT_EQ(probe.SetData(head.data(), static_cast<uint32_t>(head.size())), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    // Undecided and below 4096 bytes, every fed byte stays in the probe input.
    EXPECT_EQ(probe.NextKeptSize(), head.size());
    EXPECT_EQ(detector.GetStartCodeStats().h264Count, 4u);
    EXPECT_FALSE(detector.InFallbackMode());

    // Filler that brings the total to exactly 4096 bytes, the size at which the fallback pass
    // runs.
    Bytes rest(4096 - head.size(), kFill);
    ASSERT_EQ(probe.SetData(rest.data(), static_cast<uint32_t>(rest.size())), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);  // count 4 < 6
    EXPECT_TRUE(detector.InFallbackMode());
    // The fallback pass must not count the five start codes of the first call again.
    EXPECT_EQ(detector.GetStartCodeStats().h264Count, 4u);
    // After the fallback only three bytes are kept, one short of a four-byte start code, so a code
    // split by a block boundary is seen once when the next block arrives.
    EXPECT_EQ(probe.NextKeptSize(), 3u);
    // A slice whose start code is cut by the block boundary is counted once (the last three
    // bytes were kept): with the slice after it the count reaches 6.
    Bytes cut = Build().Be32(0x141).Fill(2).Be32(0x141).Fill(2);
    // Only the 00 00 of the first code, leaving it incomplete.
    ASSERT_EQ(probe.SetData(cut.data(), 2), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    // The split code is not yet counted.
    EXPECT_EQ(detector.GetStartCodeStats().h264Count, 4u);
    // The rest completes the split code and adds a second one, which takes the count to 6.
    ASSERT_EQ(probe.SetData(cut.data() + 2, static_cast<uint32_t>(cut.size() - 2)), 0u);
    EXPECT_EQ(detector.Probe(probe), STREAM_TYPE_H264);
}

TEST(FileTypeDetector, DecisionLeavesTheProbeInputAlone) {
    Bytes data = KxavHeader("KXAV");
    CFileTypeDetector detector;
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    // 23 of the 24 header bytes: without the checksum byte the header cannot decide.
    ASSERT_EQ(probe.SetData(data.data(), 23), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    ASSERT_EQ(probe.SetData(data.data() + 23, 1), 0u);
    EXPECT_EQ(detector.Probe(probe), STREAM_TYPE_KXAV);
    // After the decision no bytes are marked for keeping, yet the probe input still holds all 24
    // fed bytes.
    EXPECT_EQ(probe.NextKeptSize(), 0u);
    EXPECT_EQ(probe.GetSize(), 24);
}

TEST(FileTypeDetector, EmptyAndTinyInputsStayUndecided) {
    CFileTypeDetector detector;
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    uint8_t b[3] = {0, 0, 1};
    // A zero-length block must leave the detector undecided.
    ASSERT_EQ(probe.SetData(b, 0), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    // 00 00 01 alone is only the start of a start code.
    ASSERT_EQ(probe.SetData(b, 3), 0u);
    EXPECT_EQ(detector.Probe(probe), 0u);
    // Below 4096 bytes and undecided, all three bytes stay kept.
    EXPECT_EQ(probe.NextKeptSize(), 3u);
}

// ---- Elementary-stream fallback ------------------------------------------------------------

// Start codes spaced by filler, padded to 4096 bytes so that the first pass falls back.
Bytes StartCodes(std::initializer_list<uint8_t> codes) {
    // Four filler bytes, then each code as 00 00 01 cc followed by six filler bytes, ten bytes per
    // code, then filler up to 4096; seven codes end at offset 74.
    Build b;
    b.Fill(4);
    for (uint8_t c : codes) b.Be32(0x100u | c).Fill(6);
    return b.PadTo(4096);
}

struct FallbackCase {
    // Shown with every failed expectation.
    const char* intent;
    Bytes data;
    // The type at 4096 bytes, 0 when the start codes do not meet the rule.
    uint32_t expected;
};

class FallbackRule : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackRule, JudgesTheStartCodes) {
    const FallbackCase& c = GetParam();
    // The full 4096 bytes in one block reach the fallback pass.
    EXPECT_EQ(ProbeInBlocks(c.data, c.data.size()).type, c.expected) << c.intent;
    // Cutting one byte removes only filler, since the codes end within the first hundred or so
    // bytes.
    Bytes short_(c.data.begin(), c.data.begin() + 4095);
    // With the same start codes and one byte less, no type may be given, so the decision comes
    // from the fallback pass alone.
    EXPECT_EQ(ProbeInBlocks(short_, short_.size()).type, 0u) << c.intent << ": no fallback below 4096";
}

// Named by index only, since the intents hold characters a test name cannot take.
INSTANTIATE_TEST_SUITE_P(
    StartCodes, FallbackRule,
    ::testing::Values(
        FallbackCase{"H.264: SPS, PPS and five slices count six", StartCodes({0x67, 0x68, 0x65, 0x41, 0x41, 0x01, 0x41}), STREAM_TYPE_H264},
        FallbackCase{"H.264: slices before the parameter sets count", StartCodes({0x41, 0x41, 0x41, 0x41, 0x41, 0x67, 0x68}), STREAM_TYPE_H264},
        FallbackCase{"H.264: SPS, PPS and four slices count five", StartCodes({0x67, 0x68, 0x65, 0x41, 0x41, 0x41}), 0},
        FallbackCase{"H.264: PPS not directly after the SPS", StartCodes({0x67, 0x06, 0x68, 0x65, 0x41, 0x41, 0x41, 0x41, 0x41}), 0},
        FallbackCase{"H.265: VPS, SPS, PPS and six slices", StartCodes({0x40, 0x42, 0x44, 0x26, 0x02, 0x02, 0x02, 0x02, 0x02}), STREAM_TYPE_H265},
        FallbackCase{"H.265: five slices are not enough", StartCodes({0x40, 0x42, 0x44, 0x26, 0x02, 0x02, 0x02, 0x02}), 0},
        FallbackCase{"H.265: no VPS", StartCodes({0x42, 0x44, 0x26, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}), 0},
        FallbackCase{"SVAC: sequence, picture header, five slices", StartCodes({0x1C, 0x20, 0x04, 0x08, 0x0C, 0x10, 0x04}), STREAM_TYPE_SVAC},
        FallbackCase{"MPEG-2: sequence+extension, pictures with ordered slices",
                     StartCodes({0xB3, 0xB5, 0xB8, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03}), STREAM_TYPE_MPEG2},
        FallbackCase{"MPEG-2: a 0xB6 code spoils it", StartCodes({0xB3, 0xB5, 0xB8, 0x00, 0x01, 0x02, 0x03, 0xB6, 0x00, 0x01, 0x02}), 0},
        FallbackCase{"MPEG-2: slices out of order", StartCodes({0xB3, 0xB5, 0x00, 0x02, 0x01, 0x00, 0x03, 0x01}), 0},
        FallbackCase{"MPEG-4: VOS, VO, VOL and four VOPs", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6, 0xB6}), STREAM_TYPE_MPEG4},
        FallbackCase{"MPEG-4: three VOPs are not enough", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6}), 0},
        FallbackCase{"MPEG-4: a foreign code spoils it", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6, 0xB6, 0x40}), 0}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return "Case" + std::to_string(info.index); });

Bytes ReadFixture(const std::string& name) {
    // Binary mode and istreambuf_iterator keep every byte as stored, with no newline translation
    // and no skipped whitespace.
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/detect/" + name, std::ios::binary);
    // A missing file is reported here but not stopped on, so the caller gets empty bytes and its
    // own size checks fail.
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EsFixture {
    // File name under the detect directory of the test data.
    const char* file;
    // The type the file must be decided as.
    uint32_t expected;
};

class ElementaryStreamFixture : public ::testing::TestWithParam<EsFixture> {};

// Real encoder output: undecided below 4096 bytes; from then on decided as soon as the start
// codes seen suffice, at the same byte count whatever the block sizes. (The H.265 fixture's
// first picture fills most of the first 4096 bytes, so its sixth counted unit comes later.)
TEST_P(ElementaryStreamFixture, DecidedAtTheSamePointInAnyBlockSize) {
    // Read once and fed under many block sizes below.
    const Bytes data = ReadFixture(GetParam().file);
    // The fallback needs at least 4096 bytes, so a shorter file could not reach a decision.
    ASSERT_GT(data.size(), 4096u);
    const ProbeResult byteWise = ProbeInBlocks(data, 1);
    EXPECT_EQ(byteWise.type, GetParam().expected);
    // Elementary streams never decide before the fallback size.
    EXPECT_GE(byteWise.fed, 4096u);
    // 4095 and 4096 bracket the fallback size; 65536 takes the whole decision region in one block.
    for (size_t block : {100u, 1000u, 4095u, 4096u, 65536u}) {
        const ProbeResult r = ProbeInBlocks(data, block);
        EXPECT_EQ(r.type, GetParam().expected) << block;
        // Same rule as for immediate rows: the call count is the byte-wise decision point rounded
        // up to whole blocks.
        EXPECT_EQ(r.calls, (byteWise.fed + block - 1) / block) << block;
    }
    // The first 4095 bytes in one block must stay undecided.
    Bytes head(data.begin(), data.begin() + 4095);
    EXPECT_EQ(ProbeInBlocks(head, 4095).type, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElementaryStreamFixture,
                         ::testing::Values(EsFixture{"h264.h264", STREAM_TYPE_H264}, EsFixture{"h265.h265", STREAM_TYPE_H265},
                                           EsFixture{"mpeg4.m4v", STREAM_TYPE_MPEG4}, EsFixture{"mpeg2.m2v", STREAM_TYPE_MPEG2}),
                         [](const ::testing::TestParamInfo<EsFixture>& info) { return "Fixture" + std::to_string(info.index); });

// Encoder output as a caller hands it over: whatever the block sizes, the verdict is the one
// for the whole input in one block.
struct RawFixture {
    // File name under the es directory of the test data.
    const char* file;
    // 0 where the file is expected to stay undecided.
    uint32_t expected;
};

class RawFixtureInBlocks : public ::testing::TestWithParam<RawFixture> {};

TEST_P(RawFixtureInBlocks, VerdictDoesNotDependOnBlockSizes) {
    // Unlike ReadFixture, a missing file stops this test at once.
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/es/" + GetParam().file, std::ios::binary);
    ASSERT_TRUE(in.good()) << GetParam().file;
    // The extra parentheses around the first argument keep this a variable declaration rather than
    // a function declaration.
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The verdict for the whole file in one block is the reference every block size must match.
    EXPECT_EQ(ProbeInBlocks(data, data.size()).type, GetParam().expected);
    // No call counts here: only the final type must not depend on how the file is cut.
    for (size_t block : {1u, 17u, 4096u, 65536u})
        EXPECT_EQ(ProbeInBlocks(data, block).type, GetParam().expected) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RawFixtureInBlocks,
    // The two 1080p fixtures hold three pictures: too few units for the H.264 and H.265 rules
    // (six), in one block or in many.
    ::testing::Values(RawFixture{"h264_1080_ntsc.264", 0}, RawFixture{"h264_cif_b.264", STREAM_TYPE_H264},
                      RawFixture{"h264_tff_mbaff.264", STREAM_TYPE_H264}, RawFixture{"h265_1080.265", 0},
                      RawFixture{"h265_360p_cw.265", STREAM_TYPE_H265}, RawFixture{"mpeg2_25.m2v", STREAM_TYPE_MPEG2},
                      RawFixture{"mpeg2_ntsc.m2v", STREAM_TYPE_MPEG2}, RawFixture{"mpeg4_fixed.m4v", STREAM_TYPE_MPEG4},
                      RawFixture{"mpeg4_vfr.m4v", STREAM_TYPE_MPEG4}),
    [](const ::testing::TestParamInfo<RawFixture>& info) { return Testing::CaseName(info.param.file); });

// ---- Fast scan against the exhaustive one --------------------------------------------------

// Data that walks the program-stream and ADTS checks far without deciding: many units whose
// length points at a non-start code, and an ADTS frame run with a broken last header.
Bytes ProgramStreamMaze(size_t size) {
    // Seven-byte units of 00 00 01 BC, a big-endian 16-bit length of 1 and one filler byte,
    // appended while a whole unit still fits below size, then padded: for 6000 that is 857 units,
    // 5999 bytes and one filler byte.
    Build b;
    while (b.Size() + 7 < size) b.Be32(0x1BC).Raw({0, 1}).Fill(1);
    return b.PadTo(size);
}
Bytes BrokenAdtsRun(size_t frames) {
    // Valid ADTS frames, then FF FF where the next frame's header would start, followed by 16
    // filler bytes.
    Build b;
    b.Append(Adts(frames)).Raw({0xFF, 0xFF}).Fill(16);
    return b;
}

TEST(FileTypeDetector, FastScanAgreesWithExhaustiveScan) {
    std::vector<Bytes> inputs;
    // Every row, including those meant to stay undecided.
    for (const DetectCase& c : Cases()) inputs.push_back(c.data);
    // The elementary-stream fixtures, which decide only through the fallback pass.
    for (const char* f : {"h264.h264", "h265.h265", "mpeg4.m4v", "mpeg2.m2v"}) inputs.push_back(ReadFixture(f));
    inputs.push_back(ProgramStreamMaze(6000));
    inputs.push_back(BrokenAdtsRun(300));
    // A fixed seed gives the same random inputs on every run.
    std::mt19937 rng(11);
    for (int k = 0; k < 6; ++k) {
        // Random bytes with planted signature pieces.
        Bytes r(3000 + 2000 * k);
        // About one byte in seven is zero, which makes start-code prefixes more frequent than in
        // uniform random bytes.
        for (auto& b : r) b = static_cast<uint8_t>(rng() % 7 == 0 ? 0 : rng());
        // Row data is copied in every 97 to 396 bytes, truncated where it would run past the end;
        // the loop stops 8 bytes before the end.
        for (size_t at = 0; at + 8 < r.size(); at += 97 + rng() % 300) {
            const Bytes& piece = Cases()[rng() % Cases().size()].data;
            std::copy_n(piece.begin(), std::min<size_t>(piece.size(), r.size() - at), r.begin() + at);
        }
        inputs.push_back(r);
    }
    // Runs of one byte value (the zeros of a pre-allocated recording, stuffing) alone, around
    // and between signatures; the fast scan crosses some of them at once.
    for (uint8_t fill : {0x00, 0x55, 0xFF, 0x41, 0x47}) {
        // 9000 bytes of one value with nothing else.
        inputs.push_back(Bytes(9000, fill));
        for (int k = 0; k < 3; ++k) {
            // Runs of 4000 to 7000 bytes, each followed by three row fixtures with up to 6000 more
            // bytes of the same value after each.
            Bytes r(4000 + 1500 * k, fill);
            for (int piece = 0; piece < 3; ++piece) {
                const Bytes& sig = Cases()[rng() % Cases().size()].data;
                r.insert(r.end(), sig.begin(), sig.end());
                r.insert(r.end(), 1 + rng() % 6000, fill);
            }
            inputs.push_back(r);
        }
    }
    for (size_t n = 0; n < inputs.size(); ++n) {
        for (size_t block : {1u, 7u, 64u, 1000u, 100000u}) {
            // Inputs over 8000 bytes are not fed one byte at a time.
            if (block == 1 && inputs[n].size() > 8000) continue;
            // Fresh detectors for each input and block size, so both start from the same state.
            CFileTypeDetector fast(Mode::Fast), plain(Mode::Exhaustive);
            const ProbeResult a = ProbeInBlocks(fast, inputs[n], block);
            const ProbeResult b = ProbeInBlocks(plain, inputs[n], block);
            EXPECT_EQ(a.type, b.type) << "input " << n << " block " << block;
            // Equal call counts mean both modes decide at the same block.
            EXPECT_EQ(a.calls, b.calls) << "input " << n << " block " << block;
            // Compares the whole SignatureCounters structure byte for byte, so every counter must
            // agree, not just the verdict.
            EXPECT_EQ(0, std::memcmp(&fast.GetCounters(), &plain.GetCounters(), sizeof(SignatureCounters)))
                << "input " << n << " block " << block;
        }
    }
}

TEST(FileTypeDetector, MatchWindowTestsOneWindow) {
    // Two filler bytes and then "MDVRX", seven bytes in all, fed as one block.
    Bytes data = Build().Fill(2).Text("MDVRX");
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    ASSERT_EQ(probe.SetData(data.data(), static_cast<uint32_t>(data.size())), 0u);
    CFileTypeDetector detector;
    EXPECT_EQ(detector.MatchWindow(probe, 0x4D445652, 2), STREAM_TYPE_MDVRX);
    EXPECT_EQ(detector.MatchWindow(probe, 0x4D445652, 3), STREAM_TYPE_H264);  // no byte after
    // The window at offset 0 holds the two filler bytes and the first two text bytes, which this
    // word does not match.
    EXPECT_EQ(detector.MatchWindow(probe, 0x33334D44, 0), 0u);
}

TEST(FileTypeDetector, GuessElementaryStreamJudgesTheProbeInputAndCollectedStartCodes) {
    Bytes mpeg4 = StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6, 0xB6});
    CLogicData probe;
    ASSERT_EQ(probe.Reserve(), 0u);
    ASSERT_EQ(probe.SetData(mpeg4.data(), static_cast<uint32_t>(mpeg4.size())), 0u);
    CFileTypeDetector detector;
    // The detector has never probed, so the MPEG-4 verdict comes from the start codes in the probe
    // input itself.
    EXPECT_EQ(detector.GuessElementaryStream(probe), STREAM_TYPE_MPEG4);
    Bytes none(100, kFill);
    ASSERT_EQ(probe.SetData(none.data(), static_cast<uint32_t>(none.size())), 0u);
    EXPECT_EQ(detector.GuessElementaryStream(probe), 0u);  // no start codes collected by Probe
}

// ---- Factory -------------------------------------------------------------------------------

IStreamAnalzyer* TestFactory(uint32_t type) {
    // Only type 200 gets a parser, which the caller owns and deletes; every other type gives
    // nullptr so the detector's own choice applies.
    return type == 200 ? new Testing::TestStreamParser(Testing::LeadMode::Pair, 200) : nullptr;
}

TEST(FileTypeDetector, FactoryConsultsTheExtraFactoryFirst) {
    CFileTypeDetector detector;
    // Start from no extra factory: other tests of this binary install one.
    CFileTypeDetector::SetExtraStreamParserFactory(nullptr);
    // Types without a stream parser in this build give none; KXAV, TS, PS and raw H.264 have one.
    for (uint32_t type : {0u, 9u, 15u, 24u, 200u, 0xFFFFFFFFu}) EXPECT_EQ(detector.CreateStreamParser(type), nullptr);
    // Each created parser is owned here and must report the type it was asked for.
    for (uint32_t type : {uint32_t{STREAM_TYPE_KXAV}, uint32_t{STREAM_TYPE_TS}, uint32_t{STREAM_TYPE_H264},
                          uint32_t{STREAM_TYPE_PS}, uint32_t{STREAM_TYPE_HIKPS}}) {
        std::unique_ptr<IStreamAnalzyer> own(detector.CreateStreamParser(type));
        ASSERT_NE(own, nullptr) << type;
        EXPECT_EQ(own->GetStreamType(), type);
    }
    // The maker's PS variant starts as a plain program stream until a "KXES" descriptor.
    std::unique_ptr<IStreamAnalzyer> kxps(detector.CreateStreamParser(STREAM_TYPE_KXPS));
    // STREAM_TYPE_KXPS yields a parser, reported as a plain program stream.
    ASSERT_NE(kxps, nullptr);
    EXPECT_EQ(kxps->GetStreamType(), uint32_t{STREAM_TYPE_PS});
    // The extra factory is set through the class itself, so it applies to every detector in the
    // process, including the one created above.
    CFileTypeDetector::SetExtraStreamParserFactory(TestFactory);
    // Type 200 has no parser of the detector's own, so a parser here can only come from
    // TestFactory.
    std::unique_ptr<IStreamAnalzyer> parser(detector.CreateStreamParser(200));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->GetStreamType(), 200u);
    // Removed again so that later tests start without it.
    CFileTypeDetector::SetExtraStreamParserFactory(nullptr);
    // Without the extra factory, type 200 gives no parser again.
    EXPECT_EQ(detector.CreateStreamParser(200), nullptr);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
