/*
 * Reads one trak box into a track: the tkhd matrix gives a rotation, mdhd the time scale and
 * duration, hdlr the track type, and the stbl children become the table objects. Finish then fixes
 * the sample count and allocates one record per sample. NextFrame walks the stsz, stts, stsc and
 * stco tables in step, one frame per sample or, for chunk-framed audio, one per chunk. It writes
 * each sample's record and then publishes the produced count, which bounds what RebuildFrame reads
 * back. Parse must run before the first NextFrame.
 */
#include "file/mp4/TrackBox.h"

#include <cmath>
#include <new>

#include "es/AdtsHeader.h"
#include "file/mp4/MP4SampleEntry.h"
#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kVersion1 = 1;  // 64-bit times in tkhd, mdhd, mvhd
// Bytes from after version and flags to the matrix. Version 0 has 32-bit times and duration;
// version 1 has 64-bit ones, hence 12 more bytes.
constexpr size_t kTkhdMatrixV0 = 36;  // after version and flags
constexpr size_t kTkhdMatrixV1 = 48;
// The matrix entries a, b, c and d are 16.16 fixed point.
constexpr double kFixed16 = 65536.0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kHandlerVideo = MP4::Fourcc("vide");
constexpr uint32_t kHandlerAudio = MP4::Fourcc("soun");
constexpr uint32_t kHandlerHint = MP4::Fourcc("hint");
constexpr uint32_t kDeinterlaceProgressive = 2;
constexpr uint32_t kStcoWidth = 4, kCo64Width = 8;

// nRotationAngle of a rotation in degrees; 0xFF: leave the field as it is.
uint8_t RotationCode(double degrees) {
    // A zero rotation returns 0xFF, which leaves nRotationAngle unchanged. An angle other than 90,
    // 180 or 270 gives 0.
    if (degrees == 0) return 0xFF;
    if (degrees == 90) return 1;
    if (degrees == 180) return 2;
    if (degrees == 270) return 3;
    return 0;
}

}  // namespace

bool CTrackBox::Parse(ByteReader trak, uint64_t fileLength) {
    ByteReader box;
    ByteReader rest = trak;
    if (MP4::FindChild(rest, MP4::Fourcc("tkhd"), box)) ParseHeader(box);
    else SP_LOG_WARN("No tkhd Box! \n");
    // The reader is reset to the whole trak, so the mdia search starts at the first child whether
    // or not tkhd came before it.
    rest = trak;
    if (!MP4::FindChild(rest, MP4::Fourcc("mdia"), box)) {
        SP_LOG_WARN("No mdia Box! \n");
        return false;
    }
    return ParseMedia(box, fileLength);
}

void CTrackBox::ParseHeader(ByteReader tkhd) {
    uint8_t version = 0;
    int32_t m[9] = {};
    if (!tkhd.ReadU8(version) || !tkhd.Skip(3) || !tkhd.Skip(version == kVersion1 ? kTkhdMatrixV1 : kTkhdMatrixV0)) {
        SP_LOG_WARN("Tkhd has no enough data! \n");
        return;
    }
    for (int32_t& value : m) {
        uint32_t raw = 0;
        if (!tkhd.ReadU32BE(raw)) {
            SP_LOG_WARN("Tkhd has no enough data! \n");
            return;
        }
        value = static_cast<int32_t>(raw);
    }
    // Row-major matrix: m[0], m[1] are a, b and m[3], m[4] are c, d. Dividing by the column scales
    // removes scaling before the angle is taken.
    const double a = m[0] / kFixed16, b = m[1] / kFixed16, c = m[3] / kFixed16, d = m[4] / kFixed16;
    const double sx = std::sqrt(a * a + c * c), sy = std::sqrt(b * b + d * d);
    // A matrix with a zero scale gives no angle, and m_rotation keeps its value.
    if (sx == 0 || sy == 0) return;
    // Example: a = 0, b = 1, c = -1, d = 0 gives sx = sy = 1 and atan2(1, 0), which is 90 degrees.
    // A b of -1 gives -90, which becomes 270 below.
    double degrees = std::atan2(b / sy, a / sx) * 180.0 / kPi;
    if (degrees < 0) degrees += 360.0;
    // Rounding to six decimals lets the exact comparisons in RotationCode match.
    m_rotation = std::round(degrees * 1e6) / 1e6;  // 90, not 89.99999999999999
}

