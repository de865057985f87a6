// spdump: lists the frames StreamParser finds in a recording, using only the public C API.
//
//   spdump [options] FILE|-
//
// Exit codes: 0 ok, 1 bad usage, 2 unreadable input, 3 format not recognised.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace {

enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitInput = 2, kExitFormat = 3 };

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

constexpr NamedValue kVideoCodecNames[] = {
    {"MPEG4", 1}, {"H264", 2}, {"JPEG", 3}, {"H264", 4}, {"H264", 8},
    {"MPEG2", 9}, {"SVAC", 11}, {"H265", 12},
};

constexpr NamedValue kAudioCodecNames[] = {
    {"PCM8", 7},     {"G729", 8},  {"IMA-ADPCM", 9}, {"FLV-ADPCM", 13}, {"G711A", 14}, {"PCM16", 16},
    {"G711U", 22},   {"G723.1", 25}, {"AAC", 26},    {"MPEG-AUDIO", 31}, {"G722.1", 34},
};

std::string NameOf(const NamedValue* table, size_t count, uint32_t value) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value) return table[i].name;
    return std::to_string(value);
}

template <size_t N>
std::string NameOf(const NamedValue (&table)[N], uint32_t value) {
    return NameOf(table, N, value);
}

std::string StreamTypeName(uint32_t type) {
    for (const auto& entry : kStreamTypeNames)
        if (entry.value == type) return entry.name;
    return "TYPE" + std::to_string(type);
}

const char* FrameTypeName(uint32_t type) {
    switch (type) {
        case 1: return "video";
        case 2: return "audio";
        case 3: return "data";
        default: return "unknown";
    }
}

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

std::string EncodeName(const SP_FRAME_INFO& f) {
    if (f.nFrameType == SP_FRAME_TYPE_VIDEO) return NameOf(kVideoCodecNames, f.nEncodeType);
    if (f.nFrameType == SP_FRAME_TYPE_AUDIO) return NameOf(kAudioCodecNames, f.nEncodeType);
    return std::to_string(f.nEncodeType);
}

bool IsKeyFrame(const SP_FRAME_INFO& f) {
    return f.nFrameType == SP_FRAME_TYPE_VIDEO &&
           (f.nFrameSubType == 0 || f.nFrameSubType == 8 || f.nFrameSubType == 18 || f.nFrameSubType == 20);
}

std::string WallClock(const SP_TIME& t) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.nYear, t.nMonth, t.nDay, t.nHour,
                  t.nMinute, t.nSecond, t.nMillisecond);
    return text;
}

std::string ErrorText(uint32_t code) {
    const char* text = nullptr;
    if (SP_ErrorToString(code, &text) != SP_SUCCESS || text == nullptr) return "error " + std::to_string(code);
    return text;
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: spdump [options] FILE|-\n"
                 "  --stream              feed the input through the stream API (the default)\n"
                 "  --block N|random      block size in bytes (default 65536) or random sizes\n"
                 "  --seed N              seed for --block random (default 1)\n"
                 "  --type NAME|NUMBER    fix the stream type (e.g. KXAV, TS, H264, 8)\n"
                 "  --key-aes HEX         decryption key for encryption kind 1\n"
                 "  --key-aes256 HEX      decryption key entry for encryption kind 8 (repeatable)\n"
                 "  --key-file FILE       keys from a file: lines 'aes HEX' or 'aes256 HEX'\n"
                 "  --json | --csv        output format (default: aligned table)\n"
                 "  --summary             print the summary only\n"
                 "  --quiet               print nothing; the exit code tells the result\n"
                 "  --help                this text\n"
                 "exit codes: 0 ok, 1 bad usage, 2 unreadable input, 3 format not recognised\n");
}

struct Key {
    uint32_t kind;
    std::vector<uint8_t> bytes;
};

struct Options {
    std::string input;
    size_t block = 65536;
    bool randomBlocks = false;
    uint32_t seed = 1;
    uint32_t streamType = 0;
    bool typeGiven = false;
    std::vector<Key> keys;
    enum class Format { Table, Json, Csv } format = Format::Table;
    bool summaryOnly = false;
    bool quiet = false;
};

bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.empty() || text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long value = std::strtol(pair, &end, 16);
        if (end != pair + 2) return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool ParseNumber(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool LoadKeyFile(const std::string& path, std::vector<Key>& keys, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read key file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind, hex;
        if (!(words >> kind) || kind[0] == '#') continue;
        Key key;
        key.kind = kind == "aes" ? 1 : kind == "aes256" ? 8 : 0;
        if (key.kind == 0 || !(words >> hex) || !ParseHex(hex, key.bytes)) {
            error = path + ":" + std::to_string(number) + ": expected 'aes HEX' or 'aes256 HEX'";
            return false;
        }
        keys.push_back(std::move(key));
    }
    return true;
}

// 0 ok, otherwise the exit code for bad usage.
int ParseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "spdump: %s needs a value\n", arg.c_str());
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        uint64_t number = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(kExitOk);
        } else if (arg == "--stream") {
        } else if (arg == "--block") {
            if (!value(v)) return kExitUsage;
            if (v == "random") {
                options.randomBlocks = true;
            } else if (ParseNumber(v, number) && number > 0 && number <= (1u << 30)) {
                options.block = static_cast<size_t>(number);
            } else {
                std::fprintf(stderr, "spdump: bad block size '%s'\n", v.c_str());
                return kExitUsage;
            }
        } else if (arg == "--seed") {
            if (!value(v) || !ParseNumber(v, number)) return kExitUsage;
            options.seed = static_cast<uint32_t>(number);
        } else if (arg == "--type") {
            if (!value(v)) return kExitUsage;
            options.typeGiven = true;
            if (ParseNumber(v, number) && number <= 0xFFFFFFFFu) {
                options.streamType = static_cast<uint32_t>(number);
            } else {
                bool found = false;
                for (const auto& entry : kStreamTypeNames)
                    if (v == entry.name) {
                        options.streamType = entry.value;
                        found = true;
                    }
                if (!found) {
                    std::fprintf(stderr, "spdump: unknown stream type '%s'\n", v.c_str());
                    return kExitUsage;
                }
            }
        } else if (arg == "--key-aes" || arg == "--key-aes256") {
            Key key;
            key.kind = arg == "--key-aes" ? 1 : 8;
            if (!value(v) || !ParseHex(v, key.bytes)) {
                std::fprintf(stderr, "spdump: %s needs a key in hex\n", arg.c_str());
                return kExitUsage;
            }
            options.keys.push_back(std::move(key));
        } else if (arg == "--key-file") {
            std::string error;
            if (!value(v)) return kExitUsage;
            if (!LoadKeyFile(v, options.keys, error)) {
                std::fprintf(stderr, "spdump: %s\n", error.c_str());
                return kExitUsage;
            }
        } else if (arg == "--json") {
            options.format = Options::Format::Json;
        } else if (arg == "--csv") {
            options.format = Options::Format::Csv;
        } else if (arg == "--summary") {
            options.summaryOnly = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "spdump: unknown option '%s'\n", arg.c_str());
            return kExitUsage;
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            std::fprintf(stderr, "spdump: more than one input given\n");
            return kExitUsage;
        }
    }
    if (options.input.empty()) {
        Usage(stderr);
        return kExitUsage;
    }
    return 0;
}

// The whole input in writable memory: a private mapping of a file (the library may decrypt in
// place), or stdin read to its end.
class Input {
public:
    ~Input() {
        if (m_mapped) munmap(m_mapped, m_size);
    }
    bool Open(const std::string& path, std::string& error) {
        if (path == "-") {
            char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) m_copy.insert(m_copy.end(), chunk, chunk + n);
            if (std::ferror(stdin)) {
                error = "cannot read standard input";
                return false;
            }
            m_size = m_copy.size();
            return true;
        }
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = path + " is not a regular file";
            return false;
        }
        m_size = static_cast<size_t>(st.st_size);
        if (m_size > 0) {
            void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                error = "cannot map " + path + ": " + std::strerror(errno);
                return false;
            }
            m_mapped = static_cast<uint8_t*>(p);
        }
        ::close(fd);
        return true;
    }
    uint8_t* data() { return m_mapped ? m_mapped : m_copy.data(); }
    size_t size() const { return m_size; }

private:
    uint8_t* m_mapped = nullptr;
    std::vector<uint8_t> m_copy;
    size_t m_size = 0;
};

