/*
 * Parses a fully read moov box into the movie header and the first video and first audio track,
 * fills the file summary, and then produces frames by merging the two tracks in time order. Each
 * produced frame is recorded as a slot holding its frame type and per-track number, so a later
 * lookup by overall number rebuilds the frame from its track. Init must precede NextFrame.
 * GetFrame sees only frames whose count has been published.
 */
#include "file/mp4/MoovBox.h"

#include <ctime>
#include <new>

#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {
constexpr uint8_t kVersion1 = 1;
constexpr int kTmYearBase = 1900;
}  // namespace

// Version 1 headers carry 64-bit creation, modification and duration fields; other versions carry
// 32-bit ones, which are widened here. The modification time is read only to step past it.
bool CMoovBox::ParseMovieHeader(ByteReader mvhd) {
    uint8_t version = 0;
    uint32_t creation32 = 0, modification32 = 0, duration32 = 0;
    uint64_t modification = 0;
    bool ok = mvhd.ReadU8(version) && mvhd.Skip(3);
    if (version == kVersion1) {
        ok = ok && mvhd.ReadU64BE(m_creationTime) && mvhd.ReadU64BE(modification) && mvhd.ReadU32BE(m_timeScale) &&
             mvhd.ReadU64BE(m_duration);
    } else {
        ok = ok && mvhd.ReadU32BE(creation32) && mvhd.ReadU32BE(modification32) && mvhd.ReadU32BE(m_timeScale) &&
             mvhd.ReadU32BE(duration32);
        m_creationTime = creation32;
        m_duration = duration32;
    }
    // rate, volume, reserved, matrix, pre-defined: 76 bytes, then the next track id.
    constexpr size_t kBeforeNextTrackId = 76;
    ok = ok && mvhd.Skip(kBeforeNextTrackId) && mvhd.ReadU32BE(m_nextTrackId);
    if (!ok) SP_LOG_WARN("Mvhd has no enough data! \n");
    return ok;
}

// A track of any other type, or a second video or audio track, is logged and dropped. The first
// track of each kind in moov order is kept.
void CMoovBox::KeepTrack(std::unique_ptr<CTrackBox> track) {
    std::unique_ptr<CTrackBox>* slot = nullptr;
    if (track->Type() == kTrackVideo) slot = &m_video;
    else if (track->Type() == kTrackAudio) slot = &m_audio;
    if (slot == nullptr || *slot) {
        SP_LOG_ERROR("trackType %d repeated!", static_cast<int>(track->Type()));
        return;
    }
    *slot = std::move(track);
}

uint32_t CMoovBox::Init(const uint8_t* data, size_t size, uint64_t fileLength, FileInfo& info,
                        uint64_t& largestFrame) {
    ByteReader whole(data, size);
    MP4::BoxHeader header;
    if (size < MP4::kBoxHeaderSize || !MP4::ReadBoxHeader(whole, header)) {
        SP_LOG_WARN("Moov has no enough data! \n");
        return ERR_BAD_FORMAT;
    }
    if (header.type != MP4::Fourcc("moov")) {
        SP_LOG_WARN("moov box has a error tag! %x\n", header.type);
        return ERR_BAD_FORMAT;
    }
    // ReadBoxHeader has moved past the header, so this copy spans the box content. Each search
    // below restarts from a fresh copy because FindChild advances the reader it is given.
    ByteReader moov = whole;  // the rest of the bytes read: the box's content
    ByteReader box;
    ByteReader rest = moov;
    if (MP4::FindChild(rest, MP4::Fourcc("mvex"), box)) {
        SP_LOG_WARN("moov box of a fragmented file (mvex): its samples lie in movie fragments\n");
        return ERR_BAD_FORMAT;
    }
    rest = moov;
    if (!MP4::FindChild(rest, MP4::Fourcc("mvhd"), box)) {
        SP_LOG_WARN("No mvhd Box! \n");
        return ERR_BAD_FORMAT;
    }
    if (!ParseMovieHeader(box)) return ERR_BAD_FORMAT;

    rest = moov;
    bool anyTrack = false;
    // A track that fails to parse is skipped but still sets anyTrack. A moov whose tracks all fail
    // therefore passes this check with zero counts.
    while (MP4::FindChild(rest, MP4::Fourcc("trak"), box)) {
        anyTrack = true;
        std::unique_ptr<CTrackBox> track(new (std::nothrow) CTrackBox);
        if (!track) return ERR_NO_MEMORY;
        if (!track->Parse(box, fileLength)) {
            SP_LOG_ERROR("TrackData maybe wrong!trackType:%d", static_cast<int>(track->Type()));
            continue;
        }
        KeepTrack(std::move(track));
    }
    if (!anyTrack) {
        SP_LOG_WARN("No track Box! \n");
        return ERR_BAD_FORMAT;
    }

    info = FileInfo{};
    info.nCreateTime = static_cast<uint32_t>(m_creationTime);
    // For example, a duration of 90000 at time scale 1000 gives 90 seconds. A zero time scale
    // gives 0 instead of dividing by zero.
    info.nFileDuration = m_timeScale == 0 ? 0 : static_cast<uint32_t>(m_duration / m_timeScale);
    info.nVideoCount = m_video ? m_video->SampleCount() : 0;
    info.nAudioCount = m_audio ? m_audio->SampleCount() : 0;
    const uint64_t total = uint64_t{info.nVideoCount} + info.nAudioCount;
    if (total > UINT32_MAX) return ERR_BAD_FORMAT;
    info.nFrameCount = static_cast<uint32_t>(total);
    largestFrame = 0;
    if (m_video) largestFrame = m_video->LargestFrame();
    if (m_audio && m_audio->LargestFrame() > largestFrame) largestFrame = m_audio->LargestFrame();
    // The summary clamps the largest frame to UINT32_MAX, while largestFrame keeps the full 64-bit
    // value.
    info.nMaxFrameSize = static_cast<uint32_t>(largestFrame > UINT32_MAX ? UINT32_MAX : largestFrame);
    info.nFileLength = static_cast<uint32_t>(fileLength);
    if (m_video) info.nKeyFrameCount = m_video->KeyFrameCount();
    m_totalFrames = info.nFrameCount;
    return ERR_SUCCESS;
}

