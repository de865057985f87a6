// spdump: lists the frames StreamParser finds in a recording, using only the public C API.
//
//   spdump [options] FILE|-
//
// A file goes through the file API (parse thread, index, read-back by index entry); standard
// input and --stream go through the stream API.
// Exit codes: 0 ok, 1 bad usage, 2 unreadable input, 3 format not recognised, 4 frame not
// available.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dump.h"
#include "IvsDump.h"

namespace SpDump {
namespace {

// --help writes this text to stdout; a missing input writes it to stderr.
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: spdump [options] FILE|-\n"
                 "  FILE goes through the file API (index, progress, file totals); '-' reads standard\n"
                 "  input through the stream API\n"
                 "  --stream              feed FILE through the stream API instead\n"
                 "  --block N|random      stream API block size in bytes (default 65536) or random\n"
                 "                        sizes; implies --stream\n"
                 "  --seed N              seed for --block random (default 1)\n"
                 "  --type NAME|NUMBER    fix the stream type (e.g. KXAV, TS, H264, 8)\n"
                 "  --key-aes HEX         decryption key for encryption kind 1\n"
                 "  --key-aes256 HEX      decryption key entry for encryption kind 8 (repeatable with\n"
                 "                        --stream; the file API takes the last one)\n"
                 "  --key-file FILE       keys from a file: lines 'aes HEX' or 'aes256 HEX'\n"
                 "  --index               file API: list the index entries only\n"
                 "  --frame N             file API: read frame N back by its index entry and print it\n"
                 "  --out F               with --frame: write the frame's body to F\n"
                 "  --slice START:COUNT   file API: parse COUNT bytes from offset START\n"
                 "  --ivs TYPE            decode data frames as IVS payloads of parse type TYPE (0, 1,\n"
                 "                        2, 3 or 21) and print their objects under each frame (table)\n"
                 "                        or as its \"ivs\" array (JSON)\n"
                 "  --json | --csv        output format (default: aligned table)\n"
                 "  --summary             print the summary only\n"
                 "  --quiet               print nothing; the exit code tells the result\n"
                 "  --help                this text\n"
                 "exit codes: 0 ok, 1 bad usage, 2 unreadable input, 3 format not recognised,\n"
                 "            4 frame not available\n");
}

// The text must be non-empty and of even length. Each pair of characters goes through strtol in
// base 16 and must be used up entirely. For example, "0A1f" gives {0x0A, 0x1F}, and "0G" fails.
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

// Decimal, or hex with 0x; no sign, no blanks.
bool ParseNumber(const std::string& text, uint64_t& out) {
    // The first character must be a digit, which refuses signs and leading blanks that strtoull
    // would take. Hex is chosen only for text longer than "0x", so "0x" alone is read as decimal,
    // stops at 'x' and fails. errno catches overflow. "0x10" gives 16, and "12k" fails.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    out = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Keys are appended after any given earlier on the command line. Blank lines and lines whose first
// word starts with '#' are skipped. Any words after the hex are ignored. The first bad line stops
// loading and is reported with its 1-based line number.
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

// START:COUNT, two numbers as ParseNumber reads them.
bool ParseSlice(const std::string& text, int64_t& start, int64_t& count) {
    // The text is split at the first colon, so "1:2:3" fails because "2:3" is not a number. Values
    // above INT64_MAX are refused so that the signed casts keep them.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    uint64_t a = 0, b = 0;
    if (!ParseNumber(text.substr(0, colon), a) || !ParseNumber(text.substr(colon + 1), b)) return false;
    if (a > INT64_MAX || b > INT64_MAX) return false;
    start = static_cast<int64_t>(a);
    count = static_cast<int64_t>(b);
    return true;
}

// Prints whether or not --quiet was given.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "spdump: %s\n", message.c_str());
    return kExitUsage;
}

