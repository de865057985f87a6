// Names of the library's numbers, frame lines in the three output formats, and the progress bar.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Dump.h"
#include "IvsDump.h"

namespace SpDump {
namespace {

// Maps a printable name to a library number. Several names may share one number.
struct NamedValue {
    const char* name;
    uint32_t value;
};

// Stream-type names, as the library's component interface names them.
constexpr NamedValue kStreamTypeNames[] = {
    {"UNKNOWN", 0},   {"KXPT", 3},      {"NEW", 4},       {"HB", 5},        {"AUDIO", 6},
    {"PS", 7},        {"PSSTD", 7},     {"KXAV", 8},      {"KXSTD", 8},     {"ASF", 9},
    {"WMV", 9},       {"RAW", 11},      {"TS", 12},       {"TSSTD", 12},    {"SVC", 13},
    {"AVI", 14},      {"MP4", 15},      {"MOV", 15},      {"3GP", 15},      {"CGI", 16},
    {"WAV", 17},      {"FLV", 18},      {"MKV", 19},      {"RTP", 20},      {"MPEG4", 21},
    {"H264", 22},     {"AVC", 22},      {"H263", 22},     {"H265", 23},     {"HEVC", 23},
    {"MPEG2", 25},    {"SVAC", 26},     {"VOB", 28},      {"RM", 30},       {"RMVB", 30},
    {"KXPS", 31},     {"HENGYI", 129},  {"HUANGHE", 130}, {"LANGCHI", 131}, {"TDWY", 132},
    {"DALI", 133},    {"LVFF", 134},    {"H3C", 135},     {"FENGDA", 136},  {"MDVRX", 137},
    {"PU8000", 138},  {"DVR", 139},     {"IFV", 140},     {"264DV", 141},   {"ZWSJ", 142},
    {"SANLI", 143},   {"HIKPRIV", 144}, {"HIKPS", 145},   {"STAR", 146},    {"LIYUAN", 147},
    {"KAER", 148},
};

// Codes 2, 4 and 8 all print as H264. Codes not listed fall back to their decimal value through
// NameOf.
constexpr NamedValue kVideoCodecNames[] = {
    {"MPEG4", 1}, {"H264", 2}, {"JPEG", 3}, {"H264", 4}, {"H264", 8},
    {"MPEG2", 9}, {"SVAC", 11}, {"H265", 12}, {"H263", 35}, {"FLV1", 46}, {"RAW-VIDEO", 52},
};

constexpr NamedValue kAudioCodecNames[] = {
    {"PCM8", 7},     {"G729", 8},  {"IMA-ADPCM", 9}, {"FLV-ADPCM", 13}, {"G711A", 14}, {"PCM16", 16},
    {"G711U", 22},   {"G723.1", 25}, {"AAC", 26},    {"MPEG-AUDIO", 31}, {"MP3", 33}, {"G722.1", 34},
};

// A linear search that returns the first name matching the value. When nothing matches, the
// decimal number is returned, so 99 gives "99".
std::string NameOf(const NamedValue* table, size_t count, uint32_t value) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value) return table[i].name;
    return std::to_string(value);
}

// Takes the entry count from the array type, so callers pass only the table.
template <size_t N>
std::string NameOf(const NamedValue (&table)[N], uint32_t value) {
    return NameOf(table, N, value);
}

const char* FrameTypeName(uint32_t type) {
    switch (type) {
        case 1: return "video";
        case 2: return "audio";
        case 3: return "data";
        default: return "unknown";
    }
}

// Only video sub-types get names. Other frame types print the raw number, and 0xFFFFFFFF prints as
// "?".
std::string SubTypeName(const SP_FRAME_INFO& f) {
    if (f.nFrameType != SP_FRAME_TYPE_VIDEO) return std::to_string(f.nFrameSubType);
    switch (f.nFrameSubType) {
        case 0: return "I";
        case 1: return "P";
        case 2: return "B";
        case 8: return "JPEG";
        case 18: return "I18";
        case 19: return "P19";
        case 20: return "I20";
        case 0xFFFFFFFF: return "?";
        default: return std::to_string(f.nFrameSubType);
    }
}

