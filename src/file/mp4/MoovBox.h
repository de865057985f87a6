// The movie box "moov" (ISO/IEC 14496-12 8.2.1) of an MP4, MOV or 3GP file: the movie header,
// the first video and the first audio track, the file summary, and the order in which the
// frames of the two tracks are produced (by decode time) with the frame table that maps a
// frame number to its track and its number there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "StreamParser.h"
#include "core/FrameInfo.h"
#include "file/mp4/TrackBox.h"

namespace Quolex {
namespace StreamParser {

class CMoovBox {
public:
    // Seconds from 1904-01-01 (the files' epoch) to 1970-01-01.
    static constexpr uint64_t kEpoch1904To1970 = 2082844800;

    struct FrameSlot {
        uint32_t frameType;  // 1 video, 2 audio
        uint32_t number;     // within the track, from 1
    };

    // Parses the whole box (header included). 0, or 9 for a box that does not parse or a
    // fragmented movie. `info` receives the summary; `largestFrame` the largest frame.
    uint32_t Init(const uint8_t* data, size_t size, uint64_t fileLength, FileInfo& info, uint64_t& largestFrame);

    uint32_t TotalFrames() const { return m_totalFrames; }
    uint32_t Produced() const { return m_produced.load(std::memory_order_acquire); }
    CTrackBox* Video() const { return m_video.get(); }
    CTrackBox* Audio() const { return m_audio.get(); }
    CTrackBox* TrackOf(uint32_t frameType) const;

    // Produces the next frame in decode-time order (record and entry, no data). 0; 13 when the
    // frame table cannot be had; 6 when no track has a frame left (nValid is then 6).
    uint32_t NextFrame(FrameInfo& frame, indexInfo& entry);
    // The record and entry of produced frame `number` (0-based), without data. False when it
    // was not produced.
    bool GetFrame(uint32_t number, FrameInfo& frame, indexInfo& entry) const;

    // Year .. second of the frame's time stamp past the movie's creation time, local time.
    void SetWallClock(FrameInfo& frame) const;

    size_t MemoryBytes() const;

private:
    bool ParseMovieHeader(ByteReader mvhd);
    void KeepTrack(std::unique_ptr<CTrackBox> track);

    uint64_t m_creationTime = 0;
    uint32_t m_timeScale = 0;
    uint64_t m_duration = 0;
    uint32_t m_nextTrackId = 0;
    std::unique_ptr<CTrackBox> m_video;
    std::unique_ptr<CTrackBox> m_audio;
    uint32_t m_totalFrames = 0;
    std::unique_ptr<FrameSlot[]> m_frames;
    std::atomic<uint32_t> m_produced{0};
};

}  // namespace StreamParser
}  // namespace Quolex