struct Summary {
    uint32_t streamType = 0;
    uint64_t frames = 0, video = 0, audio = 0, data = 0, other = 0, keyFrames = 0;
    uint64_t largest = 0;
    int64_t largestIndex = -1;
    std::map<uint32_t, uint64_t> byValid;
    std::map<uint32_t, uint64_t> videoRates;  // frame rate -> video frames
};

class Printer {
public:
    Printer(const Options& options) : m_options(options) {}

    void Frame(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
        if (m_options.quiet || m_options.summaryOnly) return;
        switch (m_options.format) {
            case Options::Format::Json: Json(index, offset, f); break;
            case Options::Format::Csv: Csv(index, offset, f); break;
            case Options::Format::Table: Table(index, offset, f); break;
        }
    }

    void Finish(const Summary& s) {
        if (m_options.quiet) return;
        double duration = 0;
        uint32_t rate = 0;
        uint64_t best = 0;
        for (const auto& [r, n] : s.videoRates)
            if (n > best && r > 0) rate = r, best = n;
        if (rate > 0) duration = static_cast<double>(s.video) / rate;
        if (m_options.format == Options::Format::Json) {
            std::printf("{\"summary\":{\"stream_type\":%u,\"stream_name\":\"%s\",\"frames\":%" PRIu64
                        ",\"video\":%" PRIu64 ",\"audio\":%" PRIu64 ",\"data\":%" PRIu64 ",\"other\":%" PRIu64
                        ",\"key_frames\":%" PRIu64 ",\"duration_s\":%.3f,\"largest_frame\":%" PRIu64
                        ",\"largest_frame_index\":%" PRId64 ",\"valid\":{",
                        s.streamType, StreamTypeName(s.streamType).c_str(), s.frames, s.video, s.audio, s.data,
                        s.other, s.keyFrames, duration, s.largest, s.largestIndex);
            bool first = true;
            for (const auto& [code, n] : s.byValid) {
                std::printf("%s\"%u\":%" PRIu64, first ? "" : ",", code, n);
                first = false;
            }
            std::printf("}}}\n");
            return;
        }
        if (m_options.format == Options::Format::Csv && !m_options.summaryOnly) std::printf("\n");
        std::printf("stream type   %s (%u)\n", StreamTypeName(s.streamType).c_str(), s.streamType);
        std::printf("frames        %" PRIu64 " (video %" PRIu64 ", audio %" PRIu64 ", data %" PRIu64
                    ", other %" PRIu64 ")\n",
                    s.frames, s.video, s.audio, s.data, s.other);
        std::printf("key frames    %" PRIu64 "\n", s.keyFrames);
        std::printf("duration      %.3f s\n", duration);
        std::printf("largest frame %" PRIu64 " bytes (frame %" PRId64 ")\n", s.largest, s.largestIndex);
        std::printf("validity      ");
        for (const auto& [code, n] : s.byValid) std::printf("%u: %" PRIu64 "  ", code, n);
        std::printf("\n");
    }

private:
    static std::string AudioText(const SP_FRAME_INFO& f) {
        if (f.nFrameType != SP_FRAME_TYPE_AUDIO) return "";
        return std::to_string(f.nSamplesPerSec) + "Hz/" + std::to_string(f.nChannels) + "ch/" +
               std::to_string(f.nBitsPerSample) + "b";
    }

    void Table(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
        if (!m_headerDone) {
            std::printf("%6s %10s %-7s %-4s %-10s %-6s %8s %8s %-9s %4s %-16s %6s %-23s %10s %5s %s\n", "frame",
                        "offset", "type", "sub", "codec", "stream", "data", "body", "size", "fps", "audio", "stamp",
                        "time", "seq", "valid", "enc");
            m_headerDone = true;
        }
        const std::string size =
            f.nFrameType == SP_FRAME_TYPE_VIDEO ? std::to_string(f.nWidth) + "x" + std::to_string(f.nHeight) : "";
        std::printf("%6" PRIu64 " %10" PRId64 " %-7s %-4s %-10s %-6s %8u %8u %-9s %4u %-16s %6u %-23s %10d %5u %s\n",
                    index, offset, FrameTypeName(f.nFrameType), SubTypeName(f).c_str(), EncodeName(f).c_str(),
                    StreamTypeName(f.nStreamType).c_str(), f.nFrameDataLen, f.nFrameBodyLen, size.c_str(),
                    f.nFrameType == SP_FRAME_TYPE_VIDEO ? f.nFrameRate : 0, AudioText(f).c_str(), f.nTimeStamp,
                    WallClock(f.struTime).c_str(), static_cast<int32_t>(f.nFrameSeq), f.nValid,
                    f.nEncryptType ? ("kind" + std::to_string(f.nEncryptType)).c_str() : "-");
    }

