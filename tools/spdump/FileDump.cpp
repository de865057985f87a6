// The file API road: the library parses the file on a thread of its own and calls back for
// every frame with its index entry; afterwards the index is queried and frames are read back by
// their entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Dump.h"

namespace SpDump {
namespace {

// The index classes in the order the summary and the listing name them.
struct IndexClass {
    const char* name;
    uint32_t mask;
};
// Each mask is queried on its own, for counts in PrintSummary and for labels in ListIndex. An
// entry matched by several masks is labelled with the last one listed here, because ListIndex
// overwrites the labels in this order.
constexpr IndexClass kIndexClasses[] = {
    {"I", SP_INDEX_MASK_I},         {"P", SP_INDEX_MASK_P},       {"B", SP_INDEX_MASK_B},
    {"audio", SP_INDEX_MASK_AUDIO}, {"data", SP_INDEX_MASK_DATA},
};

// The library opens the file itself; this only finds out why it could not, for the message.
bool CheckReadable(const std::string& path, std::string& error) {
    // Opening and fstat only serve the message, and the descriptor is closed at once. A later open
    // by the library can still fail, which StartFile reports through a zero handle.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        // errno is read here, before close can change it.
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // A directory or device can open but fails S_ISREG. A failed fstat also counts as not regular.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) error = path + " is not a regular file";
    return regular;
}

// Owns one library handle for one run. Run starts a whole-file or slice parse, blocks until the
// parse thread gives its end notice, then does exactly one of three things: list the index, read
// one frame back, or print the summary.
class FileDumper {
public:
    explicit FileDumper(const Options& options) : m_options(options), m_printer(options) {}
    ~FileDumper() {
        if (m_handle != 0) SP_Destroy(m_handle);  // joins the parse thread
    }
    FileDumper(const FileDumper&) = delete;
    FileDumper& operator=(const FileDumper&) = delete;

    // Stream type, index counts and the read-back are queried only after WaitForEnd, so the parse
    // thread has stopped writing m_summary. When both are set, indexOnly takes precedence over
    // frameGiven.
    int Run() {
        std::string error;
        if (!CheckReadable(m_options.input, error)) return Fail(kExitInput, error);
        // A nonzero start code is an exit code already reported through Fail. Zero means a parse
        // is running and will call OnIndex.
        if (int code = m_options.sliceGiven ? StartSlice() : StartFile()) return code;
        WaitForEnd();
        // Its return code is not checked, so the summary shows whatever the call leaves there, or
        // zero from Summary's initialiser.
        SP_GetFileStreamType(m_handle, &m_summary.streamType);
        if (m_options.indexOnly) return ListIndex();
        if (m_options.frameGiven) return ReadFrame();
        PrintSummary();
        return kExitOk;
    }

private:
    // Returns code unchanged, so callers can write return Fail(...). --quiet silences the message
    // but never changes the exit code.
    int Fail(int code, const std::string& message) const {
        if (!m_options.quiet) std::fprintf(stderr, "spdump: %s\n", message.c_str());
        return code;
    }

    // Why the library gave no parser for the file: its type unknown, or no file parser for it.
    int NoParser(uint32_t type) const {
        // Type zero means the probe recognised nothing. Otherwise the type is known, but
        // SP_FileParser or slice creation refused it.
        if (type == 0) return Fail(kExitFormat, "format not recognised");
        return Fail(kExitFormat, "no file parser for stream type " + StreamTypeName(type) + " (" +
                                     std::to_string(type) + "): " + ErrorText(SP_ERROR_FILE_TYPE));
    }