bool CTrackBox::ParseMedia(ByteReader mdia, uint64_t fileLength) {
    ByteReader box;
    ByteReader rest = mdia;
    if (!MP4::FindChild(rest, MP4::Fourcc("mdhd"), box)) {
        SP_LOG_WARN("No mdhd Box! \n");
        return false;
    }
    uint8_t version = 0;
    uint32_t creation32 = 0, modification32 = 0, duration32 = 0;
    uint64_t modification = 0;
    bool ok = box.ReadU8(version) && box.Skip(3);
    // Only the times and duration change width with the version; the time scale is 32 bits in
    // both.
    if (version == kVersion1) {
        ok = ok && box.ReadU64BE(m_creationTime) && box.ReadU64BE(modification) && box.ReadU32BE(m_timeScale) &&
             box.ReadU64BE(m_duration);
    } else {
        ok = ok && box.ReadU32BE(creation32) && box.ReadU32BE(modification32) && box.ReadU32BE(m_timeScale) &&
             box.ReadU32BE(duration32);
        m_creationTime = creation32;
        m_duration = duration32;
    }
    // A short mdhd only warns: fields read before the end keep their values and the track is still
    // parsed.
    if (!ok) SP_LOG_WARN("Mdhd has no enough data! \n");

    rest = mdia;
    if (!MP4::FindChild(rest, MP4::Fourcc("hdlr"), box)) {
        SP_LOG_WARN("No hdlr Box! \n");
        return false;
    }
    uint32_t versionFlags = 0, preDefined = 0, handler = 0;
    // The handler type is the third word, after version/flags and pre_defined. An unknown handler
    // leaves m_type as it was.
    if (!box.ReadU32BE(versionFlags) || !box.ReadU32BE(preDefined) || !box.ReadU32BE(handler)) {
        SP_LOG_WARN("Hdlr has no enough data! \n");
    } else if (handler == kHandlerVideo) {
        m_type = kTrackVideo;
    } else if (handler == kHandlerAudio) {
        m_type = kTrackAudio;
    } else if (handler == kHandlerHint) {
        m_type = kTrackHint;
    }

    rest = mdia;
    ByteReader minf, stbl;
    if (!MP4::FindChild(rest, MP4::Fourcc("minf"), minf)) {
        SP_LOG_WARN("No minf Box! \n");
        return false;
    }
    if (!MP4::FindChild(minf, MP4::Fourcc("stbl"), stbl)) {
        SP_LOG_WARN("No stbl Box! \n");
        return false;
    }
    // hdlr is read first because stsd parsing is given m_type.
    ParseSampleTable(stbl);
    Finish(fileLength);
    return true;
}

void CTrackBox::ParseSampleTable(ByteReader stbl) {
    MP4::BoxHeader header;
    ByteReader body;
    bool clamped = false;
    while (MP4::NextChild(stbl, header, body, clamped)) {
        switch (header.type) {
            case MP4::Fourcc("stsd"):
                // A later child of the same type replaces the earlier table. A failed nothrow
                // allocation leaves the pointer null, which NextFrame reports as a lost box.
                m_stsd.reset(new (std::nothrow) CStsdBox);
                if (m_stsd) m_stsd->Parse(body, m_type);
                break;
            case MP4::Fourcc("stts"):
                m_stts.reset(new (std::nothrow) CSttsBox);
                if (m_stts) m_stts->Parse(body, clamped);
                break;
            case MP4::Fourcc("stss"):
                m_stss.reset(new (std::nothrow) CStssBox);
                if (m_stss) m_stss->Parse(body, clamped);
                break;
            case MP4::Fourcc("stsc"):
                m_stsc.reset(new (std::nothrow) CStscBox);
                if (m_stsc) m_stsc->Parse(body, clamped);
                break;
            case MP4::Fourcc("stsz"):
                m_stsz.reset(new (std::nothrow) CStszBox);
                if (m_stsz) m_stsz->Parse(body, clamped);
                break;
            case MP4::Fourcc("stco"):
            case MP4::Fourcc("co64"):
                m_stco.reset(new (std::nothrow) CStcoBox);
                // stco and co64 share one class and differ only in offset width, 4 or 8 bytes.
                if (m_stco) m_stco->Parse(body, clamped, header.type == MP4::Fourcc("stco") ? kStcoWidth : kCo64Width);
                break;
            default:
                break;
        }
    }
}