// Video and audio frames use their codec tables. Data and other frames print the raw encode
// number.
std::string EncodeName(const SP_FRAME_INFO& f) {
    if (f.nFrameType == SP_FRAME_TYPE_VIDEO) return NameOf(kVideoCodecNames, f.nEncodeType);
    if (f.nFrameType == SP_FRAME_TYPE_AUDIO) return NameOf(kAudioCodecNames, f.nEncodeType);
    return std::to_string(f.nEncodeType);
}

std::string WallClock(const SP_TIME& t) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.nYear, t.nMonth, t.nDay, t.nHour,
                  t.nMinute, t.nSecond, t.nMillisecond);
    return text;
}

// Empty for frames that are not audio, so that table column stays blank. An audio frame gives text
// like "8000Hz/1ch/16b".
std::string AudioText(const SP_FRAME_INFO& f) {
    if (f.nFrameType != SP_FRAME_TYPE_AUDIO) return "";
    return std::to_string(f.nSamplesPerSec) + "Hz/" + std::to_string(f.nChannels) + "ch/" +
           std::to_string(f.nBitsPerSample) + "b";
}

}  // namespace

// Returns the first listed name for a value, so 7 prints as "PS" and never "PSSTD". An unlisted
// value such as 200 prints as "TYPE200".
std::string StreamTypeName(uint32_t type) {
    for (const auto& entry : kStreamTypeNames)
        if (entry.value == type) return entry.name;
    return "TYPE" + std::to_string(type);
}

// Numbers are tried first with base 0, so "12", "0x0C" and "014" (octal) all give 12. Text is a
// number only if strtoull consumed all of it. A leading '-' is refused, because strtoull would
// otherwise turn a negative into a large value. Values above 32 bits are refused too. Otherwise
// the text must equal a table name exactly, and any alias is accepted. Empty text returns false.
bool StreamTypeFromText(const std::string& text, uint32_t& type) {
    if (!text.empty()) {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
        if (*end == '\0' && number <= 0xFFFFFFFFull && text[0] != '-') {
            type = static_cast<uint32_t>(number);
            return true;
        }
    }
    for (const auto& entry : kStreamTypeNames)
        if (text == entry.name) {
            type = entry.value;
            return true;
        }
    return false;
}

// Sub-types 0, 8, 18 and 20 are the ones SubTypeName prints as I, JPEG, I18 and I20.
bool IsKeyFrame(const SP_FRAME_INFO& f) {
    return f.nFrameType == SP_FRAME_TYPE_VIDEO &&
           (f.nFrameSubType == 0 || f.nFrameSubType == 8 || f.nFrameSubType == 18 || f.nFrameSubType == 20);
}

// Falls back to "error N" when the library gives no text for the code.
std::string ErrorText(uint32_t code) {
    const char* text = nullptr;
    if (SP_ErrorToString(code, &text) != SP_SUCCESS || text == nullptr) return "error " + std::to_string(code);
    return text;
}

// videoRates counts video frames per frame rate. The videoPerStream key puts the program number
// above the low 8 bits and the channel in them, so program 1, channel 2 becomes 0x102. A frame
// replaces the largest only when it is strictly bigger, so on a tie the earliest index is kept.
void Summary::Count(uint64_t index, const SP_FRAME_INFO& f) {
    ++frames;
    switch (f.nFrameType) {
        case SP_FRAME_TYPE_VIDEO:
            ++video;
            ++videoRates[f.nFrameRate];
            ++videoPerStream[(uint32_t{f.nProgramNumber} << 8) | f.nCurChannel];
            break;
        case SP_FRAME_TYPE_AUDIO: ++audio; break;
        case SP_FRAME_TYPE_DATA: ++data; break;
        default: ++other; break;
    }
    if (IsKeyFrame(f)) ++keyFrames;
    if (f.nFrameDataLen > largest) {
        largest = f.nFrameDataLen;
        largestIndex = static_cast<int64_t>(index);
    }
    ++byValid[f.nValid];
}

// quiet and summaryOnly both suppress per-frame output, and with it the IVS decoding.
void Printer::Frame(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
    if (m_options.quiet || m_options.summaryOnly) return;
    switch (m_options.format) {
        case Options::Format::Json: Json(index, offset, f); break;
        case Options::Format::Csv: Csv(index, offset, f); break;
        case Options::Format::Table: Table(index, offset, f); break;
    }
}