    int StartFile() {
        // Zero asks the library to find the type itself. Keys are handed over before SP_FileParser
        // starts the parse, and the first rejected key ends the run with a usage exit, leaving
        // later keys unregistered.
        m_handle = SP_CreateFileHandle(m_options.typeGiven ? m_options.streamType : 0, m_options.input.c_str());
        if (m_handle == 0) return Fail(kExitInput, "cannot open " + m_options.input);
        for (const Key& key : m_options.keys) {
            const uint32_t result = SP_FileEncryptKey(m_handle, key.kind, key.bytes.data(),
                                                      static_cast<uint32_t>(key.bytes.size()));
            if (result != SP_SUCCESS) return Fail(kExitUsage, "key rejected: " + ErrorText(result));
        }
        uint32_t type = 0;
        SP_GetFileStreamType(m_handle, &type);  // probes the file when no type was given
        if (type == 0) return NoParser(0);
        // this becomes the user pointer that both static callbacks cast back to FileDumper.
        const uint32_t result = SP_FileParser(m_handle, &FileDumper::OnIndex, &FileDumper::OnFileInfo, this);
        if (result == SP_ERROR_FILE_TYPE) return NoParser(type);
        if (result != SP_SUCCESS) return Fail(kExitInput, "cannot start the parse: " + ErrorText(result));
        return 0;
    }

    int StartSlice() {
        // A slice parse takes no keys, no --type and no FileInfo callback. m_haveFileInfo
        // therefore stays false, and the summary prints the slice range instead of file totals.
        m_handle = SP_CreateSliceParser(m_options.input.c_str(), &FileDumper::OnIndex, this, m_options.sliceStart,
                                        m_options.sliceCount);
        if (m_handle != 0) return 0;
        // Creation fails for an unknown type and for a type without a file parser alike.
        uint32_t type = 0;
        // A second handle is opened only to read the probed type for NoParser, then destroyed at
        // once. m_handle stays zero, so the destructor releases nothing.
        const SP_HANDLE probe = SP_CreateFileHandle(0, m_options.input.c_str());
        if (probe == 0) return Fail(kExitInput, "cannot open " + m_options.input);
        SP_GetFileStreamType(probe, &type);
        SP_Destroy(probe);
        return NoParser(type);
    }

    void WaitForEnd() {
        // The bar is drawn only when stderr is a terminal and --quiet is off. Redirected stderr
        // gets no carriage-return lines.
        const bool bar = !m_options.quiet && isatty(STDERR_FILENO);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_ended) {
            // The timed wait wakes every 100 ms to redraw the bar without a notification. Spurious
            // or timed wakeups just loop back to the m_ended test, which is read under the same
            // mutex OnIndex sets it under.
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
            if (!bar || m_ended) continue;
            uint32_t percent = 0;
            // Progress is polled while m_mutex is held. OnIndex takes the lock only for the end
            // notice, so frame callbacks never wait on this.
            if (SP_GetProcess(m_handle, &percent) == SP_SUCCESS) DrawProgress(percent);
        }
        if (bar) ClearProgress();
    }

    // Runs on the parse thread. Frames are printed as they come, unless the index or one frame
    // is what was asked for.
    static uint32_t OnIndex(void*, SP_FRAME_INFO* frame, indexInfo* entry, uint32_t, void* user) {
        auto* self = static_cast<FileDumper*>(user);
        // A call without a frame or an entry is taken as the end notice. It sets m_ended under the
        // lock and wakes WaitForEnd.
        if (frame == nullptr || entry == nullptr) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_ended = true;
            self->m_changed.notify_all();
            return 0;
        }
        // Counting and printing run without the lock. Run reads m_summary only after seeing
        // m_ended, and the mutex orders that read after these writes.
        self->m_summary.Count(entry->nIndexNumber, *frame);
        if (!self->m_options.indexOnly && !self->m_options.frameGiven)
            self->m_printer.Frame(entry->nIndexNumber, static_cast<int64_t>(entry->nFrameStartPos), *frame);
        return 0;
    }

    static uint32_t OnFileInfo(void*, FileInfo* info, void* user) {
        auto* self = static_cast<FileDumper*>(user);
        if (info != nullptr) {
            // The struct is copied into the object, so PrintSummary never uses the pointer after
            // the callback returns.
            self->m_fileInfo = *info;
            self->m_haveFileInfo = true;
        }
        return 0;
    }