void CTrackBox::Finish(uint64_t fileLength) {
    uint64_t count = 0;
    const uint64_t sttsCount = m_stts ? m_stts->TotalSamples() : 0;
    const uint64_t stszCount = m_stsz ? m_stsz->SampleCount() : 0;
    // The sample count is the smaller of the stts and stsz counts, so every frame has both a size
    // and a delta.
    count = sttsCount < stszCount ? sttsCount : stszCount;
    // Samples of a constant size cannot outnumber what the file holds of that size.
    if (m_stsz && m_stsz->ConstantSize() != 0 && count > fileLength / m_stsz->ConstantSize())
        count = fileLength / m_stsz->ConstantSize();
    m_chunkFramed = m_type == kTrackAudio && m_stsd && MP4::IsChunkFramedAudio(m_stsd->Code(), m_stsd->EncodeType());
    // Chunk-framed audio delivers one frame per chunk, so the count becomes the chunk count.
    if (m_chunkFramed) count = m_stco ? m_stco->EntryCount() : 0;
    // The cap keeps m_sampleCount + 1, the record array length, from wrapping to 0.
    if (count > UINT32_MAX - 1) count = UINT32_MAX - 1;
    m_sampleCount = static_cast<uint32_t>(count);
    m_largestSample = m_stsz ? m_stsz->LargestSize() : 0;
    if (m_chunkFramed && m_stsc) {
        uint64_t perChunk = m_stsc->MaxSamplesPerChunk();
        if (m_stsz && perChunk > m_stsz->SampleCount()) perChunk = m_stsz->SampleCount();
        // Example: at most 4 samples per chunk and a largest sample of 500 bytes give 2000. The
        // product is saturated to 32 bits.
        const uint64_t largest = perChunk * m_largestSample;
        m_largestSample = static_cast<uint32_t>(largest > UINT32_MAX ? UINT32_MAX : largest);
    }
    // Records are indexed by the 1-based sample number, so slot 0 stays unused. On allocation
    // failure the count becomes 0, and the first NextFrame ends the track.
    m_samples.reset(new (std::nothrow) SampleRecord[m_sampleCount + 1]);
    if (!m_samples) m_sampleCount = 0;
    m_keyFrames = m_stss ? (m_stss->EntryCount() < m_sampleCount ? m_stss->EntryCount() : m_sampleCount) : m_sampleCount;
    // The first sync sample number; stays 0 without an stss.
    m_nextSync = m_stss ? m_stss->Next() : 0;
    m_current = 1;
}

uint64_t CTrackBox::LargestFrame() const {
    // Room for the sample plus the codec info for video, or an ADTS header for other tracks.
    if (m_type == kTrackVideo) return uint64_t{m_largestSample} + (m_stsd ? m_stsd->CodecInfo().size() : 0);
    return uint64_t{m_largestSample} + kAdtsHeaderSize;
}

uint64_t CTrackBox::NextTimeMs() const {
    if (m_timeScale == 0) return 0;
    // Track time is in time-scale units. Example: 180000 at a scale of 90000 gives 2000 ms. A zero
    // scale gives 0.
    return m_trackTime * 1000 / m_timeScale;
}