// JSON gives "0":12,"1":3, which is placed inside the valid object. The table gives "0: 12  1: 3
// ".
std::string Printer::ValidityText(const Summary& s, bool json) {
    std::string text;
    for (const auto& [code, n] : s.byValid) {
        if (json) text += (text.empty() ? "\"" : ",\"") + std::to_string(code) + "\":" + std::to_string(n);
        else text += std::to_string(code) + ": " + std::to_string(n) + "  ";
    }
    return text;
}

// The rate used is the most frequent nonzero video rate, and a later rate must count strictly more
// to replace it. Duration is the frame count of the longest stream divided by that rate, so 750
// frames at 25 gives 30.000 s. With no nonzero rate, the duration is 0.
void Printer::StreamSummary(const Summary& s) {
    if (m_options.quiet) return;
    double duration = 0;
    uint32_t rate = 0;
    uint64_t best = 0;
    for (const auto& [r, n] : s.videoRates)
        if (n > best && r > 0) rate = r, best = n;
    // The longest video stream; streams side by side do not add up.
    uint64_t longest = 0;
    for (const auto& [stream, n] : s.videoPerStream) longest = std::max(longest, n);
    if (rate > 0) duration = static_cast<double>(longest) / rate;
    if (m_options.format == Options::Format::Json) {
        std::printf("{\"summary\":{\"stream_type\":%u,\"stream_name\":\"%s\",\"frames\":%" PRIu64
                    ",\"video\":%" PRIu64 ",\"audio\":%" PRIu64 ",\"data\":%" PRIu64 ",\"other\":%" PRIu64
                    ",\"key_frames\":%" PRIu64 ",\"duration_s\":%.3f,\"largest_frame\":%" PRIu64
                    ",\"largest_frame_index\":%" PRId64 ",\"valid\":{%s}}}\n",
                    s.streamType, StreamTypeName(s.streamType).c_str(), s.frames, s.video, s.audio, s.data,
                    s.other, s.keyFrames, duration, s.largest, s.largestIndex, ValidityText(s, true).c_str());
        return;
    }
    // In CSV, a blank line separates the frame rows from the summary. It is left out when only the
    // summary is printed.
    if (m_options.format == Options::Format::Csv && !m_options.summaryOnly) std::printf("\n");
    std::printf("stream type   %s (%u)\n", StreamTypeName(s.streamType).c_str(), s.streamType);
    std::printf("frames        %" PRIu64 " (video %" PRIu64 ", audio %" PRIu64 ", data %" PRIu64
                ", other %" PRIu64 ")\n",
                s.frames, s.video, s.audio, s.data, s.other);
    std::printf("key frames    %" PRIu64 "\n", s.keyFrames);
    std::printf("duration      %.3f s\n", duration);
    std::printf("largest frame %" PRIu64 " bytes (frame %" PRId64 ")\n", s.largest, s.largestIndex);
    std::printf("validity      %s\n", ValidityText(s, false).c_str());
}

// m_headerDone makes the header print once, before the first frame. The same flag is used by Csv.
void Printer::Table(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
    if (!m_headerDone) {
        std::printf("%6s %10s %-7s %-4s %-10s %-6s %8s %8s %-9s %4s %-16s %6s %-23s %10s %5s %s\n", "frame",
                    "offset", "type", "sub", "codec", "stream", "data", "body", "size", "fps", "audio", "stamp",
                    "time", "seq", "valid", "enc");
        m_headerDone = true;
    }
    // Size and fps apply only to video. Other frames get an empty size and an fps of 0.
    const std::string size =
        f.nFrameType == SP_FRAME_TYPE_VIDEO ? std::to_string(f.nWidth) + "x" + std::to_string(f.nHeight) : "";
    // The sequence number is printed signed after the cast. The enc column shows "-" for no
    // encryption and "kindN" otherwise.
    std::printf("%6" PRIu64 " %10" PRId64 " %-7s %-4s %-10s %-6s %8u %8u %-9s %4u %-16s %6u %-23s %10d %5u %s\n",
                index, offset, FrameTypeName(f.nFrameType), SubTypeName(f).c_str(), EncodeName(f).c_str(),
                StreamTypeName(f.nStreamType).c_str(), f.nFrameDataLen, f.nFrameBodyLen, size.c_str(),
                f.nFrameType == SP_FRAME_TYPE_VIDEO ? f.nFrameRate : 0, AudioText(f).c_str(), f.nTimeStamp,
                WallClock(f.struTime).c_str(), static_cast<int32_t>(f.nFrameSeq), f.nValid,
                f.nEncryptType ? ("kind" + std::to_string(f.nEncryptType)).c_str() : "-");
    // Decoded IVS lines are printed directly under their frame's line.
    if (DecodesIvs(f))
        std::fputs(IvsTableText(DecodeIvs(f.pFrameBody, f.nFrameBodyLen, m_options.ivsType)).c_str(), stdout);
}