    uint32_t CountOf(uint32_t mask) const {
        uint32_t count = 0;
        // The return code is ignored, and a failed query leaves count at zero.
        SP_GetIndexCount(m_handle, mask, &count);
        return count;
    }

    std::vector<indexInfo> Entries(uint32_t mask) const {
        // Sizes the buffer from a count query, then trims it to the count actually filled. An
        // empty index skips the call, and the vector is resized to zero because count stays zero.
        std::vector<indexInfo> entries(CountOf(mask));
        uint32_t count = 0;
        if (!entries.empty())
            SP_GetAllIndex(m_handle, mask, entries.data(), nullptr, static_cast<uint32_t>(entries.size()), &count);
        entries.resize(count);
        return entries;
    }

    int ListIndex() const {
        const std::vector<indexInfo> entries = Entries(SP_INDEX_MASK_ALL);
        // Video frames of other sub-types are matched by the all-classes mask only.
        std::vector<const char*> classes(entries.size(), "other");
        for (const IndexClass& c : kIndexClasses)
            for (const indexInfo& e : Entries(c.mask))
                if (e.nIndexNumber < classes.size()) classes[e.nIndexNumber] = c.name;
        // Under --quiet the index queries still run, but nothing is printed and the exit code
        // stays Ok.
        if (m_options.quiet) return kExitOk;
        if (m_options.format == Options::Format::Table)
            std::printf("%6s %10s %10s %s\n", "entry", "frame", "body", "class");
        else if (m_options.format == Options::Format::Csv)
            std::printf("entry,frame_offset,body_offset,class\n");
        // One printf format per output kind. JSON gets no header line and one object per entry
        // line.
        const char* line = "%6" PRIu64 " %10" PRIu64 " %10" PRIu64 " %s\n";
        if (m_options.format == Options::Format::Csv) line = "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%s\n";
        if (m_options.format == Options::Format::Json)
            line = "{\"entry\":%" PRIu64 ",\"frame_offset\":%" PRIu64 ",\"body_offset\":%" PRIu64
                   ",\"class\":\"%s\"}\n";
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf(line, entries[i].nIndexNumber, entries[i].nFrameStartPos, entries[i].nStreamStartPos,
                        classes[i]);
        return kExitOk;
    }

    int ReadFrame() {
        // Only the index number is set for the lookup; value initialisation zeroes the rest.
        indexInfo entry{};
        entry.nIndexNumber = m_options.frameNumber;
        SP_FRAME_INFO frame;
        // Zeroed so that fields the call leaves untouched print as zero.
        std::memset(&frame, 0, sizeof(frame));
        const uint32_t result = SP_GetFrameByIndex(m_handle, &entry, &frame);
        // Both codes are reported as an out-of-range frame number, together with the index size.
        if (result == SP_ERROR_LIST_EMPTY || result == SP_ERROR_IVS_PARSE_TYPE)
            return Fail(kExitFrame, "frame " + std::to_string(m_options.frameNumber) +
                                        " out of range: the index has " + std::to_string(CountOf(SP_INDEX_MASK_ALL)) +
                                        " entries");
        if (result != SP_SUCCESS)
            return Fail(kExitFrame,
                        "cannot read frame " + std::to_string(m_options.frameNumber) + " back: " + ErrorText(result));
        if (!m_options.outPath.empty()) {
            std::FILE* out = std::fopen(m_options.outPath.c_str(), "wb");
            // A failed open or a short write counts as failure. The file is still closed first,
            // and a failing fclose is reported even after a full fwrite, since buffered data is
            // flushed there.
            const bool written = out != nullptr &&
                                 std::fwrite(frame.pFrameBody, 1, frame.nFrameBodyLen, out) == frame.nFrameBodyLen;
            if (out != nullptr && std::fclose(out) != 0) return Fail(kExitInput, "cannot write " + m_options.outPath);
            if (!written) return Fail(kExitInput, "cannot write " + m_options.outPath);
        }
        Printer printer(m_options);
        printer.Frame(entry.nIndexNumber, static_cast<int64_t>(entry.nFrameStartPos), frame);
        return kExitOk;
    }

