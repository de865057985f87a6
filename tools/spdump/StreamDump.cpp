// The stream API road: the whole input pushed through SP_ParseData in blocks, frames taken with
// SP_GetOneFrame and located in the input by their data pointers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Dump.h"

namespace SpDump {
namespace {

// The whole input in writable memory: a private mapping of a file (the library may decrypt in
// place), or stdin read to its end.
class Input {
public:
    // Only a file mapping is unmapped here. Standard input lives in m_copy and is freed with the
    // vector. An empty file is never mapped, so m_mapped stays null and nothing is unmapped.
    ~Input() {
        if (m_mapped) munmap(m_mapped, m_size);
    }
    // "-" reads standard input in 64 KiB chunks until fread returns 0, and fails only if the
    // stream's error flag is set. Any other path must be a regular file, so that fstat's size can
    // serve as the mapping length.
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
        // A zero-length file is not mapped. data() then falls back to the empty m_copy, and the
        // size stays 0.
        if (m_size > 0) {
            // MAP_PRIVATE with PROT_WRITE lets the bytes be changed in memory without those writes
            // ever reaching the file.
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
    // OffsetFinder keeps this pointer as its base. m_copy is not changed after Open, so the
    // pointer stays the same for the life of the Input.
    uint8_t* data() { return m_mapped ? m_mapped : m_copy.data(); }
    size_t size() const { return m_size; }

private:
    uint8_t* m_mapped = nullptr;
    std::vector<uint8_t> m_copy;
    size_t m_size = 0;
};

// Finds the absolute offset of a frame. A frame inside the current block is found by its
// pointer; a frame the library joined from kept bytes starts in the kept region just before the
// block and is found there by its first bytes.
class OffsetFinder {
public:
    explicit OffsetFinder(const uint8_t* input, size_t size) : m_input(input), m_size(size) {}

    // keptLength is clamped to blockStart so that blockStart - keptLength in Locate cannot wrap.
    // For example, a block at 100 with 150 kept bytes gives a kept region of 100, and the search
    // then starts at offset 0.
    void BeginBlock(size_t blockStart, size_t blockLength, size_t keptLength) {
        m_blockStart = blockStart;
        m_blockLength = blockLength;
        m_keptLength = keptLength > blockStart ? blockStart : keptLength;
    }