// IVS decoding applies only to data frames, and only when an IVS type was given.
bool Printer::DecodesIvs(const SP_FRAME_INFO& f) const {
    return m_options.ivsGiven && f.nFrameType == SP_FRAME_TYPE_DATA;
}

// CSV rows have fixed columns and never carry IVS output.
void Printer::Csv(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
    if (!m_headerDone) {
        std::printf("index,offset,frame_type,sub_type,encode_type,encode_name,stream_type,stream_name,data_len,"
                    "body_len,width,height,frame_rate,sample_rate,channels,bits_per_sample,timestamp,time,seq,"
                    "valid,encrypt_type,encrypt_len\n");
        m_headerDone = true;
    }
    std::printf("%" PRIu64 ",%" PRId64 ",%s,%s,%u,%s,%u,%s,%u,%u,%u,%u,%u,%u,%u,%u,%u,%s,%d,%u,%u,%u\n", index,
                offset, FrameTypeName(f.nFrameType), SubTypeName(f).c_str(), f.nEncodeType, EncodeName(f).c_str(),
                f.nStreamType, StreamTypeName(f.nStreamType).c_str(), f.nFrameDataLen, f.nFrameBodyLen, f.nWidth,
                f.nHeight, f.nFrameRate, f.nSamplesPerSec, f.nChannels, f.nBitsPerSample, f.nTimeStamp,
                WallClock(f.struTime).c_str(), static_cast<int32_t>(f.nFrameSeq), f.nValid, f.nEncryptType,
                f.nEncryptLen);
}

// The object is left open so the IVS fragment can add fields before the closing brace printed
// below.
void Printer::Json(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
    std::printf("{\"index\":%" PRIu64 ",\"offset\":%" PRId64
                ",\"frame_type\":\"%s\",\"sub_type\":\"%s\",\"encode_type\":%u,\"encode_name\":\"%s\","
                "\"stream_type\":%u,\"stream_name\":\"%s\",\"data_len\":%u,\"body_len\":%u,\"width\":%u,"
                "\"height\":%u,\"frame_rate\":%u,\"sample_rate\":%u,\"channels\":%u,\"bits_per_sample\":%u,"
                "\"timestamp\":%u,\"time\":\"%s\",\"seq\":%d,\"valid\":%u,\"encrypt_type\":%u,"
                "\"encrypt_len\":%u",
                index, offset, FrameTypeName(f.nFrameType), SubTypeName(f).c_str(), f.nEncodeType,
                EncodeName(f).c_str(), f.nStreamType, StreamTypeName(f.nStreamType).c_str(), f.nFrameDataLen,
                f.nFrameBodyLen, f.nWidth, f.nHeight, f.nFrameRate, f.nSamplesPerSec, f.nChannels,
                f.nBitsPerSample, f.nTimeStamp, WallClock(f.struTime).c_str(), static_cast<int32_t>(f.nFrameSeq),
                f.nValid, f.nEncryptType, f.nEncryptLen);
    if (DecodesIvs(f))
        std::fputs(IvsJsonText(DecodeIvs(f.pFrameBody, f.nFrameBodyLen, m_options.ivsType)).c_str(), stdout);
    std::printf("}\n");
}

// Percentages above 100 are clamped to 100. The bar is 40 columns wide, so 50% fills 20 of them
// with '#'. The leading \r redraws the same stderr line.
void DrawProgress(uint32_t percent) {
    if (percent > 100) percent = 100;
    char bar[41];
    std::memset(bar, ' ', 40);
    std::memset(bar, '#', percent * 40 / 100);
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3u%%", bar, percent);
}

// Sixty spaces cover the 47-character bar line. The final \r leaves the cursor at the start of
// that line for the next output.
void ClearProgress() { std::fprintf(stderr, "\r%60s\r", ""); }

}  // namespace SpDump
