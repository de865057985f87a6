/*
 * Drives one file parse: the file is opened and its stream type is taken as given or found by the
 * detector in bounded reads. A parser is then built for that type, handed the stored key, and run
 * once by Run on the thread. The parser reports each frame through OnIndex and the summary through
 * OnFileInfo, which forward to the caller's callbacks with the stored user pointer. SetSlice and
 * SetEncryptKey must come before Start: the slice steers probing and Run, and the key is passed
 * only when the parser is created.
 */
#include "file/FileAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/FrameConvert.h"
#include "file/FileParserFactory.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {

CFileAnalyzer::~CFileAnalyzer() { Close(); }

void CFileAnalyzer::Close() {
    // Stop comes before Join so the thread can end. The file is closed and the parser freed only
    // after the join, when the thread no longer uses them.
    if (m_parser) m_parser->Stop();
    Join();
    if (m_file) m_file->Close();
    m_user = nullptr;
    m_indexCallback = nullptr;
    m_parser.reset();
}

uint32_t CFileAnalyzer::Open(uint32_t streamType, const char* path, IndexCallback indexCallback,
                             FileInfoCallback fileInfoCallback, void* user) {
    m_user = user;
    m_indexCallback = indexCallback;
    m_fileInfoCallback = fileInfoCallback;
    const uint32_t opened = OpenOnly(streamType, path);
    if (opened != ERR_SUCCESS) return opened;
    return CreateParserAndThread();
}

uint32_t CFileAnalyzer::CreateParserAndThread() {
    // Any CreateParser failure, an unopened file included, is recorded and returned as
    // ERR_FILE_TYPE.
    if (CreateParser() != ERR_SUCCESS) {
        m_error.SetError(ERR_FILE_TYPE);
        return ERR_FILE_TYPE;
    }
    if (!CSPThread::Start()) {
        m_error.SetError(ERR_CREATE_THREAD);
        return ERR_CREATE_THREAD;
    }
    return ERR_SUCCESS;
}

uint32_t CFileAnalyzer::OpenOnly(uint32_t streamType, const char* path) {
    m_streamType.store(streamType, std::memory_order_relaxed);
    m_probe.Reserve();
    m_file = CreateFileManipulate(path, kModeRead);
    if (m_file && m_file->IsOpen()) return ERR_SUCCESS;
    m_error.SetError(ERR_FILE_OPEN);
    return ERR_FILE_OPEN;
}

uint32_t CFileAnalyzer::Start(IndexCallback indexCallback, FileInfoCallback fileInfoCallback, void* user) {
    // Replacing the parser under a running (or finished) parse would pull it from under the
    // thread and the index from under the caller.
    if (WasStarted()) {
        m_error.SetError(ERR_CREATE_THREAD);
        return ERR_CREATE_THREAD;
    }
    m_indexCallback = indexCallback;
    m_fileInfoCallback = fileInfoCallback;
    m_user = user;
    return CreateParserAndThread();
}

uint32_t CFileAnalyzer::SetSlice(int64_t start, int64_t count) {
    if (start < 0 || count < 0) return ERR_SUCCESS;
    m_sliceStart = start;
    m_sliceCount = count;
    return ERR_SUCCESS;
}

uint32_t CFileAnalyzer::SetEncryptKey(uint32_t kind, const uint8_t* key, uint32_t length) {
    // Stored before the checks, so a refused kind still reaches the parser when it is created.
    m_keyKind = kind;
    if (kind != 1 && kind != 8) return ERR_NULL_PARAM;
    if (key == nullptr && length != 0) return ERR_NULL_PARAM;
    try {
        // A null key with length 0 leaves the vector empty, which CreateParser passes on as a null
        // key. If assign throws, the error becomes ERR_NO_MEMORY.
        m_key.assign(key, key + length);
    } catch (...) {
        return ERR_NO_MEMORY;
    }
    return ERR_SUCCESS;
}

uint32_t CFileAnalyzer::Probe() {
    if (!m_file || !m_file->IsOpen()) return ERR_FILE_OPEN;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kProbeBlock]());
    if (!block) return ERR_TYPE_NOT_DETECTED;
    // Set before detection, so CreateParser never probes a second time, whether or not a type is
    // found.
    m_probed = true;
    // A slice is probed within its own range; when that does not decide (an empty slice, or
    // one of zeros), the head of the file names the type, as for the whole file.
    uint32_t type = 0;
    // Only a slice that starts past offset 0 is probed on its own. With start 1000 and count 10,
    // the 10 bytes at 1000 are tried, while a count of 0 gives a zero budget that yields 0 at
    // once.
    if (m_sliceStart > 0) type = ProbeRange(block.get(), m_sliceStart, std::min(kProbeLimit, static_cast<uint64_t>(m_sliceCount)));
    if (type == 0) type = ProbeRange(block.get(), 0, kProbeLimit);
    // Rewinds the file so the parser reads it from the start.
    m_file->Seek(0, kSeekBegin);
    if (type == 0) {
        m_error.SetError(ERR_TYPE_NOT_DETECTED);
        return ERR_TYPE_NOT_DETECTED;
    }
    m_streamType.store(type, std::memory_order_relaxed);
    return ERR_SUCCESS;
}

