// Writers of small AVI and FLV streams for the cases real muxers do not write: chosen four-
// character codes and rates, an OpenDML super index, damaged chunk and tag sizes, composition
// times and rate indexes of one's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace Testing {

using WriterBytes = std::vector<uint8_t>;

inline void PutLE32(WriterBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutLE16(WriterBytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutBE24(WriterBytes& out, uint32_t v) {
    for (int i = 2; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBE32(WriterBytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutCode(WriterBytes& out, const std::string& code) { out.insert(out.end(), code.begin(), code.begin() + 4); }
inline void Append(WriterBytes& out, const WriterBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A RIFF chunk: id, little-endian size (or `sizeField` when given), data, pad byte.
inline WriterBytes RiffChunk(const std::string& id, const WriterBytes& data, int64_t sizeField = -1) {
    WriterBytes out;
    PutCode(out, id);
    PutLE32(out, sizeField >= 0 ? static_cast<uint32_t>(sizeField) : static_cast<uint32_t>(data.size()));
    Append(out, data);
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

inline WriterBytes RiffList(const std::string& type, const WriterBytes& content) {
    WriterBytes body;
    PutCode(body, type);
    Append(body, content);
    return RiffChunk("LIST", body);
}

struct AviLayout {
    std::string fourcc = "H264";
    uint32_t rate = 25, scale = 1;
    int32_t width = 320, height = 240;
    bool superIndex = false;            // an "indx" chunk in the video stream list (OpenDML)
    bool audio = false;
    uint16_t formatTag = 1, channels = 1, bitsPerSample = 16;
    uint32_t sampleRate = 8000, avgBytesPerSec = 16000;
    WriterBytes codecData;              // after the wave format header, cbSize long
};

// RIFF head, header list and the head of the movie list (its size field 0: a live stream).
inline WriterBytes AviHead(const AviLayout& layout) {
    WriterBytes strh;
    PutCode(strh, "vids");
    PutCode(strh, layout.fourcc);
    for (int i = 0; i < 3; ++i) PutLE32(strh, 0);  // flags, priority + language, initial frames
    PutLE32(strh, layout.scale);
    PutLE32(strh, layout.rate);
    while (strh.size() < 56) strh.push_back(0);
    WriterBytes bih;
    PutLE32(bih, 40);
    PutLE32(bih, static_cast<uint32_t>(layout.width));
    PutLE32(bih, static_cast<uint32_t>(layout.height));
    PutLE16(bih, 1);
    PutLE16(bih, 24);
    PutCode(bih, layout.fourcc);
    while (bih.size() < 40) bih.push_back(0);
    WriterBytes strl = RiffChunk("strh", strh);
    Append(strl, RiffChunk("strf", bih));
    if (layout.superIndex) Append(strl, RiffChunk("indx", WriterBytes(24, 0)));
    WriterBytes hdrlContent = RiffChunk("avih", WriterBytes(56, 0));
    Append(hdrlContent, RiffList("strl", strl));
    if (layout.audio) {
        WriterBytes ash;
        PutCode(ash, "auds");
        while (ash.size() < 56) ash.push_back(0);
        WriterBytes wfx;
        PutLE16(wfx, layout.formatTag);
        PutLE16(wfx, layout.channels);
        PutLE32(wfx, layout.sampleRate);
        PutLE32(wfx, layout.avgBytesPerSec);
        PutLE16(wfx, static_cast<uint16_t>(layout.channels * layout.bitsPerSample / 8));
        PutLE16(wfx, layout.bitsPerSample);
        PutLE16(wfx, static_cast<uint16_t>(layout.codecData.size()));
        Append(wfx, layout.codecData);
        WriterBytes astrl = RiffChunk("strh", ash);
        Append(astrl, RiffChunk("strf", wfx));
        Append(hdrlContent, RiffList("strl", astrl));
    }
    WriterBytes out;
    PutCode(out, "RIFF");
    PutLE32(out, 0);
    PutCode(out, "AVI ");
    Append(out, RiffList("hdrl", hdrlContent));
    PutCode(out, "LIST");
    PutLE32(out, 0);
    PutCode(out, "movi");
    return out;
}

inline WriterBytes FlvHead() {
    WriterBytes out = {'F', 'L', 'V', 1, 5};
    PutBE32(out, 9);
    PutBE32(out, 0);
    return out;
}

// One tag and its previous-tag-size (data size + 11, or `previous` when given).
inline WriterBytes FlvTag(uint8_t type, uint32_t time, const WriterBytes& data, int64_t previous = -1) {
    WriterBytes out;
    out.push_back(type);
    PutBE24(out, static_cast<uint32_t>(data.size()));
    PutBE24(out, time & 0xFFFFFF);
    out.push_back(static_cast<uint8_t>(time >> 24));
    PutBE24(out, 0);
    Append(out, data);
    PutBE32(out, previous >= 0 ? static_cast<uint32_t>(previous) : static_cast<uint32_t>(data.size() + 11));
    return out;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