    // Returns the absolute offset, or -1 if the frame has no data or no match is found. Matches in
    // the kept region are searched first with 16 leading bytes, then with 4, so that a short frame
    // can still be found.
    int64_t Locate(const SP_FRAME_INFO& f) {
        const uint8_t* p = f.pFrameData;
        if (p == nullptr) return -1;
        int64_t offset = -1;
        if (p >= m_input + m_blockStart && p < m_input + m_blockStart + m_blockLength) {
            offset = p - m_input;
        } else {
            for (size_t compare : {size_t{16}, size_t{4}}) {
                const size_t n = std::min<size_t>(compare, f.nFrameDataLen);
                // The search starts at the later of the kept region's start and the end of the
                // last located frame, so a frame is not matched again to bytes an earlier frame
                // took. For example, blockStart 1000, kept 40 and lastEnd 970 search offsets 970
                // to 999. A frame with no data gives n == 0 and skips the loop.
                for (size_t o = std::max(m_blockStart - m_keptLength, m_lastEnd); n > 0 && o < m_blockStart; ++o)
                    if (o + n <= m_size && std::memcmp(m_input + o, p, n) == 0) {
                        offset = static_cast<int64_t>(o);
                        break;
                    }
                if (offset >= 0) break;
            }
        }
        // Only a located frame moves m_lastEnd.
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
        // With --type the parser is created for the given stream type; otherwise no type is
        // passed.
        m_handle = m_options.typeGiven ? SP_CreateStreamParserEx(m_options.streamType, 0) : SP_CreateStreamParser(0);
        if (m_handle == 0) return Fail(kExitInput, "cannot create a stream parser");
        for (const Key& key : m_options.keys) {
            // The key is copied out of the const options into a local buffer before it is handed
            // to the parser.
            std::vector<uint8_t> bytes = key.bytes;
            uint32_t result = SP_StreamEncryptKey(m_handle, key.kind, bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (result != SP_SUCCESS) return Fail(kExitUsage, "key rejected: " + ErrorText(result));
        }
        // A fixed seed makes --block random give the same sequence of block sizes on every run.
        std::mt19937 rng(m_options.seed);
        uint32_t last = SP_SUCCESS;
        size_t pos = 0;
        // The progress line is drawn only for inputs above 4 MiB (4 << 20 bytes), when stderr is a
        // terminal and --quiet is off.
        const bool progress = !m_options.quiet && isatty(STDERR_FILENO) && m_input.size() > (4u << 20);
        while (pos < m_input.size()) {
            // Random sizes fall in 1..2*block. With block 65536 that is 1..131072. The last block
            // is cut to what is left of the input.
            size_t n = m_options.randomBlocks ? 1 + rng() % (2 * m_options.block) : m_options.block;
            n = std::min(n, m_input.size() - pos);
            const unsigned char* remain = nullptr;
            uint32_t remainLength = 0;
            // The held-back length is read before the block is fed. Frames the library later joins
            // from earlier bytes start in this region.
            SP_GetRemainData(m_handle, &remain, &remainLength);
            m_offsets.BeginBlock(pos, n, remainLength);
            last = SP_ParseData(m_handle, m_input.data() + pos, static_cast<uint32_t>(n));
            if (last == SP_ERROR_STREAM_TYPE) return Fail(kExitFormat, "format not supported: " + ErrorText(last));
            // SP_ERROR_IVS_VERSION does not stop the loop, but if the last block returns it, the
            // run fails after the loop.
            if (last != SP_SUCCESS && last != SP_ERROR_IVS_VERSION)
                return Fail(kExitInput, "parse failed: " + ErrorText(last));
            // Frames are drained after each block, while BeginBlock's window still describes where
            // they can lie.
            Drain();
            pos += n;
            if (progress) DrawProgress(static_cast<uint32_t>(pos * 100 / m_input.size()));
        }
        if (progress) ClearProgress();
        uint32_t type = 0;
        SP_GetStreamType(m_handle, &type);
        m_summary.streamType = type;
        // A stream type of 0 after all the input is read is reported as unrecognised, with the IVS
        // version error text.
        if (type == 0 || last == SP_ERROR_IVS_VERSION)
            return Fail(kExitFormat, "format not recognised: " + ErrorText(SP_ERROR_IVS_VERSION));
        const unsigned char* remain = nullptr;
        uint32_t remainLength = 0;
        SP_GetRemainData(m_handle, &remain, &remainLength);
        // An empty block at the end of the input makes every frame released by the flush be
        // searched for in the held-back bytes only.
        m_offsets.BeginBlock(m_input.size(), 0, remainLength);
        SP_FlushBuffer(m_handle);
        Drain();
        m_printer.StreamSummary(m_summary);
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

    void Drain() {
        SP_FRAME_INFO frame;
        while (true) {
            // The frame struct is cleared before each call, so fields from the previous frame
            // never carry over. The loop ends at the first result that is not success.
            std::memset(&frame, 0, sizeof(frame));
            if (SP_GetOneFrame(m_handle, &frame) != SP_SUCCESS) break;
            m_summary.Count(m_summary.frames, frame);
            m_printer.Frame(m_summary.frames - 1, m_offsets.Locate(frame), frame);
        }
    }

    const Options& m_options;
    Input& m_input;
    Printer m_printer;
    OffsetFinder m_offsets;
    Summary m_summary;
    SP_HANDLE m_handle = 0;
};

}  // namespace

// input is declared before dumper, so the mapping outlives the parser, which ~Dumper destroys
// first.
int RunStreamDump(const Options& options) {
    Input input;
    std::string error;
    if (!input.Open(options.input, error)) {
        if (!options.quiet) std::fprintf(stderr, "spdump: %s\n", error.c_str());
        return kExitInput;
    }
    Dumper dumper(options, input);
    return dumper.Run();
}

}  // namespace SpDump
