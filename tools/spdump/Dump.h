// What the parts of spdump share: the command-line options, exit codes, names of the library's
// numbers, and the printer of frame lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace SpDump {

enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitInput = 2, kExitFormat = 3, kExitFrame = 4 };

struct Key {
    uint32_t kind;
    std::vector<uint8_t> bytes;
};

struct Options {
    std::string input;
    bool streamApi = false;  // --stream, --block, --seed or standard input
    size_t block = 65536;
    bool randomBlocks = false;
    uint32_t seed = 1;
    uint32_t streamType = 0;
    bool typeGiven = false;
    std::vector<Key> keys;
    enum class Format { Table, Json, Csv } format = Format::Table;
    bool summaryOnly = false;
    bool quiet = false;
    bool ivsGiven = false;  // --ivs: decode data-frame bodies as IVS payloads of ivsType
    uint32_t ivsType = 0;
    // File API only.
    bool indexOnly = false;
    bool frameGiven = false;
    uint64_t frameNumber = 0;
    std::string outPath;
    bool sliceGiven = false;
    int64_t sliceStart = 0;
    int64_t sliceCount = 0;
};

std::string StreamTypeName(uint32_t type);
// The stream type of a --type argument (a name or a number); false when unknown.
bool StreamTypeFromText(const std::string& text, uint32_t& type);
bool IsKeyFrame(const SP_FRAME_INFO& f);
std::string ErrorText(uint32_t code);

// Tally of the frames a run printed.
struct Summary {
    uint32_t streamType = 0;
    uint64_t frames = 0, video = 0, audio = 0, data = 0, other = 0, keyFrames = 0;
    uint64_t largest = 0;
    int64_t largestIndex = -1;
    std::map<uint32_t, uint64_t> byValid;
    std::map<uint32_t, uint64_t> videoRates;  // frame rate -> video frames
    // Video frames of each video stream (program number and channel): a transport stream may
    // carry several programs side by side.
    std::map<uint32_t, uint64_t> videoPerStream;

    void Count(uint64_t index, const SP_FRAME_INFO& f);
};

// Frame lines in the chosen format; the stream API's summary.
class Printer {
public:
    explicit Printer(const Options& options) : m_options(options) {}

    // Prints nothing under --quiet or --summary.
    void Frame(uint64_t index, int64_t offset, const SP_FRAME_INFO& f);
    void StreamSummary(const Summary& s);
    // "0: 505  " (table) or "\"0\":505" (JSON) per validity code.
    static std::string ValidityText(const Summary& s, bool json);

private:
    void Table(uint64_t index, int64_t offset, const SP_FRAME_INFO& f);
    void Csv(uint64_t index, int64_t offset, const SP_FRAME_INFO& f);
    void Json(uint64_t index, int64_t offset, const SP_FRAME_INFO& f);
    bool DecodesIvs(const SP_FRAME_INFO& f) const;

    const Options& m_options;
    bool m_headerDone = false;
};

// One bar line on stderr ("\r[####    ]  42%"); Clear wipes it.
void DrawProgress(uint32_t percent);
void ClearProgress();

int RunStreamDump(const Options& options);
int RunFileDump(const Options& options);

}  // namespace SpDump