    void Csv(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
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

    void Json(uint64_t index, int64_t offset, const SP_FRAME_INFO& f) {
        std::printf("{\"index\":%" PRIu64 ",\"offset\":%" PRId64
                    ",\"frame_type\":\"%s\",\"sub_type\":\"%s\",\"encode_type\":%u,\"encode_name\":\"%s\","
                    "\"stream_type\":%u,\"stream_name\":\"%s\",\"data_len\":%u,\"body_len\":%u,\"width\":%u,"
                    "\"height\":%u,\"frame_rate\":%u,\"sample_rate\":%u,\"channels\":%u,\"bits_per_sample\":%u,"
                    "\"timestamp\":%u,\"time\":\"%s\",\"seq\":%d,\"valid\":%u,\"encrypt_type\":%u,"
                    "\"encrypt_len\":%u}\n",
                    index, offset, FrameTypeName(f.nFrameType), SubTypeName(f).c_str(), f.nEncodeType,
                    EncodeName(f).c_str(), f.nStreamType, StreamTypeName(f.nStreamType).c_str(), f.nFrameDataLen,
                    f.nFrameBodyLen, f.nWidth, f.nHeight, f.nFrameRate, f.nSamplesPerSec, f.nChannels,
                    f.nBitsPerSample, f.nTimeStamp, WallClock(f.struTime).c_str(), static_cast<int32_t>(f.nFrameSeq),
                    f.nValid, f.nEncryptType, f.nEncryptLen);
    }

    const Options& m_options;
    bool m_headerDone = false;
};

// Finds the absolute offset of a frame. A frame inside the current block is found by its
// pointer; a frame the library joined from kept bytes starts in the kept region just before the
// block and is found there by its first bytes.
class OffsetFinder {
public:
    explicit OffsetFinder(const uint8_t* input, size_t size) : m_input(input), m_size(size) {}

    void BeginBlock(size_t blockStart, size_t blockLength, size_t keptLength) {
        m_blockStart = blockStart;
        m_blockLength = blockLength;
        m_keptLength = keptLength > blockStart ? blockStart : keptLength;
    }

    int64_t Locate(const SP_FRAME_INFO& f) {
        const uint8_t* p = f.pFrameData;
        if (p == nullptr) return -1;
        int64_t offset = -1;
        if (p >= m_input + m_blockStart && p < m_input + m_blockStart + m_blockLength) {
            offset = p - m_input;
        } else {
            for (size_t compare : {size_t{16}, size_t{4}}) {
                const size_t n = std::min<size_t>(compare, f.nFrameDataLen);
                for (size_t o = std::max(m_blockStart - m_keptLength, m_lastEnd); n > 0 && o < m_blockStart; ++o)
                    if (o + n <= m_size && std::memcmp(m_input + o, p, n) == 0) {
                        offset = static_cast<int64_t>(o);
                        break;
                    }
                if (offset >= 0) break;
            }
        }
        if (offset >= 0) m_lastEnd = static_cast<size_t>(offset) + f.nFrameDataLen;
        return offset;
    }

private:
    const uint8_t* m_input;
    size_t m_size;
    size_t m_blockStart = 0, m_blockLength = 0, m_keptLength = 0, m_lastEnd = 0;
};

class Dumper {
public:
    Dumper(const Options& options, Input& input)
        : m_options(options), m_input(input), m_printer(options), m_offsets(input.data(), input.size()) {}

