#include "es/SvacESParser.h"

#include "es/BitReader.h"
#include "es/StartCodeScan.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Slice NAL types: 1 P, 2 I, 3 P of an enhancement layer, 4 I of an enhancement layer.
constexpr uint32_t kNalSliceP = 1;
constexpr uint32_t kNalSliceI = 2;
constexpr uint32_t kNalLayerSliceI = 4;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalLast = 9;
constexpr int32_t kDefaultFrameRate = 25;

uint32_t NalType(uint8_t header) { return (header >> 2) & 15; }
bool IsSlice(uint32_t type) { return type >= kNalSliceP && type <= kNalLayerSliceI; }
bool IsIntraSlice(uint32_t type) { return type == kNalSliceI || type == kNalLayerSliceI; }

// Offset of the NAL header in a NAL unit handed over with or without its start code.
uint32_t HeaderOffset(const uint8_t* nal, uint32_t length) {
    if (length >= 4 && nal[0] == 0 && nal[1] == 0 && nal[2] == 0 && nal[3] == 1) return 4;
    if (length >= 3 && nal[0] == 0 && nal[1] == 0 && nal[2] == 1) return 3;
    return 0;
}

// Header fields are read from a copy of the NAL unit's first bytes with the emulation
// prevention bytes (the 03 of 00 00 03) removed; the fields read here end well before.
constexpr uint32_t kHeaderCopy = 256;

uint32_t Unescape(const uint8_t* nal, uint32_t length, uint8_t (&out)[kHeaderCopy]) {
    uint32_t n = 0;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < length && n < kHeaderCopy; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out[n++] = nal[i];
    }
    return n;
}

// Position of the first slice NAL header, or length.
uint32_t FindFirstSlice(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 1))
        if (IsSlice(NalType(data[pos + 3]))) return pos + 3;
    return length;
}

}  // namespace

int32_t CSvacESParser::ParseSPS(const uint8_t* nal, uint32_t length, SvacSpsInfo& info) {
    info = SvacSpsInfo{};
    if (nal == nullptr) return -1;
    const uint32_t header = HeaderOffset(nal, length);
    if (header >= length) return -1;
    uint8_t rbsp[kHeaderCopy];
    BitReader reader(rbsp, Unescape(nal + header, length - header, rbsp));
    reader.Skip((nal[header] & 1) ? 16 : 8);  // NAL header, extension byte
    reader.Skip(8 + 8);                        // profile_idc, level_idc
    reader.ReadUE();                           // seq_parameter_set_id
    reader.Skip(2);
    reader.ReadUE();
    reader.ReadUE();
    uint64_t width = (uint64_t{reader.ReadUE()} + 1) * 16;
    uint64_t height = (uint64_t{reader.ReadUE()} + 1) * 16;
    // Coded sizes that are the macroblock-rounded forms of 1080p and 720p.
    if (width == 1920 && height == 1088) height = 1080;
    if (width == 1280 && height == 736) height = 720;
    reader.Skip(2);
    if (reader.Read1()) {  // the sequence codes a layer at twice the size
        width *= 2;
        height *= 2;
    }
    // An SPS cut short states nothing: the bits past the end would read as a 16x16 size
    // (or a doubled one).
    if (reader.PastEnd()) return 0;
    reader.Skip(1);
    if (reader.Read1()) {  // timing information
        const uint32_t unitsInTick = reader.Read(32);
        const uint32_t timeScale = reader.Read(32);
        if (!reader.PastEnd()) info.nFrameRate = unitsInTick == 0 ? 0 : timeScale / unitsInTick;
    }
    // ue values of corrupt data reach 2^32; sizes that the record's signed fields cannot
    // hold are reported as unknown.
    if (width <= INT32_MAX && height <= INT32_MAX) {
        info.nWidth = static_cast<uint32_t>(width);
        info.nHeight = static_cast<uint32_t>(height);
    }
    return 0;
}

int32_t CSvacESParser::ParseSlice(const uint8_t* nal, uint32_t length, SvacSliceInfo& info) {
    info = SvacSliceInfo{};
    if (nal == nullptr) return -1;
    const uint32_t header = HeaderOffset(nal, length);
    if (header >= length) return -1;
    info.nNalType = NalType(nal[header]);
    if (!IsSlice(info.nNalType)) return -1;
    uint8_t rbsp[kHeaderCopy];
    BitReader reader(rbsp, Unescape(nal + header, length - header, rbsp));
    reader.Skip((nal[header] & 1) ? 16 : 8);
    info.nFirstMb = reader.ReadUE();
    info.nSliceType = reader.ReadUE();
    info.nSubType = IsIntraSlice(info.nNalType) ? SUB_TYPE_I : SUB_TYPE_P;
    info.nPicStructure = PIC_FRAME;
    return 0;
}

int32_t CSvacESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    int32_t subType = -1;
    uint32_t spsPos = length;
    uint32_t spsEnd = length;
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length;) {
        const uint32_t type = NalType(data[pos + 3]);
        if (IsSlice(type)) {
            subType = IsIntraSlice(type) ? SUB_TYPE_I : SUB_TYPE_P;
            break;
        }
        const uint32_t next = FindStartCode(data, length, pos + 3);
        if (type == kNalSps && spsPos == length) {
            spsPos = pos;
            spsEnd = next;
        }
        pos = next;
    }
    SvacSpsInfo sps{};
    if (spsPos < length) ParseSPS(data + spsPos, spsEnd - spsPos, sps);

    frame.nFrameSubType = static_cast<uint32_t>(subType);
    if (sps.nFrameRate == 0) {
        frame.nFrameRate = m_nFrameRate != 0 ? static_cast<int32_t>(m_nFrameRate) : kDefaultFrameRate;
    } else {
        m_nFrameRate = sps.nFrameRate;
        frame.nFrameRate = static_cast<int32_t>(sps.nFrameRate);
    }
    if (sps.nWidth != 0 && sps.nHeight != 0) {
        m_nWidth = sps.nWidth;
        m_nHeight = sps.nHeight;
    }
    frame.nWidth = static_cast<int32_t>(m_nWidth);
    frame.nHeight = static_cast<int32_t>(m_nHeight);
    return 0;
}

int32_t CSvacESParser::GetFrameSubType(const uint8_t* data, uint32_t length) {
    const uint32_t header = FindFirstSlice(data, length);
    return header < length && IsIntraSlice(NalType(data[header])) ? SUB_TYPE_I : SUB_TYPE_P;
}

bool CSvacESParser::HasPicture(const uint8_t* data, uint32_t length) { return FindFirstSlice(data, length) < length; }

bool CSvacESParser::IsFrameStart(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 1)) {
        const uint32_t type = NalType(data[pos + 3]);
        if (type >= kNalSliceP && type <= kNalLast) return true;
    }
    return false;
}

}  // namespace StreamParser
}  // namespace Quolex
