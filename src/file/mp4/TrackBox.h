// One track of an MP4 file ("trak", ISO/IEC 14496-12 8.3.1): its media header, handler and
// sample tables, and the walk over them that produces the track's frames one by one in decode
// order. Every produced frame leaves a per-sample record behind, from which the frame is
// rebuilt when it is read back by number.
//
// Threads: frames are produced on the parse thread; RebuildFrame may run on another thread at
// the same time and sees only samples already produced (the produced count is published after
// the record is written; the record array never moves).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "StreamParser.h"
#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "file/mp4/StcoBox.h"
#include "file/mp4/StscBox.h"
#include "file/mp4/StsdBox.h"
#include "file/mp4/StssBox.h"
#include "file/mp4/StszBox.h"
#include "file/mp4/SttsBox.h"

namespace Quolex {
namespace StreamParser {

class CTrackBox {
public:
    static constexpr uint64_t kNoOffset = UINT64_MAX;
    static constexpr int32_t kDefaultFrameRate = 25;

    // What is kept of each produced sample.
    struct SampleRecord {
        uint64_t offset;
        uint32_t size;
        uint32_t timeStamp;  // ms
        int32_t frameRate;
        uint32_t subType;
    };

    // Parses the body of a "trak" box (after its header). `fileLength` bounds the sample count
    // of constant-size tables. False when the track has no usable media box.
    bool Parse(ByteReader trak, uint64_t fileLength);

    int32_t Type() const { return m_type; }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint32_t TimeScale() const { return m_timeScale; }
    uint32_t EncodeType() const { return m_stsd ? m_stsd->EncodeType() : 0; }
    double Rotation() const { return m_rotation; }
    const CStsdBox* Stsd() const { return m_stsd.get(); }
    // The largest frame the track can deliver: its largest sample and what is put in front.
    uint64_t LargestFrame() const;
    // Key frames among the samples: the sync samples, or every sample without a sync table.
    uint32_t KeyFrameCount() const { return m_keyFrames; }
    // The decode time of the next frame in ms.
    uint64_t NextTimeMs() const;
    // Samples produced so far (safe from any thread).
    uint32_t Produced() const { return m_produced.load(std::memory_order_acquire); }

    // Produces the next frame: the frame record (without data) and both entry offsets. False
    // when the track has no frame left (the sample tables are then released) or lacks a table.
    bool NextFrame(FrameInfo& frame, indexInfo& entry);
    // Fills the record of produced sample `number` (1-based) again. False when it was not
    // produced.
    bool RebuildFrame(uint32_t number, FrameInfo& frame, indexInfo& entry) const;

    // Bytes held by the tables and the per-sample records.
    size_t MemoryBytes() const;

private:
    bool ParseMedia(ByteReader mdia, uint64_t fileLength);
    void ParseHeader(ByteReader tkhd);
    void ParseSampleTable(ByteReader stbl);
    void Finish(uint64_t fileLength);
    void ReleaseTables();
    void FillStatic(FrameInfo& frame) const;
    // Sub-type and rate of the current sample (video).
    void VideoSubTypeAndRate(SampleRecord& record);
    int32_t RateOver(uint64_t from, uint64_t to, uint64_t samples);

    int32_t m_type = kTrackUnknown;
    uint32_t m_timeScale = 0;
    uint64_t m_creationTime = 0;
    uint64_t m_duration = 0;
    double m_rotation = 0;
    bool m_chunkFramed = false;

    std::unique_ptr<CStsdBox> m_stsd;
    std::unique_ptr<CSttsBox> m_stts;
    std::unique_ptr<CStszBox> m_stsz;
    std::unique_ptr<CStcoBox> m_stco;
    std::unique_ptr<CStscBox> m_stsc;
    std::unique_ptr<CStssBox> m_stss;

    uint32_t m_sampleCount = 0;
    uint32_t m_largestSample = 0;
    uint32_t m_keyFrames = 0;
    std::unique_ptr<SampleRecord[]> m_samples;  // index 0 = sample 1
    std::atomic<uint32_t> m_produced{0};

    // The walk.
    uint32_t m_current = 1;  // the next sample number
    uint64_t m_trackTime = 0;
    uint64_t m_chunkPosition = kNoOffset;
    uint32_t m_takenInChunk = 0;
    uint32_t m_samplesInChunk = 0;
    uint32_t m_nextSync = 0;
    int32_t m_frameRate = 0;
    bool m_ended = false;  // no frame left, or a table missing (said once)
};

}  // namespace StreamParser
}  // namespace Quolex
