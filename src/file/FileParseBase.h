// The file parser of every stream-based format: it pushes the file in 1 MiB blocks through the
// format's container stream parser, indexes each frame that comes out, hands it to the front
// with its progress, and reads frames back by index entry through a second handle on the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/LogicData.h"
#include "core/IStreamAnalzyer.h"
#include "file/IFileAnalzyer.h"
#include "file/IndexList.h"

namespace Quolex {
namespace StreamParser {

class CFileParseBase : public IFileAnalzyer, public IFrameCallBack {
public:
    static constexpr uint32_t kReadBlock = 0x100000;
    static constexpr uint32_t kInputReserve = 0x200000;

    // Takes ownership of the container stream parser (null: the file is pushed through
    // nothing and gives no frames).
    explicit CFileParseBase(IStreamAnalzyer* streamParser);
    ~CFileParseBase() override;
    CFileParseBase(const CFileParseBase&) = delete;
    CFileParseBase& operator=(const CFileParseBase&) = delete;

    uint32_t ParseFile(FilePtr& file, IIndexCallBack* sink) override;
    uint32_t ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) override;
    uint32_t GetProcess(uint32_t* percent) override;
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t Stop() override;
    uint32_t GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t GetIndexCount(uint32_t mask, uint32_t* count) override;
    uint32_t GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                         uint32_t* count) override;

    // Indexes one frame and hands it on (the frame sink of the container parser).
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

    const FileInfo& GetFileInfo() const { return m_fileInfo; }
    const CIndexList& GetIndexList() const { return m_index; }

protected:
    // Reads the frame of an entry back into the read-back buffers: the common first half of
    // every GetFrameByIndex. 0, or 6/13/14/17/10.
    uint32_t ReadBack(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext);

    IStreamAnalzyer* StreamParser() const { return m_streamParser.get(); }

    // For file parsers that index frames their own way. Called on the parse thread once the
    // read-back handle is open, before the first block.
    virtual void OnParseBegin() {}
    // Whether the parse ends with the file summary (OnFileInfo); on by default.
    void SetSendsFileInfo(bool on) { m_sendsFileInfo = on; }
    // Statistics and index entry of one frame (the entry number is written into entry).
    uint32_t AddToIndex(indexInfo& entry, FrameInfo& frame, ExtKXAVIFrameInfo* ext);
    // Hands an indexed frame to the front; 0 without one.
    uint32_t HandToSink(indexInfo& entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext);
    // Reads up to n bytes at a file offset through the read-back handle; the bytes read.
    uint64_t ReadFileAt(uint64_t offset, uint8_t* buffer, uint64_t n);
    // The file offset of the first byte pushed (the slice start, else 0).
    uint64_t PushedFrom() const { return static_cast<uint64_t>(m_sliceStart); }

    std::vector<uint8_t> m_key;

private:
    uint32_t Parse(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count);
    void UpdateStatistics(const FrameInfo& frame);
    void SetProgress(uint64_t pushed, uint64_t total);

    CLogicData m_input;
    std::unique_ptr<IStreamAnalzyer> m_streamParser;
    IIndexCallBack* m_sink = nullptr;
    uint64_t m_fileLength = 0;
    uint64_t m_pushed = 0;
    std::atomic<uint32_t> m_progress{0};
    int64_t m_sliceStart = 0;
    int64_t m_sliceCount = 0;
    int32_t m_frameRate = 0;
    uint64_t m_durationMs = 0;
    std::atomic<bool> m_stop{false};
    bool m_sendsFileInfo = true;
    // The handle frames are read back through; set by the parse thread, used by the caller's.
    std::mutex m_readLock;
    FilePtr m_readFile;
    CFrameBufferList m_readBuffers;
    CIndexList m_index;
    FileInfo m_fileInfo{};
};

}  // namespace StreamParser
}  // namespace Quolex
