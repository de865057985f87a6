// What the program-stream and transport-stream file parsers share. The file is pushed through
// the format's stream parser (one demultiplexer for streams and files); the demultiplexer
// tells, as an IDemuxObserver, where each pack or packet, payload and frame body lies. Every
// frame then gets the list of file byte ranges of the packs or packets that carried its
// payload: its container bytes are re-read from the file through those ranges (at most
// kMaxFrameData bytes), the list is kept under the frame's entry number, and a read-back by
// entry reads the ranges again and demultiplexes them once more for the body.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "file/FileParseBase.h"
#include "stream/assembly/DemuxObserver.h"

namespace Quolex {
namespace StreamParser {

// One byte range of the file that carries part of a frame: from the range start (a pack or
// packet start) over the start of the PES packet (or transport packet) whose payload it
// carries, to the last byte of that payload (inclusive). Absolute 64-bit file offsets, and
// the format flags of the pack or packet (how its PES header is laid out).
struct SP_POSRANGE {
    uint64_t nStart = 0;
    uint64_t nPesStart = 0;
    uint64_t nEnd = 0;
    uint32_t nFlags = 0;
};

class CMpegFileBase : public CFileParseBase, public IDemuxObserver {
public:
    // Container bytes of one frame re-read from the file, at most.
    static constexpr uint32_t kMaxFrameData = 0x500000;

    ~CMpegFileBase() override;

    // 13 when the frame data buffers could not be had at construction.
    uint32_t ParseFile(FilePtr& file, IIndexCallBack* sink) override;
    uint32_t ParseSlice(FilePtr& file, IIndexCallBack* sink, int64_t start, int64_t count) override;
    // Reads the entry's ranges again and demultiplexes them: pFrameData holds the container
    // bytes, pFrameBody the elementary-stream data, both valid until the next read-back.
    // 0; 6 null arguments; 14/17 as the index; 10 the file gives fewer bytes than indexed;
    // 9 the bytes no longer give the body.
    uint32_t GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    // Frames from the demultiplexer: container bytes re-read, indexed with their ranges.
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

    void OnUnit(const uint8_t* unit, uint32_t length, uint64_t offset) override;
    void OnPayload(uint32_t key, const uint8_t* carrier, const uint8_t* payload, uint32_t length,
                   uint64_t esOffset) override;
    void OnFrameStart(uint32_t key, uint64_t esOffset) override;

    // Bytes the position map holds (range lists and per-entry records, allocated capacity).
    uint64_t PositionMapBytes() const;

protected:
    // Takes ownership of the stream parser, as CFileParseBase; joinRanges: ranges that follow
    // one another in the file are stored as one (transport packets carry no PES start of their
    // own that a join would lose).
    CMpegFileBase(IStreamAnalzyer* streamParser, bool joinRanges);

    void OnParseBegin() override;
    // Range start of a payload whose carrier begins at carrierOffset in the unit being walked.
    virtual uint64_t RangeStart(uint64_t carrierOffset) = 0;
    // Format flags of the unit being walked, kept with each range for its read-back.
    virtual uint8_t UnitFlags(const uint8_t* unit, uint32_t length) = 0;
    // Appends to es the payload that the bytes of one stored range carry, as the
    // demultiplexer took it. False when the bytes do not give one.
    virtual bool AppendPayload(const SP_POSRANGE& range, const uint8_t* bytes, uint32_t length,
                               std::vector<uint8_t>& es) const = 0;

    // Ranges stored joined are runs of units of this size (0: not joined), which a read may
    // cut between.
    virtual uint64_t SplitUnit() const { return 0; }

    const uint8_t* Unit() const { return m_unit; }
    uint64_t UnitOffset() const { return m_unitOffset; }

private:
    struct Pending {
        SP_POSRANGE range;
        uint64_t nPayloadAt;  // file offset of the payload's first byte
        uint64_t nEsBegin;
        uint64_t nEsEnd;
    };
    // One entry's place in the range list.
    struct Positions {
        uint64_t nFirst;
        uint32_t nCount;
        uint32_t nSkip;  // body start in the demultiplexed payloads of the ranges
    };

    uint32_t IndexFrame(FrameInfo& frame, ExtKXAVIFrameInfo* ext);
    uint32_t ReadBackFrame(indexInfo& entry, FrameInfo& frame, ExtKXAVIFrameInfo* ext);
    // Reads ranges[0..count) into data (joining ranges that follow one another), up to
    // kMaxFrameData; with es, also demultiplexes them into es (a range that does not fit in
    // data is read into scratch for that). False when the file gives fewer bytes than asked.
    bool ReadRanges(const SP_POSRANGE* ranges, size_t count, std::vector<uint8_t>& data,
                    std::vector<uint8_t>* es, std::vector<uint8_t>& scratch);
    // One range or run read into data, or into scratch when data has no room left (then only
    // for es).
    bool ReadPiece(const SP_POSRANGE& piece, std::vector<uint8_t>& data, std::vector<uint8_t>* es,
                   std::vector<uint8_t>& scratch, bool& overflow);
    void StorePositions(uint64_t number, const std::vector<SP_POSRANGE>& ranges, uint32_t skip);

    const bool m_joinRanges;
    bool m_buffersReady = false;
    const uint8_t* m_unit = nullptr;
    uint32_t m_unitLength = 0;
    uint64_t m_unitOffset = 0;
    uint8_t m_unitFlags = 0;
    // The payloads of one stream not yet in a frame, oldest first: a vector used from a moving
    // head, so that a steady stream allocates nothing.
    struct PendingQueue {
        std::vector<Pending> items;
        size_t head = 0;
        const Pending* begin() const { return items.data() + head; }
        const Pending* end() const { return items.data() + items.size(); }
        bool empty() const { return head == items.size(); }
        const Pending& front() const { return items[head]; }
        void pop_front();
    };
    PendingQueue& Queue(uint32_t key);

    std::map<uint32_t, PendingQueue> m_pending;  // stream key -> its payloads not yet in a frame
    PendingQueue* m_lastQueue = nullptr;
    uint32_t m_lastKey = 0;
    bool m_frameStarted = false;
    uint32_t m_frameKey = 0;
    uint64_t m_frameEs = 0;

    // Parse thread.
    std::vector<SP_POSRANGE> m_frameRanges;
    std::vector<uint8_t> m_frameData;
    std::vector<uint8_t> m_parseScratch;

    // The position map, by entry number (entries are numbered 0, 1, 2, ... as they are added).
    mutable std::mutex m_positionLock;
    std::vector<SP_POSRANGE> m_ranges;
    std::vector<Positions> m_positions;

    // Read-back (caller's thread).
    std::mutex m_readBackLock;
    std::vector<uint8_t> m_readData;
    std::vector<uint8_t> m_readBody;
    std::vector<uint8_t> m_readScratch;
};

}  // namespace StreamParser
}  // namespace Quolex