    void PrintSummary() const {
        if (m_options.quiet) return;
        const Summary& s = m_summary;
        // Class counts are asked of the library for each mask, not taken from m_summary, which
        // counts only frames the callback saw.
        std::array<uint32_t, std::size(kIndexClasses)> perClass{};
        for (size_t i = 0; i < perClass.size(); ++i) perClass[i] = CountOf(kIndexClasses[i].mask);
        const uint32_t entries = CountOf(SP_INDEX_MASK_ALL);
        const FileInfo& f = m_fileInfo;
        if (m_options.format == Options::Format::Json) {
            std::printf("{\"summary\":{\"stream_type\":%u,\"stream_name\":\"%s\",\"index_entries\":%u,\"index\":{",
                        s.streamType, StreamTypeName(s.streamType).c_str(), entries);
            for (size_t i = 0; i < perClass.size(); ++i)
                std::printf("%s\"%s\":%u", i ? "," : "", kIndexClasses[i].name, perClass[i]);
            // File totals come only from the FileInfo callback of whole-file parses. Slices print
            // their requested range instead, and otherwise the index object is just closed.
            if (m_haveFileInfo)
                std::printf("},\"file\":{\"length\":%u,\"duration_s\":%u,\"frames\":%u,\"video\":%u,\"audio\":%u,"
                            "\"key_frames\":%u,\"largest_frame\":%u}",
                            f.nFileLength, f.nFileDuration, f.nFrameCount, f.nVideoCount, f.nAudioCount,
                            f.nKeyFrameCount, f.nMaxFrameSize);
            else if (m_options.sliceGiven)
                std::printf("},\"slice\":{\"start\":%" PRId64 ",\"count\":%" PRId64 "}", m_options.sliceStart,
                            m_options.sliceCount);
            else
                std::printf("}");
            std::printf(",\"valid\":{%s}}}\n", Printer::ValidityText(s, true).c_str());
            return;
        }
        // A blank line separates CSV frame lines from the summary. Under --summary no frame lines
        // were printed, so it is left out.
        if (m_options.format == Options::Format::Csv && !m_options.summaryOnly) std::printf("\n");
        std::printf("stream type   %s (%u)\n", StreamTypeName(s.streamType).c_str(), s.streamType);
        std::printf("index entries %u (", entries);
        for (size_t i = 0; i < perClass.size(); ++i)
            std::printf("%s%s %u", i ? ", " : "", kIndexClasses[i].name, perClass[i]);
        std::printf(")\n");
        if (m_haveFileInfo) {
            std::printf("file length   %u bytes\n", f.nFileLength);
            std::printf("duration      %u s\n", f.nFileDuration);
            std::printf("frames        %u undamaged (video %u, audio %u)\n", f.nFrameCount, f.nVideoCount,
                        f.nAudioCount);
            std::printf("key frames    %u\n", f.nKeyFrameCount);
            std::printf("largest frame %u bytes\n", f.nMaxFrameSize);
        } else if (m_options.sliceGiven) {
            std::printf("slice         %" PRId64 ":%" PRId64 " (file totals come with whole-file parses only)\n",
                        m_options.sliceStart, m_options.sliceCount);
        }
        std::printf("validity      %s\n", Printer::ValidityText(s, false).c_str());
    }

    const Options& m_options;
    Printer m_printer;
    SP_HANDLE m_handle = 0;
    // Written by the parse thread until the end notice, read by this one after it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set only by OnIndex on the end notice. WaitForEnd loops until it is true.
    bool m_ended = false;
    Summary m_summary;
    FileInfo m_fileInfo{};
    bool m_haveFileInfo = false;
};

}  // namespace

// The dumper lives on the stack, so its destructor releases the handle on every return path of
// Run.
int RunFileDump(const Options& options) {
    FileDumper dumper(options);
    return dumper.Run();
}

}  // namespace SpDump