uint32_t CFileAnalyzer::ProbeRange(uint8_t* block, int64_t start, uint64_t budget) {
    CFileTypeDetector detector;
    m_probe.Reset();
    if (!m_file->Seek(start, kSeekBegin)) return 0;
    uint32_t type = 0;
    // Each read takes at most one 1 MiB block, so the 64 MiB limit allows 64 reads. The loop also
    // ends at end of file or when the probe buffer refuses the data.
    while (type == 0 && budget > 0) {
        const uint64_t got = m_file->Read(block, std::min<uint64_t>(kProbeBlock, budget));
        if (got == 0 || m_probe.SetData(block, static_cast<uint32_t>(got)) != ERR_SUCCESS) break;
        budget -= got;
        type = detector.Probe(m_probe);
    }
    m_probe.Reset();  // it points into the block
    return type;
}

uint32_t CFileAnalyzer::CreateParser() {
    m_parser.reset();
    if (!m_file || !m_file->IsOpen()) {
        m_error.SetError(ERR_FILE_OPEN);
        return ERR_FILE_OPEN;
    }
    if (m_streamType.load(std::memory_order_relaxed) == 0) {
        // A probe that has already failed is not repeated.
        if (m_probed) return ERR_FILE_TYPE;
        if (Probe() != ERR_SUCCESS || m_streamType.load(std::memory_order_relaxed) == 0) return ERR_FILE_TYPE;
    }
    m_parser.reset(CreateFileParser(m_streamType.load(std::memory_order_relaxed)));
    if (!m_parser) return ERR_FILE_TYPE;
    m_parser->SetDecryptKey(m_keyKind, m_key.empty() ? nullptr : m_key.data(), static_cast<uint32_t>(m_key.size()));
    return ERR_SUCCESS;
}

uint32_t CFileAnalyzer::GetFileStreamType() {
    // Probes only before the thread runs, since probing seeks the same file handle the parser
    // reads.
    if (m_streamType.load(std::memory_order_relaxed) == 0 && !WasStarted()) Probe();
    return m_streamType.load(std::memory_order_relaxed);
}

uint32_t CFileAnalyzer::GetProcess(uint32_t* percent) {
    if (percent == nullptr) return ERR_NULL_PARAM;
    // A type error or a missing parser reports 100, so a caller polling progress sees the work as
    // finished.
    if (m_error.GetError() == ERR_FILE_TYPE || !m_parser) {
        *percent = 100;
        return ERR_SUCCESS;
    }
    return m_parser->GetProcess(percent);
}

uint32_t CFileAnalyzer::GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (!m_parser) {
        m_error.SetError(ERR_NULL_PARAM);
        return ERR_NULL_PARAM;
    }
    return m_parser->GetOneIndex(number, entry, frame, ext);
}

uint32_t CFileAnalyzer::GetIndexCount(uint32_t mask, uint32_t* count) {
    if (!m_parser) {
        m_error.SetError(ERR_NULL_PARAM);
        return ERR_NULL_PARAM;
    }
    return m_parser->GetIndexCount(mask, count);
}

uint32_t CFileAnalyzer::GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                                    uint32_t* count) {
    if (!m_parser) {
        m_error.SetError(ERR_NULL_PARAM);
        return ERR_NULL_PARAM;
    }
    return m_parser->GetAllIndex(mask, entries, frames, maxCount, count);
}

uint32_t CFileAnalyzer::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (!m_parser) return ERR_NULL_PARAM;
    return m_parser->GetFrameByIndex(entry, frame, ext);
}

uint32_t CFileAnalyzer::OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (m_indexCallback == nullptr || frame == nullptr) return ERR_SUCCESS;
    SP_FRAME_INFO info;
    // Zeroed so that any field ConvertToPublic leaves unset reaches the callback as 0.
    std::memset(&info, 0, sizeof(info));
    ConvertToPublic(*frame, ext, info);
    uint32_t progress = 0;
    GetProcess(&progress);
    // The callback's return value goes back to the parser as the result of OnIndex.
    return m_indexCallback(this, &info, entry, progress, m_user);
}

uint32_t CFileAnalyzer::OnFileInfo(FileInfo* info) {
    if (m_fileInfoCallback == nullptr) return 1;
    return m_fileInfoCallback(this, info, m_user);
}

void CFileAnalyzer::Run() {
    if (!m_parser) {
        m_error.SetError(ERR_FILE_TYPE);
        return;
    }
    uint32_t result = ERR_SUCCESS;
    try {
        // A negative start means the whole file. A slice with a count of 0 parses nothing, yet the
        // end notice below is still sent.
        if (m_sliceStart < 0) {
            result = m_parser->ParseFile(m_file, this);
        } else if (m_sliceCount > 0) {
            result = m_parser->ParseSlice(m_file, this, m_sliceStart, m_sliceCount);
        }
    } catch (...) {
        // Nothing may leave the thread; memory exhaustion is the one thing parsers throw.
        result = ERR_NO_MEMORY;
    }
    if (m_indexCallback != nullptr) m_indexCallback(this, nullptr, nullptr, 100, m_user);
    if (m_file && m_file->IsOpen()) m_file->Close();
    // Recorded last, so GetErrorCode reports the parse result and replaces any earlier error.
    m_error.SetError(result);
}

}  // namespace StreamParser
}  // namespace Quolex
