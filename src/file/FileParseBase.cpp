/*
 * Runs a whole-file or slice parse. Parse reads the file in kReadBlock pieces into m_input and
 * lets the container stream parser cut frames from it. Each frame comes back through OnFrame,
 * which turns buffer offsets into file offsets, records statistics and an index entry, and then
 * hands the frame to the sink. Progress and the stop flag are atomics, and the read-back handle is
 * guarded by m_readLock, because other threads use them while Parse runs. Frames are read back by
 * number through a second handle opened by Parse, and each read-back replaces the previous one's
 * buffers.
 */
#include "file/FileParseBase.h"

#include <cstring>
#include <new>

#include "stream/kxav/KXAVFrameBody.h"

namespace Quolex {
namespace StreamParser {
CFileParseBase::CFileParseBase(IStreamAnalzyer* streamParser) : m_streamParser(streamParser) {}

CFileParseBase::~CFileParseBase() = default;

uint32_t CFileParseBase::ParseFile(FilePtr& file, IIndexCallBack* sink) { return Parse(file, sink, -1, -1); }

uint32_t CFileParseBase::ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) {
    if (start < 0 || count < 0) return ERR_NULL_PARAM;
    return Parse(file, sink, start, count);
}

void CFileParseBase::SetProgress(uint64_t pushed, uint64_t total) {
    if (total == 0 || pushed == 0) return;
    // Counting from pushed - 1 keeps a push that ends exactly at total below 100: 1 MiB pushed of
    // 4 MiB gives (1048575 × 100) / 4194304 ≈ 24.99, stored as 24.
    double percent = static_cast<double>(pushed - 1) * 100.0 / static_cast<double>(total);
    // A file that grows while it is read must not report the end before it is reached.
    if (percent > 99.0) percent = 99.0;
    m_progress.store(static_cast<uint32_t>(percent), std::memory_order_relaxed);
}

// start < 0: the whole file; otherwise `count` bytes from `start`.
uint32_t CFileParseBase::Parse(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) {
    if (!file) return ERR_NULL_PARAM;
    const bool slice = start >= 0;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kReadBlock]);
    m_input.Reset();
    if (!block || m_input.Reserve() != ERR_SUCCESS) return ERR_NO_MEMORY;
    if (m_streamParser && m_streamParser->Initialize() != ERR_SUCCESS) return ERR_NO_MEMORY;

    m_sink = sink;
    m_sliceStart = slice ? start : 0;
    m_sliceCount = slice ? count : 0;
    m_fileLength = file->GetLength();
    // A slice's length is the smaller of count and the file's length, so progress is measured
    // against what the slice can push; the whole-file length goes into the summary only for full
    // parses.
    if (slice && static_cast<uint64_t>(count) < m_fileLength) m_fileLength = static_cast<uint64_t>(count);
    if (!slice) m_fileInfo.nFileLength = static_cast<uint32_t>(m_fileLength);
    m_pushed = 0;
    m_progress.store(0, std::memory_order_relaxed);
    {
        // The read-back handle is opened outside the lock and only swapped in under m_readLock,
        // since ReadFileAt may be running on another thread.
        FilePtr readFile = CreateFileManipulate(file->GetFileName(), kModeRead);
        std::lock_guard<std::mutex> lock(m_readLock);
        m_readFile = std::move(readFile);
    }
    if (slice) file->Seek(start, kSeekBegin);
    OnParseBegin();

    uint32_t result = ERR_SUCCESS;
    uint64_t rest = slice ? static_cast<uint64_t>(count) : 0;
    // Each pass pushes one block, and the loop ends on Stop, on a zero-byte read, when a slice's
    // bytes are used up, or when m_input refuses the data. A 2.5 MiB slice asks for 1 MiB, 1 MiB,
    // then 0.5 MiB.
    while (!m_stop.load(std::memory_order_relaxed)) {
        uint64_t ask = kReadBlock;
        if (slice) {
            if (rest == 0) break;
            if (rest < ask) ask = rest;
        }
        const uint64_t got = file->Read(block.get(), ask);
        if (got == 0) break;
        if (slice) rest -= got;
        if (m_input.SetData(block.get(), static_cast<uint32_t>(got)) != ERR_SUCCESS) {
            result = ERR_NO_MEMORY;
            break;
        }
        if (m_streamParser) result = m_streamParser->ParseData(m_input, this);
        m_pushed += got;
        SetProgress(m_pushed, m_fileLength);
    }
    if (m_streamParser && m_input.HasBlock()) m_streamParser->FlushBuffer(m_input, this);

    // The summary goes out only for full parses, with the duration in whole seconds of
    // m_durationMs: 41960 ms reports 41.
    if (!slice && m_sink != nullptr && m_sendsFileInfo) {
        m_fileInfo.nFileDuration = static_cast<uint32_t>(m_durationMs / 1000);
        m_sink->OnFileInfo(&m_fileInfo);
    }
    m_pushed = m_fileLength;
    m_progress.store(100, std::memory_order_relaxed);
    m_input.Reset();  // the block it points into goes now
    return result;
}

uint32_t CFileParseBase::GetProcess(uint32_t* percent) {
    if (percent == nullptr) return ERR_NULL_PARAM;
    *percent = m_progress.load(std::memory_order_relaxed);
    return ERR_SUCCESS;
}