void CTrackBox::ReleaseTables() {
    if (m_stts) m_stts->Release();
    if (m_stsz) m_stsz->Release();
    if (m_stco) m_stco->Release();
    if (m_stsc) m_stsc->Release();
    if (m_stss) m_stss->Release();
}

size_t CTrackBox::MemoryBytes() const {
    // Counts m_sampleCount + 1 records, as many as Finish allocates.
    size_t bytes = sizeof(SampleRecord) * (size_t{m_sampleCount} + 1);
    if (m_stts) bytes += m_stts->MemoryBytes();
    if (m_stsz) bytes += m_stsz->MemoryBytes();
    if (m_stco) bytes += m_stco->MemoryBytes();
    if (m_stsc) bytes += m_stsc->MemoryBytes();
    if (m_stss) bytes += m_stss->MemoryBytes();
    if (m_stsd) bytes += m_stsd->CodecInfo().capacity();
    return bytes;
}

void CTrackBox::FillStatic(FrameInfo& frame) const {
    frame.nStreamType = STREAM_TYPE_MP4;
    frame.nEncodeType = EncodeType();
    if (m_type == kTrackVideo) {
        frame.nFrameType = FRAME_TYPE_VIDEO;
        // m_stsd is not checked here: NextFrame checks it first, and RebuildFrame only runs for
        // frames NextFrame produced.
        frame.nWidth = static_cast<int32_t>(m_stsd->Width());
        frame.nHeight = static_cast<int32_t>(m_stsd->Height());
        frame.nDeinterlace = kDeinterlaceProgressive;
        const uint8_t code = RotationCode(m_rotation);
        if (code != 0xFF) frame.nRotationAngle = code;
    } else if (m_type == kTrackAudio) {
        frame.nFrameType = FRAME_TYPE_AUDIO;
        frame.nSamplesPerSec = static_cast<int32_t>(m_stsd->SampleRate());
        frame.nBitsPerSample = static_cast<int32_t>(m_stsd->BitsPerSample());
        frame.nChannels = static_cast<int32_t>(m_stsd->Channels());
    }
}

int32_t CTrackBox::RateOver(uint64_t from, uint64_t to, uint64_t samples) {
    const uint64_t duration = m_stts->Duration(from, to);
    if (duration == CSttsBox::kNoDuration || duration == 0) return m_frameRate;
    // Frames per second over the range. Example: a scale of 90000, 30 samples lasting 90000 units
    // give 30. No duration or a zero duration keeps the previous rate.
    return static_cast<int32_t>(uint64_t{m_timeScale} * samples / duration);
}

void CTrackBox::VideoSubTypeAndRate(SampleRecord& record) {
    const uint64_t n = m_current;
    if (EncodeType() == ENC_VIDEO_JPEG) {
        record.subType = SUB_TYPE_JPEG;
        m_frameRate = RateOver(n, n + 1, 1);
    } else if (!m_stss) {
        record.subType = SUB_TYPE_I;
        m_frameRate = RateOver(n, n + 1, 1);
    } else if (n == m_nextSync) {
        record.subType = SUB_TYPE_I;
        // The next sync sample is fetched once this one is reached, so the cursor always stays one
        // sync ahead.
        m_nextSync = m_stss->Next();
        // The average rate over the group of pictures that begins here.
        if (m_nextSync > n) m_frameRate = RateOver(n, m_nextSync, m_nextSync - n);
        else m_frameRate = RateOver(n, n + 1, 1);
    } else {
        record.subType = SUB_TYPE_P;
    }
    // A zero rate is replaced by 25, so no frame is given rate 0.
    if (m_frameRate == 0) m_frameRate = kDefaultFrameRate;
    record.frameRate = m_frameRate;
}

