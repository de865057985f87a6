// MP4, MOV and 3GP files (stream type 15). The file is not pushed through a stream parser:
// the "moov" box is found and read, and the frames of its first video and first audio track
// are produced from the sample tables in decode-time order, each read from the file at the
// offset the tables give. Video key frames get the codec's parameter sets in front (unless
// they carry them), H.264/H.265 length prefixes become start codes, AAC frames get an ADTS
// header. Index queries and read-back are computed from the tables; there is no index list.
//
// Fragmented files (movie fragments, "moof"/"mvex") are refused with 9.
//
// Threads: ParseFile runs on the front's thread; GetFrameByIndex, GetOneIndex, GetIndexCount,
// GetAllIndex, GetProcess and Stop may come from the caller's thread meanwhile and see the
// frames produced so far. Frames are read under one lock through the parser's own file handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "es/AdtsHeader.h"
#include "es/ESParser.h"
#include "file/IFileAnalzyer.h"
#include "file/mp4/MoovBox.h"

namespace Quolex {
namespace StreamParser {

class CMP4Reader;

class CMP4File : public IFileAnalzyer {
public:
    static constexpr uint32_t kMaxFrameLength = 0x600000;  // 6 MiB
    static constexpr uint32_t kScanBlock = 1024;
    // The moov box is read whole: tables of some ten million samples at most.
    static constexpr uint64_t kMaxMoovSize = 0x10000000;  // 256 MiB
    static constexpr uint32_t kParameterSetProbe = 256;   // bytes of a key frame searched for an SPS
    static constexpr uint32_t kReadBackFailed = 0xFFFFFFFF;

    CMP4File();
    ~CMP4File() override;
    CMP4File(const CMP4File&) = delete;
    CMP4File& operator=(const CMP4File&) = delete;

    // 0; 11 the file is not open; 13 memory; 9 no moov, a moov that does not parse, no frames
    // or a summary out of range, a fragmented file.
    uint32_t ParseFile(FilePtr& file, IIndexCallBack* sink) override;
    // MP4 files are parsed whole: nothing is done, 0.
    uint32_t ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) override;
    uint32_t GetProcess(uint32_t* percent) override;
    // Frame number = the entry's number; 0, or all ones when it cannot be read. The extended
    // record is not touched.
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t Stop() override;
    // 0, or 14 when the frame cannot be read back.
    uint32_t GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t GetIndexCount(uint32_t mask, uint32_t* count) override;
    uint32_t GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                         uint32_t* count) override;

    // Bytes held for the index: sample tables, per-sample records and the frame table.
    size_t IndexMemoryBytes() const { return m_moov.MemoryBytes(); }
    uint32_t TotalFrames() const { return m_moov.TotalFrames(); }

private:
    // Leaves the reader at the start of the moov box: 0, or 9.
    uint32_t FindMoov(CMP4Reader& reader);
    uint32_t ParseMoov(CMP4Reader& reader);
    uint32_t FrameLoop();
    // What goes in front of a frame's bytes; its length in *prefix (0: nothing).
    const uint8_t* Prefix(const FrameInfo& frame, uint64_t offset, uint32_t& prefixLength);
    bool CarriesParameterSets(const CStsdBox& stsd, uint64_t offset, uint32_t length);
    // Reads the frame's bytes (with the prefix) into `buffer` and fills its pointers; a frame
    // that cannot be read keeps its validity code and comes without bytes.
    bool BuildFrame(FrameInfo& frame, const indexInfo& entry, bool needData, std::vector<uint8_t>& buffer);
    bool ReadAt(uint64_t offset, uint8_t* out, uint32_t length);
    void MarkBeyondFile(FrameInfo& frame, const indexInfo& entry) const;
    void FillFromBitstream(FrameInfo& frame);

    std::atomic<bool> m_stop{false};
    bool m_deliverData = true;
    uint64_t m_fileLength = 0;
    IIndexCallBack* m_sink = nullptr;
    CMoovBox m_moov;
    std::mutex m_mutex;  // frame building: the own file handle and the buffers
    FilePtr m_file;
    static constexpr uint64_t kUnknownPosition = UINT64_MAX;
    uint64_t m_filePosition = kUnknownPosition;  // where m_file stands
    uint8_t m_adts[kAdtsHeaderSize] = {};
    std::vector<uint8_t> m_frameBuffer;
    std::vector<uint8_t> m_readBackBuffer;
    std::vector<uint8_t> m_probe;
    std::unique_ptr<CESParser> m_esParser;
    std::atomic<uint32_t> m_progress{0};
};

}  // namespace StreamParser
}  // namespace Quolex