// Combinations that make no sense are refused here, before the input is touched.
int CheckOptions(Options& options) {
    if (options.input.empty()) {
        Usage(stderr);
        return kExitUsage;
    }
    // Standard input always goes through the stream API, so the file-only options that follow are
    // refused for "-".
    if (options.input == "-") options.streamApi = true;
    const bool fileOnly = options.indexOnly || options.frameGiven || options.sliceGiven;
    if (fileOnly && options.streamApi)
        return UsageError("--index, --frame and --slice need the file API (a FILE, without --stream or --block)");
    if (options.indexOnly && options.frameGiven) return UsageError("--index and --frame exclude each other");
    if (!options.outPath.empty() && !options.frameGiven) return UsageError("--out needs --frame");
    // A slice is probed for its type, so a fixed type or keys cannot be combined with it.
    if (options.sliceGiven && (options.typeGiven || !options.keys.empty()))
        return UsageError("--slice takes neither --type nor keys (the slice is probed)");
    if (options.ivsGiven && (options.format == Options::Format::Csv || options.indexOnly))
        return UsageError("--ivs prints under frame lines: the table or --json, not --csv or --index");
    return 0;
}

// 0 ok, otherwise the exit code for bad usage.
int ParseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and moves i past it. When no argument is
        // left, it reports the option and fails.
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
            // Exits at once with success, and any later arguments are not checked.
            std::exit(kExitOk);
        } else if (arg == "--stream") {
            options.streamApi = true;
        } else if (arg == "--block") {
            if (!value(v)) return kExitUsage;
            // Any --block implies the stream API. A number must lie in 1..2^30 (1u << 30).
            options.streamApi = true;
            if (v == "random") {
                options.randomBlocks = true;
            } else if (ParseNumber(v, number) && number > 0 && number <= (1u << 30)) {
                options.block = static_cast<size_t>(number);
            } else {
                return UsageError("bad block size '" + v + "'");
            }
        } else if (arg == "--seed") {
            if (!value(v) || !ParseNumber(v, number)) return kExitUsage;
            options.streamApi = true;
            // The seed is cut to 32 bits, so 0x100000001 becomes 1. --seed also turns on the
            // stream API.
            options.seed = static_cast<uint32_t>(number);
        } else if (arg == "--type") {
            if (!value(v)) return kExitUsage;
            options.typeGiven = true;
            if (!StreamTypeFromText(v, options.streamType)) return UsageError("unknown stream type '" + v + "'");
        } else if (arg == "--key-aes" || arg == "--key-aes256") {
            Key key;
            // The key kinds match the key file: 1 for aes and 8 for aes256.
            key.kind = arg == "--key-aes" ? 1 : 8;
            if (!value(v) || !ParseHex(v, key.bytes)) return UsageError(arg + " needs a key in hex");
            options.keys.push_back(std::move(key));
        } else if (arg == "--key-file") {
            std::string error;
            if (!value(v)) return kExitUsage;
            if (!LoadKeyFile(v, options.keys, error)) return UsageError(error);
        } else if (arg == "--index") {
            options.indexOnly = true;
        } else if (arg == "--frame") {
            if (!value(v)) return kExitUsage;
            if (!ParseNumber(v, number)) return UsageError("bad frame number '" + v + "'");
            options.frameGiven = true;
            options.frameNumber = number;
        } else if (arg == "--out") {
            // The value is stored directly in outPath, so an empty value is refused by the check
            // that follows.
            if (!value(options.outPath)) return kExitUsage;
            if (options.outPath.empty()) return UsageError("--out needs a file name");
        } else if (arg == "--slice") {
            if (!value(v)) return kExitUsage;
            if (!ParseSlice(v, options.sliceStart, options.sliceCount))
                return UsageError("bad slice '" + v + "': expected START:COUNT, two numbers not below 0");
            options.sliceGiven = true;
        } else if (arg == "--ivs") {
            if (!value(v)) return kExitUsage;
            if (!IvsParseTypeFromText(v, options.ivsType))
                return UsageError("bad IVS parse type '" + v + "': expected 0, 1, 2, 3 or 21");
            options.ivsGiven = true;
        } else if (arg == "--json") {
            options.format = Options::Format::Json;
        } else if (arg == "--csv") {
            options.format = Options::Format::Csv;
        } else if (arg == "--summary") {
            options.summaryOnly = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return UsageError("unknown option '" + arg + "'");
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            return UsageError("more than one input given");
        }
    }
    // Combinations are checked only after every argument is read, so the order of the options does
    // not matter.
    return CheckOptions(options);
}

}  // namespace
}  // namespace SpDump

int main(int argc, char** argv) {
    SpDump::Options options;
    // Any nonzero result from option parsing is returned as the exit code. Otherwise the chosen
    // API's dump gives the exit code.
    if (int code = SpDump::ParseOptions(argc, argv, options)) return code;
    return options.streamApi ? SpDump::RunStreamDump(options) : SpDump::RunFileDump(options);
}