bool CTrackBox::NextFrame(FrameInfo& frame, indexInfo& entry) {
    if (m_ended) return false;
    if (!m_stsd || !m_stts || !m_stsz || !m_stco || !m_stsc) {
        m_ended = true;
        SP_LOG_ERROR("Lost Box %p, %p, %p, %p, %p\n", static_cast<void*>(m_stsd.get()),
                     static_cast<void*>(m_stts.get()), static_cast<void*>(m_stsz.get()),
                     static_cast<void*>(m_stco.get()), static_cast<void*>(m_stsc.get()));
        return false;
    }
    if (m_type != kTrackVideo && m_type != kTrackAudio) return false;
    // The count fixed in Finish ends the walk even when stsz has more sizes.
    const uint32_t size32 = m_current > m_sampleCount ? CStszBox::kExhausted : m_stsz->Next();
    if (size32 == CStszBox::kExhausted) {
        ReleaseTables();
        m_ended = true;
        return false;
    }
    FillStatic(frame);
    SampleRecord& record = m_samples[m_current];
    record = SampleRecord{};
    // The timestamp is taken before this sample's delta is added, so it is the sample's own decode
    // time.
    record.timeStamp = static_cast<uint32_t>(NextTimeMs());
    uint64_t size = size32;
    if (!m_chunkFramed) {
        const uint32_t delta = m_stts->Next();
        if (delta != CSttsBox::kExhausted) m_trackTime += delta;
        // On the first call both counters are 0, so the first chunk is loaded here. A chunk with
        // zero samples is left at once on the next call.
        if (m_takenInChunk >= m_samplesInChunk) {
            m_samplesInChunk = m_stsc->Next();
            m_chunkPosition = m_stco->Next();
            m_takenInChunk = 0;
        }
        record.offset = m_chunkPosition;
        // Samples in a chunk lie back to back, so the next one starts right after this one. An
        // unknown chunk offset stays unknown.
        if (m_chunkPosition != kNoOffset) m_chunkPosition += size;
        ++m_takenInChunk;
    } else {
        // The chunk is one frame: its samples' sizes and deltas added up.
        const uint32_t samples = m_stsc->Next();
        // The size from stsz->Next above is the chunk's first sample; Advance adds the other sizes
        // to `size`. Example: a chunk of 3 samples of 100 bytes gives 300.
        if (samples > 1) m_stsz->Advance(samples - 1, size);
        m_trackTime += m_stts->Advance(samples);
        record.offset = m_stco->Next();
    }
    // A chunk-framed size can exceed 32 bits, so it is saturated.
    record.size = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
    if (m_type == kTrackVideo) VideoSubTypeAndRate(record);

    frame.nFrameSubType = record.subType;
    frame.nFrameRate = record.frameRate;
    frame.nFrameDataLen = record.size;
    frame.nFrameBodyLen = record.size;
    frame.nTimeStamp = record.timeStamp;
    frame.nFrameSeq = static_cast<int32_t>(m_current);
    entry.nFrameStartPos = record.offset;
    entry.nStreamStartPos = record.offset;
    ++m_current;
    // The record is written before this release store, so a reader that loads the count with
    // acquire sees a complete record. m_current - 1 is the sample just produced.
    m_produced.store(m_current - 1, std::memory_order_release);
    return true;
}

bool CTrackBox::RebuildFrame(uint32_t number, FrameInfo& frame, indexInfo& entry) const {
    // Only samples whose records were published can be read, and sample 0 does not exist.
    if (number < 1 || number > Produced()) {
        SP_LOG_WARN("index is invailed [%d] \n", static_cast<int>(number));
        return false;
    }
    if (m_type != kTrackVideo && m_type != kTrackAudio) {
        SP_LOG_WARN("TrackType is invailed [%d] \n", static_cast<int>(m_type));
        return false;
    }
    const SampleRecord& record = m_samples[number];
    FillStatic(frame);
    frame.nFrameSubType = record.subType;
    frame.nFrameRate = record.frameRate;
    frame.nFrameDataLen = record.size;
    frame.nFrameBodyLen = record.size;
    frame.nTimeStamp = record.timeStamp;
    frame.nFrameSeq = static_cast<int32_t>(number);
    entry.nFrameStartPos = record.offset;
    entry.nStreamStartPos = record.offset;
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