uint32_t CFileParseBase::Stop() {
    m_stop.store(true, std::memory_order_relaxed);
    return ERR_SUCCESS;
}

void CFileParseBase::UpdateStatistics(const FrameInfo& frame) {
    // The largest frame size is tracked over every frame, while the counts below only take frames
    // whose validity code is 0.
    if (frame.nFrameDataLen > m_fileInfo.nMaxFrameSize) m_fileInfo.nMaxFrameSize = frame.nFrameDataLen;
    if (frame.nValid != 0) return;
    ++m_fileInfo.nFrameCount;
    if (frame.nFrameType == FRAME_TYPE_AUDIO) ++m_fileInfo.nAudioCount;
    if (frame.nFrameType != FRAME_TYPE_VIDEO) return;
    ++m_fileInfo.nVideoCount;
    if (frame.nFrameSubType == SUB_TYPE_I) {
        ++m_fileInfo.nKeyFrameCount;
        m_frameRate = frame.nFrameRate;
    }
    if (m_frameRate > 0) m_durationMs += 1000 / static_cast<uint32_t>(m_frameRate);
}

uint32_t CFileParseBase::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (frame == nullptr) return ERR_NULL_PARAM;
    uint64_t bodyOffset = 0;
    uint64_t frameOffset = 0;
    // m_input reports where the frame and its body began among the bytes pushed so far. Adding the
    // slice start makes these file offsets, so pushed offset 500 in a slice from 10000 becomes
    // file offset 10500.
    m_input.GetIndex(bodyOffset, frameOffset);
    indexInfo entry{};
    entry.nStreamStartPos = bodyOffset + static_cast<uint64_t>(m_sliceStart);
    entry.nFrameStartPos = frameOffset + static_cast<uint64_t>(m_sliceStart);

    const uint32_t result = AddToIndex(entry, *frame, ext);
    if (result != ERR_SUCCESS) return result;
    return HandToSink(entry, frame, ext);
}

uint32_t CFileParseBase::AddToIndex(indexInfo& entry, FrameInfo& frame, ExtKXAVIFrameInfo* ext) {
    UpdateStatistics(frame);
    return m_index.Add(entry, frame, ext);
}

uint32_t CFileParseBase::HandToSink(indexInfo& entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (m_sink == nullptr) return ERR_SUCCESS;
    KXAV::MarkDecrypted(*frame);
    return m_sink->OnIndex(&entry, frame, ext);
}

uint64_t CFileParseBase::ReadFileAt(uint64_t offset, uint8_t* buffer, uint64_t n) {
    std::lock_guard<std::mutex> lock(m_readLock);
    if (!m_readFile || !m_readFile->Seek(static_cast<int64_t>(offset), kSeekBegin)) return 0;
    return m_readFile->Read(buffer, n);
}

uint32_t CFileParseBase::ReadBack(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    // Clearing first ends the life of the frame handed out by the previous read-back, even when
    // this call then fails.
    m_readBuffers.Clear();
    if (entry == nullptr || frame == nullptr) return ERR_NULL_PARAM;
    uint32_t result = m_index.GetEntry(entry->nIndexNumber, entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    // The stored record's pointers led into a parse buffer long gone.
    frame->pFrameData = nullptr;
    frame->pFrameBody = nullptr;
    frame->pExtraData = nullptr;
    if (frame->nFrameDataLen < 1) return ERR_NULL_PARAM;
    // The body lies bodyShift bytes into the frame: a 40-byte frame at 1000 with its body at 1012
    // gives a shift of 12. The check rejects a body that starts before the frame, where the
    // unsigned difference wraps, and one that starts past the frame's end.
    const uint64_t bodyShift = entry->nStreamStartPos - entry->nFrameStartPos;
    if (entry->nStreamStartPos < entry->nFrameStartPos || bodyShift > frame->nFrameDataLen) return ERR_BAD_FORMAT;

    uint8_t* buffer = m_readBuffers.Allocate(frame->nFrameDataLen);
    if (buffer == nullptr) return ERR_NO_MEMORY;
    const uint64_t got = ReadFileAt(entry->nFrameStartPos, buffer, frame->nFrameDataLen);
    // A frame that cannot be read whole is reported, never handed out half filled.
    if (got != frame->nFrameDataLen) {
        m_readBuffers.Clear();
        return ERR_FILE_READ;
    }
    frame->pFrameData = buffer;
    frame->pFrameBody = buffer + bodyShift;
    return ERR_SUCCESS;
}

uint32_t CFileParseBase::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    return ReadBack(entry, frame, ext);
}

// The entry is looked up here by number, and looked up again in ReadBack through the nIndexNumber
// that this lookup has just written.
uint32_t CFileParseBase::GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (entry == nullptr || frame == nullptr) return ERR_NULL_PARAM;
    const uint32_t result = m_index.GetEntry(number, entry, frame, ext);
    if (result != ERR_SUCCESS) return result;
    return GetFrameByIndex(entry, frame, ext);
}

uint32_t CFileParseBase::GetIndexCount(uint32_t mask, uint32_t* count) { return m_index.GetIndexCount(mask, count); }

uint32_t CFileParseBase::GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                                     uint32_t* count) {
    return m_index.GetAllIndex(mask, entries, frames, maxCount, count);
}

}  // namespace StreamParser
}  // namespace Quolex
