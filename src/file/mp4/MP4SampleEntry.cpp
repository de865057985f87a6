/*
 * Maps codec identifiers from sample descriptions to encode types by scanning constant tables. The
 * identifiers are four-character sample-entry codes, WAVE format tags packed into "ms"/"TS" audio
 * codes, MPEG-4 object type indications and the layer bits of an MPEG audio frame header. Unlisted
 * values give 0, except audio object types, which fall back to AAC. A separate code list, together
 * with IMA-ADPCM, marks the audio entries whose chunks become frames.
 */
#include "file/mp4/MP4SampleEntry.h"

#include "core/FrameInfo.h"
#include "file/mp4/Mp4Box.h"

namespace Quolex {
namespace StreamParser {
namespace MP4 {

namespace {

// One lookup row: a packed code (a four-character code or a WAVE tag) and the encode type it maps
// to.
struct CodeRow {
    uint32_t code;
    uint32_t encodeType;
};

// The first matching row wins.
constexpr CodeRow kVideoCodes[] = {
    {Fourcc("jpeg"), ENC_VIDEO_JPEG}, {Fourcc("mjpa"), ENC_VIDEO_JPEG}, {Fourcc("dmb1"), ENC_VIDEO_JPEG},
    {Fourcc("mjpb"), ENC_VIDEO_JPEG},
    {Fourcc("mp4v"), ENC_VIDEO_MPEG4}, {Fourcc("DIVX"), ENC_VIDEO_MPEG4}, {Fourcc("XVID"), ENC_VIDEO_MPEG4},
    {Fourcc("3IV2"), ENC_VIDEO_MPEG4},
    {Fourcc("h263"), ENC_VIDEO_H263}, {Fourcc("s263"), ENC_VIDEO_H263}, {Fourcc("H263"), ENC_VIDEO_H263},
    {Fourcc("hev1"), ENC_VIDEO_H265}, {Fourcc("hvc1"), ENC_VIDEO_H265},
    {Fourcc("avc1"), ENC_VIDEO_H264}, {Fourcc("ai5p"), ENC_VIDEO_H264}, {Fourcc("ai5q"), ENC_VIDEO_H264},
    {Fourcc("ai52"), ENC_VIDEO_H264}, {Fourcc("ai53"), ENC_VIDEO_H264}, {Fourcc("ai55"), ENC_VIDEO_H264},
    {Fourcc("ai56"), ENC_VIDEO_H264}, {Fourcc("ai1p"), ENC_VIDEO_H264}, {Fourcc("ai1q"), ENC_VIDEO_H264},
    {Fourcc("ai12"), ENC_VIDEO_H264}, {Fourcc("ai13"), ENC_VIDEO_H264}, {Fourcc("ai15"), ENC_VIDEO_H264},
    {Fourcc("ai16"), ENC_VIDEO_H264}, {Fourcc("AVin"), ENC_VIDEO_H264}, {Fourcc("aivx"), ENC_VIDEO_H264},
    {Fourcc("rv64"), ENC_VIDEO_H264},
    {Fourcc("m2v1"), ENC_VIDEO_MPEG2}, {Fourcc("hdva"), ENC_VIDEO_MPEG2}, {Fourcc("mx5n"), ENC_VIDEO_MPEG2},
    {Fourcc("mx5p"), ENC_VIDEO_MPEG2}, {Fourcc("mx4n"), ENC_VIDEO_MPEG2}, {Fourcc("mx4p"), ENC_VIDEO_MPEG2},
    {Fourcc("mx3n"), ENC_VIDEO_MPEG2}, {Fourcc("mx3p"), ENC_VIDEO_MPEG2}, {Fourcc("xd51"), ENC_VIDEO_MPEG2},
    {Fourcc("xd54"), ENC_VIDEO_MPEG2}, {Fourcc("xd55"), ENC_VIDEO_MPEG2}, {Fourcc("xd59"), ENC_VIDEO_MPEG2},
    {Fourcc("xdhd"), ENC_VIDEO_MPEG2}, {Fourcc("xdh2"), ENC_VIDEO_MPEG2}, {Fourcc("AVmp"), ENC_VIDEO_MPEG2},
    {Fourcc("mp2v"), ENC_VIDEO_MPEG2},
    {Fourcc("mjp2"), ENC_VIDEO_JPEG2000},
    {Fourcc("3IVD"), ENC_VIDEO_3IVD},
};

// Families of MPEG-2 codes: a three-letter stem and a last character in a range.
struct CodeRange {
    const char* stem;
    char first;
    char last;
};
// Used only after kVideoCodes misses. For example, "hdv5" matches stem "hdv" because '5' lies in
// '1'..'9', and "xd5c" matches "xd5" because 'c' lies in 'a'..'f'.
constexpr CodeRange kMpeg2Ranges[] = {
    {"hdv", '1', '9'}, {"xd5", 'a', 'f'}, {"xdv", '1', '9'}, {"xdv", 'a', 'f'},
};

// A code found both here and in kPcmCodes, such as "twos" or "ima4", takes its encode type from
// this table; kPcmCodes decides only chunk framing.
constexpr CodeRow kAudioCodes[] = {
    {Fourcc("mp4a"), ENC_AUDIO_AAC},  {Fourcc("ac-3"), ENC_AUDIO_AC3}, {Fourcc("sac3"), ENC_AUDIO_AC3},
    {Fourcc("ima4"), ENC_AUDIO_IMA_ADPCM}, {Fourcc("samr"), ENC_AUDIO_AMR}, {Fourcc("sawb"), ENC_AUDIO_AMR},
    {Fourcc(".mp2"), ENC_AUDIO_MPEG}, {Fourcc(".mp3"), ENC_AUDIO_MP3}, {Fourcc("alaw"), ENC_AUDIO_G711A},
    // PCM of QuickTime files.
    {Fourcc("sowt"), ENC_AUDIO_PCM16}, {Fourcc("twos"), ENC_AUDIO_PCM16}, {Fourcc("raw "), ENC_AUDIO_PCM8},
    {Fourcc("ulaw"), ENC_AUDIO_G711U},
};

// WAVE format tags carried in the last two bytes of "ms"/"TS" codes.
constexpr CodeRow kWaveTags[] = {
    {0x11, ENC_AUDIO_IMA_ADPCM}, {0x69, ENC_AUDIO_IMA_ADPCM}, {0x706D, ENC_AUDIO_AAC}, {0x4143, ENC_AUDIO_AAC},
    {0xFF, ENC_AUDIO_AAC},       {0x1600, ENC_AUDIO_AAC},     {0xA106, ENC_AUDIO_AAC},  {0x50, ENC_AUDIO_MPEG},
    {0x55, ENC_AUDIO_MP3},       {0x2000, ENC_AUDIO_AC3},
};
constexpr uint32_t kWavePrefixMs = 0x6D73;  // "ms"
constexpr uint32_t kWavePrefixTs = 0x5453;  // "TS"

// "lpcm", "in24", "in32", "fl32" and "fl64" appear only here. They count as chunk-framed, but
// AudioEncodeType gives them 0.
constexpr uint32_t kPcmCodes[] = {Fourcc("raw "), Fourcc("twos"), Fourcc("sowt"), Fourcc("lpcm"), Fourcc("in24"),
                                  Fourcc("in32"), Fourcc("fl32"), Fourcc("fl64"), Fourcc("alaw"), Fourcc("ulaw"),
                                  Fourcc("ima4")};

// Scans in row order, so the first matching row wins; gives 0 when no row matches.
template <size_t N>
uint32_t Lookup(const CodeRow (&rows)[N], uint32_t code) {
    for (const CodeRow& row : rows)
        if (row.code == code) return row.encodeType;
    return 0;
}

}  // namespace

uint32_t VideoEncodeType(uint32_t code) {
    if (uint32_t type = Lookup(kVideoCodes, code)) return type;
    for (const CodeRange& range : kMpeg2Ranges) {
        // Packs the stem into the top three bytes, as a code packs its first three characters, so
        // only the low byte is left for the range test.
        const uint32_t stem = (uint32_t{static_cast<uint8_t>(range.stem[0])} << 24) |
                              (uint32_t{static_cast<uint8_t>(range.stem[1])} << 16) |
                              (uint32_t{static_cast<uint8_t>(range.stem[2])} << 8);
        const char last = static_cast<char>(code & 0xFF);
        if ((code & 0xFFFFFF00u) == stem && last >= range.first && last <= range.last) return ENC_VIDEO_MPEG2;
    }
    return 0;
}

uint32_t AudioEncodeType(uint32_t code) {
    if (uint32_t type = Lookup(kAudioCodes, code)) return type;
    // For example, a code with "ms" in its top two bytes and 0x0055 in its low two gives tag 0x55,
    // which maps to MP3. A matching prefix with an unlisted tag gives 0.
    const uint32_t prefix = code >> 16;
    if (prefix == kWavePrefixMs || prefix == kWavePrefixTs) return Lookup(kWaveTags, code & 0xFFFF);
    return 0;
}

uint32_t ObjectTypeEncodeType(uint8_t objectType, bool video) {
    if (!video) {
        switch (objectType) {
            case 0x69: return ENC_AUDIO_MPEG;            // MPEG-2 audio (13818-3)
            // This value is a marker, not a codec. The caller must resolve it frame by frame
            // through MpegAudioLayerEncodeType.
            case 0x6B: return kEncodeMpegAudioByFrame;  // MPEG-1 audio (11172-3)
            default: return ENC_AUDIO_AAC;               // 0x40, 0x66..0x68 and the rest
        }
    }
    if (objectType == 0x20) return ENC_VIDEO_MPEG4;
    if (objectType == 0x21) return ENC_VIDEO_H264;
    if (objectType >= 0x60 && objectType <= 0x65) return ENC_VIDEO_MPEG2;
    if (objectType == 0x6C || objectType == 0x6E) return ENC_VIDEO_JPEG;
    return 0;
}

uint32_t MpegAudioLayerEncodeType(uint8_t secondHeaderByte) {
    // The layer field of the MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3).
    constexpr uint32_t kLayerShift = 1, kLayerMask = 0x03;
    constexpr uint32_t kLayerIII = 1, kLayerII = 2;
    // For example, second byte 0xFB gives (0xFB >> 1) & 3 = 1, layer III, so MP3. 0xFD gives 2,
    // layer II, so MPEG. Layer I (3) and the reserved 0 give 0.
    switch ((secondHeaderByte >> kLayerShift) & kLayerMask) {
        case kLayerIII: return ENC_AUDIO_MP3;
        case kLayerII: return ENC_AUDIO_MPEG;
        default: return 0;
    }
}

bool IsChunkFramedAudio(uint32_t code, uint32_t encodeType) {
    // IMA-ADPCM counts as chunk-framed whatever its code, so the WAVE tags that map to it qualify
    // too. Any other type needs its code in kPcmCodes.
    if (encodeType == ENC_AUDIO_IMA_ADPCM) return true;
    for (uint32_t pcm : kPcmCodes)
        if (pcm == code) return true;
    return false;
}

}  // namespace MP4
}  // namespace StreamParser
}  // namespace Quolex