    int Run() {
        m_handle = m_options.typeGiven ? SP_CreateStreamParserEx(m_options.streamType, 0) : SP_CreateStreamParser(0);
        if (m_handle == 0) return Fail(kExitInput, "cannot create a stream parser");
        for (const Key& key : m_options.keys) {
            std::vector<uint8_t> bytes = key.bytes;
            uint32_t result = SP_StreamEncryptKey(m_handle, key.kind, bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (result != SP_SUCCESS) return Fail(kExitUsage, "key rejected: " + ErrorText(result));
        }
        std::mt19937 rng(m_options.seed);
        uint32_t last = SP_SUCCESS;
        size_t pos = 0;
        const bool progress = !m_options.quiet && isatty(STDERR_FILENO) && m_input.size() > (4u << 20);
        while (pos < m_input.size()) {
            size_t n = m_options.randomBlocks ? 1 + rng() % (2 * m_options.block) : m_options.block;
            n = std::min(n, m_input.size() - pos);
            const unsigned char* remain = nullptr;
            uint32_t remainLength = 0;
            SP_GetRemainData(m_handle, &remain, &remainLength);
            m_offsets.BeginBlock(pos, n, remainLength);
            last = SP_ParseData(m_handle, m_input.data() + pos, static_cast<uint32_t>(n));
            if (last == SP_ERROR_STREAM_TYPE) return Fail(kExitFormat, "format not supported: " + ErrorText(last));
            if (last != SP_SUCCESS && last != SP_ERROR_IVS_VERSION)
                return Fail(kExitInput, "parse failed: " + ErrorText(last));
            Drain();
            pos += n;
            if (progress) Progress(pos);
        }
        if (progress) std::fprintf(stderr, "\r%60s\r", "");
        uint32_t type = 0;
        SP_GetStreamType(m_handle, &type);
        m_summary.streamType = type;
        if (type == 0 || last == SP_ERROR_IVS_VERSION)
            return Fail(kExitFormat, "format not recognised: " + ErrorText(SP_ERROR_IVS_VERSION));
        const unsigned char* remain = nullptr;
        uint32_t remainLength = 0;
        SP_GetRemainData(m_handle, &remain, &remainLength);
        m_offsets.BeginBlock(m_input.size(), 0, remainLength);
        SP_FlushBuffer(m_handle);
        Drain();
        m_printer.Finish(m_summary);
        return kExitOk;
    }

    ~Dumper() {
        if (m_handle) SP_Destroy(m_handle);
    }

private:
    int Fail(int code, const std::string& message) {
        if (!m_options.quiet) std::fprintf(stderr, "spdump: %s\n", message.c_str());
        return code;
    }

    void Progress(size_t pos) {
        const int percent = static_cast<int>(pos * 100 / m_input.size());
        char bar[41];
        std::memset(bar, ' ', 40);
        std::memset(bar, '#', static_cast<size_t>(percent * 40 / 100));
        bar[40] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    }

    void Drain() {
        SP_FRAME_INFO frame;
        while (true) {
            std::memset(&frame, 0, sizeof(frame));
            if (SP_GetOneFrame(m_handle, &frame) != SP_SUCCESS) break;
            Count(frame);
            m_printer.Frame(m_summary.frames - 1, m_offsets.Locate(frame), frame);
        }
    }

    void Count(const SP_FRAME_INFO& f) {
        ++m_summary.frames;
        switch (f.nFrameType) {
            case SP_FRAME_TYPE_VIDEO:
                ++m_summary.video;
                ++m_summary.videoRates[f.nFrameRate];
                break;
            case SP_FRAME_TYPE_AUDIO: ++m_summary.audio; break;
            case SP_FRAME_TYPE_DATA: ++m_summary.data; break;
            default: ++m_summary.other; break;
        }
        if (IsKeyFrame(f)) ++m_summary.keyFrames;
        if (f.nFrameDataLen > m_summary.largest) {
            m_summary.largest = f.nFrameDataLen;
            m_summary.largestIndex = static_cast<int64_t>(m_summary.frames - 1);
        }
        ++m_summary.byValid[f.nValid];
    }

    const Options& m_options;
    Input& m_input;
    Printer m_printer;
    OffsetFinder m_offsets;
    Summary m_summary;
    SP_HANDLE m_handle = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int code = ParseOptions(argc, argv, options)) return code;
    Input input;
    std::string error;
    if (!input.Open(options.input, error)) {
        if (!options.quiet) std::fprintf(stderr, "spdump: %s\n", error.c_str());
        return kExitInput;
    }
    Dumper dumper(options, input);
    return dumper.Run();
}
