// The file front: the object behind every file-parser handle. It opens the file, finds its
// stream type (given, or probed from at most the first 64 MiB), creates the file-format parser and
// runs it once over the file on a thread of its own. Every frame goes to the caller's
// per-frame callback with its index entry and the progress; a whole-file parse ends with the
// summary callback; the end notice (null record, progress 100) always comes last. The parser
// and its index stay after the end, so index queries and read-back work until destruction.
//
// Threads: all callbacks run on the parse thread. GetProcess, GetErrorCode, the index queries
// and GetFrameByIndex may come from the caller's thread while it runs (one caller thread at a
// time for read-back). Destruction stops the parse after the current block and joins the
// thread; it must not happen inside a callback of the same parser.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "StreamParser.h"
#include "core/Error.h"
#include "core/LogicData.h"
#include "file/IFileAnalzyer.h"
#include "file/SPThread.h"

namespace Quolex {
namespace StreamParser {

class CFileAnalyzer : public IIndexCallBack, public CSPThread, public IGetError {
public:
    static constexpr uint32_t kProbeBlock = 0x100000;
    // Probing reads no more than this from the start of the file (or of its slice): far more
    // than any format needs to be recognised, and a file of zeros (a pre-allocated recording
    // never written) is given up quickly instead of read to its end.
    static constexpr uint64_t kProbeLimit = 64u << 20;
    static constexpr uint32_t kNoKeyKind = 0xFFFFFFFF;

    CFileAnalyzer() = default;
    ~CFileAnalyzer() override;
    CFileAnalyzer(const CFileAnalyzer&) = delete;
    CFileAnalyzer& operator=(const CFileAnalyzer&) = delete;

    // Opens, creates the parser and starts the thread. 0; 11 the file cannot be opened;
    // 2 no parser for the file; 4 no thread.
    uint32_t Open(uint32_t streamType, const char* path, IndexCallback indexCallback,
                  FileInfoCallback fileInfoCallback, void* user);
    // Opens only; 0 or 11.
    uint32_t OpenOnly(uint32_t streamType, const char* path);
    // Creates the parser (handing it the key) and starts the thread. 0; 2; 4 also when a
    // parse was started before (a file parser runs once).
    uint32_t Start(IndexCallback indexCallback, FileInfoCallback fileInfoCallback, void* user);
    // Negative values change nothing. Always 0.
    uint32_t SetSlice(int64_t start, int64_t count);
    // Kind 1 or 8; the kind is stored even when refused. 0; 6.
    uint32_t SetEncryptKey(uint32_t kind, const uint8_t* key, uint32_t length);
    // The stream type, probed first if it is unknown; 0 when it stays unknown.
    uint32_t GetFileStreamType();
    uint32_t GetProcess(uint32_t* percent);
    uint32_t GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext);
    uint32_t GetIndexCount(uint32_t mask, uint32_t* count);
    uint32_t GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount, uint32_t* count);
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext);

    uint32_t GetErrorCode() override { return m_error.GetError(); }

    uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t OnFileInfo(FileInfo* info) override;
    void Run() override;

private:
    uint32_t Probe();
    // The type the detector finds in at most `budget` bytes from `start`, or 0.
    uint32_t ProbeRange(uint8_t* block, int64_t start, uint64_t budget);
    uint32_t CreateParser();
    // The parser for the stream type, then the parse thread: 0, or the error (also recorded).
    uint32_t CreateParserAndThread();
    void Close();

    std::vector<uint8_t> m_key;
    void* m_user = nullptr;
    IndexCallback m_indexCallback = nullptr;
    FileInfoCallback m_fileInfoCallback = nullptr;
    FilePtr m_file;
    int64_t m_sliceStart = -1;
    int64_t m_sliceCount = -1;
    CError m_error;
    std::unique_ptr<IFileAnalzyer> m_parser;
    CLogicData m_probe;
    uint32_t m_keyKind = kNoKeyKind;
    std::atomic<uint32_t> m_streamType{0};
    bool m_probed = false;
};

}  // namespace StreamParser
}  // namespace Quolex