CTrackBox* CMoovBox::TrackOf(uint32_t frameType) const {
    if (frameType == FRAME_TYPE_VIDEO) return m_video.get();
    if (frameType == FRAME_TYPE_AUDIO) return m_audio.get();
    return nullptr;
}

uint32_t CMoovBox::NextFrame(FrameInfo& frame, indexInfo& entry) {
    if (!m_frames) {
        // Allocated on the first call, with one slot per summary frame and at least one slot when
        // the total is zero.
        m_frames.reset(new (std::nothrow) FrameSlot[m_totalFrames == 0 ? 1 : m_totalFrames]);
        if (!m_frames) return ERR_NO_MEMORY;
    }
    const uint32_t produced = Produced();
    if (produced >= m_totalFrames) {
        frame.nValid = kValidNoFrame;
        return ERR_NULL_PARAM;
    }
    CTrackBox* first = m_video.get();
    CTrackBox* second = m_audio.get();
    // Takes the track whose next sample is earlier. On equal times, video goes first, because only
    // a strictly later video time swaps. Without video, audio comes first; if the first track has
    // no frame left, the other one is tried.
    if (first && second && first->NextTimeMs() > second->NextTimeMs()) std::swap(first, second);
    if (!first) std::swap(first, second);
    CTrackBox* track = nullptr;
    if (first && first->NextFrame(frame, entry)) track = first;
    else if (second && second->NextFrame(frame, entry)) track = second;
    if (!track) {
        frame.nValid = kValidNoFrame;
        return ERR_NULL_PARAM;
    }
    // The slot is written before the count is stored with release order, so a reader that sees the
    // new count also sees this slot.
    m_frames[produced] = FrameSlot{frame.nFrameType, static_cast<uint32_t>(frame.nFrameSeq)};
    SetWallClock(frame);
    m_produced.store(produced + 1, std::memory_order_release);
    return ERR_SUCCESS;
}

bool CMoovBox::GetFrame(uint32_t number, FrameInfo& frame, indexInfo& entry) const {
    if (number >= Produced()) {
        SP_LOG_WARN("Index Invailed %d \n", static_cast<int>(number));
        return false;
    }
    const FrameSlot slot = m_frames[number];
    const CTrackBox* track = TrackOf(slot.frameType);
    if (!track) {
        SP_LOG_WARN("FrameType Invailed %d \n", static_cast<int>(slot.frameType));
        return false;
    }
    // The per-track number lets the track recompute the frame from its tables; the overall number
    // is then written into the entry.
    if (!track->RebuildFrame(slot.number, frame, entry)) return false;
    SetWallClock(frame);
    entry.nIndexNumber = number;
    return true;
}

void CMoovBox::SetWallClock(FrameInfo& frame) const {
    // Creation times at or above the offset are moved to the 1970 epoch; a smaller value is used
    // as it stands. The frame's millisecond timestamp adds whole seconds.
    uint64_t base = m_creationTime;
    if (base >= kEpoch1904To1970) base -= kEpoch1904To1970;
    const std::time_t seconds = static_cast<std::time_t>(frame.nTimeStamp / 1000 + base);
    std::tm local{};
    // On failure, the frame keeps the time fields it already had.
    if (localtime_r(&seconds, &local) == nullptr) return;
    frame.struTime.nYear = local.tm_year + kTmYearBase;
    frame.struTime.nMonth = local.tm_mon + 1;
    frame.struTime.nDay = local.tm_mday;
    frame.struTime.nHour = local.tm_hour;
    frame.struTime.nMinute = local.tm_min;
    frame.struTime.nSecond = local.tm_sec;
    frame.struTime.nMillisecond = 0;
}

size_t CMoovBox::MemoryBytes() const {
    // The slot array counts only once it has been allocated, that is, after the first NextFrame.
    size_t bytes = m_frames ? sizeof(FrameSlot) * m_totalFrames : 0;
    if (m_video) bytes += m_video->MemoryBytes();
    if (m_audio) bytes += m_audio->MemoryBytes();
    return bytes;
}

}  // namespace StreamParser
}  // namespace Quolex
