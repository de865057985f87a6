/*
 * Cuts an MPEG program stream into packs and walks each pack's units: the stream map, audio and
 * video PES packets and private stream 1. ParseData runs the scanning base, whose ParseHeader
 * finds where each pack ends; OutputFrame sends the pack back to OnFrame, and WalkPack dispatches
 * its units. Video payloads go to m_assembler, which reports assembled pictures to this object's
 * OnFrame; they are then given the bytes of their packs (TakeFrameSpan) and sent on by
 * DeliverVideo. Pack positions (m_spanFirst, m_spanLast, m_resume, m_scanStart) are offsets into
 * the current CLogicData, and RetainPendingPacks rebases them after each call, so it must follow
 * every parse.
 */
#include "stream/ps/PSStream.h"

#include <cstring>

#include "core/ByteReader.h"
#include "es/StartCodeScan.h"
#include "rodir/Log.h"
#include "stream/assembly/VideoCodecProbe.h"

namespace Quolex {
namespace StreamParser {

namespace {

// A pack that grows past this size without the next pack header is cut at the last unit
// boundary scanned, so that a stream of one endless pack cannot hold unbounded data.
constexpr int32_t kMaxPackSize = 0x500000;
constexpr uint32_t kStartCodeLen = 4;
constexpr uint32_t kUnitPrefixLen = 6;  // start code + 16-bit length
// pack_header (ISO/IEC 13818-1 Table 2-33): pack_stuffing_length is the low three bits of
// byte 13.
constexpr uint32_t kPackStuffingOffset = 13;
constexpr uint8_t kPackStuffingMask = 7;
// An MPEG-1 pack header (ISO/IEC 11172-1 2.4.3.2) is 12 bytes, '0010' opening the byte after
// the start code; an MPEG-2 one has '01' there.
constexpr uint32_t kMpeg1PackHeaderLen = 12;
constexpr uint8_t kMpeg1PackMask = 0xF0, kMpeg1PackMarker = 0x20;
// FindUnit builds a full code from this prefix and the id byte, e.g. id 0xE0 gives 0x000001E0.
constexpr uint32_t kStartCodePrefix = 0x00000100;
constexpr uint32_t kIdMask = 0xFF;
// The lowest code of a unit that ends or continues a pack: pack header, system header, PES.
constexpr uint8_t kFirstUnitId = CPSStream::kPackStart & kIdMask;
constexpr uint8_t kMapId = CPSStream::kProgramStreamMap & kIdMask;
constexpr uint8_t kPrivateStream1Id = CPSStream::kPrivateStream1 & kIdMask;
constexpr uint8_t kAudioIdFirst = 0xC0, kAudioIdLast = 0xDF;
constexpr uint8_t kVideoIdFirst = 0xE0, kVideoIdLast = 0xEF;
// PTS counts a 90 kHz clock: a PTS of 180000 is 2000 ms once divided by kPtsPerMs.
constexpr uint32_t kPtsPerSecond = 90000;
constexpr uint32_t kPtsPerMs = 90;
constexpr int32_t kDefaultFrameRate = 25;
constexpr uint32_t kMsPerSecond = 1000;

// Frames per second for stepping a time stamp: the rate the codec states (MPEG-2 keeps its
// NTSC rates as 30000 and the like in the record, which would give a step of 0 ms), else the
// record's rate, else the default.
int32_t StepRate(const FrameInfo& frame, int32_t stated) {
    // A stated rate of 0 or less means the codec gave none, so the record's rate is tried next.
    if (stated >= 1) return stated;
    return frame.nFrameRate >= 1 ? frame.nFrameRate : kDefaultFrameRate;
}

// Length of the pack header that opens pack (stuffing included) and whether it is an MPEG-1
// one; false while the bytes that tell have not arrived.
bool ReadPackHeaderLength(ByteReader pack, uint32_t& length, bool& mpeg1) {
    // The reader is taken by value, so its peeks never move a caller's position.
    uint8_t marker = 0;
    if (!pack.PeekU8(kStartCodeLen, marker)) return false;
    mpeg1 = (marker & kMpeg1PackMask) == kMpeg1PackMarker;
    if (mpeg1) {
        length = kMpeg1PackHeaderLen;
        return true;
    }
    uint8_t stuffing = 0;
    if (!pack.PeekU8(kPackStuffingOffset, stuffing)) return false;
    // E.g. a stuffing byte whose low three bits are 5 gives kPackHeaderLen + 5.
    length = CPSStream::kPackHeaderLen + (stuffing & kPackStuffingMask);
    return true;
}

// 0x1BA, 0x1BB or a PES stream_id (0x1BC..0x1FF).
bool IsValidId(uint32_t code) { return (code >> 8) == 1 && (code & kIdMask) >= kFirstUnitId; }

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t DaysInMonth(int64_t month, int64_t year) {
    switch (month) {
        case 2: return IsLeapYear(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;  // also for month values no descriptor should hold
    }
}

// Keeps AdvanceTime's 64-bit results inside the 32-bit fields of SPTime.
int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// With the assembler's sink set to this object, assembled pictures come back through OnFrame;
// DeliverVideo reads CutsInside() for its per-picture time stamps.
CPSStream::CPSStream() {
    ClearFrame(m_lastIFrame);
    m_assembler.SetSink(this);
    m_assembler.SetCutInsidePayloads(true);
}

CPSStream::~CPSStream() = default;

// The base looks only for windows opening with two zero bytes; MatchStartCode narrows that to a
// pack start.
CStreamParseBase::LeadBytes CPSStream::StartCodeLeadBytes() const { return LeadPair(0x00, 0x00); }

// Only a pack start opens a frame; other units are found inside the pack by ParseHeader.
bool CPSStream::MatchStartCode(uint32_t window) {
    if (window != kPackStart) return false;
    m_matchedStartCode = window;
    return true;
}

bool CPSStream::SetParam(const char* key, uint32_t value) {
    if (key == nullptr) return false;
    // Any nonzero value turns the named switch on; a null key is refused.
    const bool on = value != 0;
    if (std::strcmp(key, "drop_frames_before_i") == 0) {
        m_dropBeforeI = on;
        return true;
    }
    if (std::strcmp(key, "auto_detect_video_encode_type") == 0) {
        m_autoDetectVideoEncodeType = on;
        return true;
    }
    if (std::strcmp(key, "drop_frames_before_ps_map") == 0) m_dropBeforePsMap = on;
    return false;
}

// m_flushing is set only by FlushBuffer, around its own parse.
void CPSStream::OnParseBegin() {
    // The end of input keeps the bodies of the last call's frames: the caller may not have
    // taken them yet.
    if (!m_flushing) m_bodies.Reset();
}

// ---- Cutting packs ----

int32_t CPSStream::FindUnit(const CLogicData& data, int32_t from, uint32_t& code) {
    // Returns the position of the first prefix at or after from whose id is at least kFirstUnitId;
    // ids below that, such as codes inside elementary payloads, are passed over.
    const int32_t size = data.GetSize();
    for (int32_t at = data.FindStartCodePrefix(from, size); at >= 0; at = data.FindStartCodePrefix(at + 1, size)) {
        // A prefix whose code byte has not arrived: no later one has either.
        if (size - at < static_cast<int32_t>(kStartCodeLen)) return -1;
        const uint8_t id = data.GetByte(at + 3);
        if (id >= kFirstUnitId) {
            code = kStartCodePrefix | id;
            return at;
        }
    }
    return -1;
}

// The four bytes at pos are read through Peek with a local scratch buffer; available reports
// whether they had arrived, so callers log only a real mismatch and not a cut.
bool CPSStream::IsValidIdAt(const CLogicData& data, int32_t pos, bool& available) {
    uint8_t scratch[kStartCodeLen];
    ByteReader unit(data.Peek(pos, kStartCodeLen, scratch), kStartCodeLen);
    uint32_t code = 0;
    available = unit.ReadU32BE(code);
    return available && IsValidId(code);
}

// Sets pos just past the pack header at pack, or returns false to wait for more bytes.
bool CPSStream::TrySkipPSHeader(const CLogicData& data, int32_t pack, int32_t& pos) {
    uint8_t scratch[kPackHeaderLen];
    const int32_t arrived = data.GetSize() - pack;
    // The peek is clamped to what has arrived: with 5 bytes the MPEG-1 marker can be read, but an
    // MPEG-2 header's stuffing byte cannot, so the call returns false.
    const uint32_t peek = arrived < static_cast<int32_t>(kPackHeaderLen) ? (arrived > 0 ? arrived : 0) : kPackHeaderLen;
    uint32_t headerLength = 0;
    bool mpeg1 = false;
    if (!ReadPackHeaderLength(ByteReader(data.Peek(pack, peek, scratch), peek), headerLength, mpeg1)) return false;
    // Summed in 64 bits so that a pack near the top of the int32 range cannot overflow.
    const int64_t end = int64_t{pack} + headerLength;
    if (end > data.GetSize()) return false;
    bool available = false;
    // A mismatch is only logged; the header is still skipped.
    if (!IsValidIdAt(data, static_cast<int32_t>(end), available) && available)
        SP_LOG_ERROR("After PS Header is not a Valid ID, MAYBE some wrong in data.\n");
    pos = static_cast<int32_t>(end);
    return true;
}

// Moves pos past one unit by its 16-bit length. In PES mode the four bytes after the unit must
// also have arrived, so that the next id can be checked before the length is trusted.
bool CPSStream::TrySkipPESOrSystemHeader(const CLogicData& data, int32_t& pos, bool pesMode) {
    uint8_t scratch[kUnitPrefixLen];
    ByteReader prefix(data.Peek(pos, kUnitPrefixLen, scratch), kUnitPrefixLen);
    uint16_t unitLength = 0;
    if (!prefix.Skip(kStartCodeLen) || !prefix.ReadU16BE(unitLength)) return false;
    // E.g. a unit at pos 20 with length 100 ends at 126 (6-byte prefix plus 100).
    const int64_t end = int64_t{pos} + kUnitPrefixLen + unitLength;
    const int32_t size = data.GetSize();
    if (end > size) return false;
    if (pesMode && end + kStartCodeLen > size) return false;
    bool available = false;
    if (!IsValidIdAt(data, static_cast<int32_t>(end), available) && available) {
        SP_LOG_ERROR("After PES(or System header) is not a Valid ID, MAYBE some wrong in data.\n");
        // Resynchronise inside the damaged packet rather than trust its length.
        if (pesMode) {
            pos += kUnitPrefixLen;
            return true;
        }
    }
    pos = static_cast<int32_t>(end);
    return true;
}

// Finds where the pack at framePos ends: the next pack start, or the point where the pack passes
// kMaxPackSize. When it returns false to wait for data, m_resume records how far in the pack the
// walk got, so that the next attempt does not rescan the units already skipped.
bool CPSStream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& /*ext*/) {
    const int32_t size = data.GetSize();
    int32_t pos = 0;
    // A resume point beyond the data now present is stale and is dropped.
    if (m_resume == 0 || int64_t{framePos} + m_resume > size) {
        m_resume = 0;
        if (!TrySkipPSHeader(data, framePos, pos)) return false;
    } else {
        pos = framePos + static_cast<int32_t>(m_resume);
    }
    int32_t packEnd = -1;
    for (;;) {
        if (pos - framePos > kMaxPackSize) {
            packEnd = pos;
            break;
        }
        uint32_t code = 0;
        const int32_t unit = FindUnit(data, pos, code);
        if (unit < 0) {
            // Resume three bytes before the end, so that a start code cut by the block end is
            // found whole next time; e.g. size 1000 and pos 900 give a resume point at 997.
            const int32_t scanned = size - 3 > pos ? size - 3 : pos;
            m_resume = static_cast<uint32_t>(scanned - framePos);
            return false;
        }
        if (code == kPackStart) {
            packEnd = unit;
            break;
        }
        int32_t next = unit;
        // The system header and the map are skipped without waiting for the bytes after them.
        const bool header = code == kSystemHeader || code == kProgramStreamMap;
        if (!TrySkipPESOrSystemHeader(data, next, !header)) {
            // Resuming at the unit itself makes the next attempt read its length again once it has
            // arrived.
            m_resume = static_cast<uint32_t>(unit - framePos);
            return false;
        }
        pos = next;
    }
    const int32_t length = packEnd - framePos;
    uint8_t* pack = data.GetPointer(framePos, length);
    if (pack == nullptr) return false;
    m_resume = 0;
    frame.pFrameData = pack;
    frame.pFrameBody = pack;
    frame.nFrameDataLen = static_cast<uint32_t>(length);
    frame.nFrameBodyLen = static_cast<uint32_t>(length);
    frame.nStreamType = STREAM_TYPE_PS;
    // m_packOffset is the pack's offset in the whole input, for the observer; the span marks the
    // bytes of every pack since the last delivered frame, for TakeFrameSpan.
    m_packOffset = data.BaseOffset() + static_cast<uint64_t>(framePos);
    if (m_spanFirst < 0) m_spanFirst = framePos;
    m_spanLast = packEnd - 1;
    return true;
}

// Packs are not handed to the sink: they are walked through OnFrame.
void CPSStream::OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) { OnFrame(&frame, &ext); }

// Pending packs are retained only after a successful parse; an error is returned as it is.
uint32_t CPSStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    const uint32_t result = ParsePacks(data, sink);
    return result == ERR_SUCCESS ? RetainPendingPacks(data) : result;
}

uint32_t CPSStream::ParsePacks(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    // Kept for TakeFrameSpan, which runs inside callbacks of the parse that follows.
    m_data = &data;
    // m_expectedKept is what RetainPendingPacks asked to keep; any other kept size means the input
    // was replaced.
    if (static_cast<uint32_t>(data.KeptSize()) != m_expectedKept) {
        // The input was reset between calls: nothing kept refers to it any more.
        m_spanFirst = m_spanLast = -1;
        m_scanStart = 0;
        m_resume = 0;
    }
    return CStreamParseBase::ParseData(data, sink);
}

// Extends the kept region back to the first pack of the pending frame when that span is no larger
// than kMaxPendingSpan, then rebases every stored position onto the next call's data.
uint32_t CPSStream::RetainPendingPacks(CLogicData& data) {
    // The base keeps from the incomplete pack (or the last bytes scanned). The packs of the
    // pending frame before it are kept too, and the next call resumes scanning where this
    // one stopped.
    const int32_t keepPos = data.GetSize() - static_cast<int32_t>(data.NextKeptSize());
    int32_t from = keepPos;
    uint32_t result = ERR_SUCCESS;
    // If KeepFrom fails, the base's own keep position stands and the span is dropped below.
    if (m_spanFirst >= 0 && m_spanFirst < keepPos && keepPos - m_spanFirst <= kMaxPendingSpan) {
        result = data.KeepFrom(m_spanFirst);
        if (result == ERR_SUCCESS) from = m_spanFirst;
    }
    // E.g. with a span starting at 800 and kept from 800, it becomes 0; kept from 900 instead, it
    // would be negative and is dropped.
    if (m_spanFirst >= 0) {
        m_spanFirst -= from;
        m_spanLast -= from;
        if (m_spanFirst < 0) m_spanFirst = m_spanLast = -1;
    }
    m_scanStart = keepPos - from;
    m_expectedKept = data.NextKeptSize();
    return result;
}

// Appends m_flushCode so that the last pack has an end; the parse keeps the bodies of the previous
// call, since m_flushing stops OnParseBegin from resetting them.
uint32_t CPSStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    // A pack header after the kept data ends the last pack.
    uint32_t result = data.SetData(m_flushCode, sizeof(m_flushCode));
    if (result != ERR_SUCCESS) return result;
    m_flushing = true;
    result = ParsePacks(data, sink);
    m_flushing = false;
    m_prevPts = m_curPts;
    // The assembler is flushed only for encode types it assembles itself.
    if (m_videoEncodeType <= CESFrameAssembler::kMaxParsedEncodeType) m_assembler.Flush();
    const uint32_t retained = RetainPendingPacks(data);
    return result == ERR_SUCCESS ? retained : result;
}

// ---- Walking a pack ----

uint32_t CPSStream::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* /*ext*/) {
    // Receives both the packs cut by ParseHeader (stream type PS) and the pictures assembled by
    // m_assembler.
    if (frame == nullptr) return ERR_NULL_PARAM;
    if (frame->nStreamType == STREAM_TYPE_PS) {
        if (frame->pFrameData == nullptr) return ERR_SUCCESS;
        if (m_observer != nullptr) m_observer->OnUnit(frame->pFrameData, frame->nFrameDataLen, m_packOffset);
        WalkPack(frame->pFrameData, frame->nFrameDataLen);
        return ERR_SUCCESS;
    }
    TakeFrameSpan(*frame);
    DeliverVideo(*frame);
    return ERR_SUCCESS;
}

// Returns the bytes the unit takes: e.g. a packet length of 16 gives 22, start code and length
// field included.
uint32_t CPSStream::SkipPES(const uint8_t* data, uint32_t length) {
    // A packet whose length runs past the pack: only its start code is passed over.
    ByteReader unit(data, length);
    uint16_t packetLength = 0;
    ByteReader packet;
    if (!unit.Skip(kStartCodeLen) || !unit.ReadU16BE(packetLength) || !unit.SubReader(packetLength, packet))
        return kStartCodeLen;
    return static_cast<uint32_t>(unit.position());
}

void CPSStream::WalkPack(const uint8_t* pack, uint32_t length) {
    uint32_t i = 0;
    // m_mpeg1Pack is set here for the ReadPacket and PacketPts calls made on this pack's units.
    if (!ReadPackHeaderLength(ByteReader(pack, length), i, m_mpeg1Pack)) return;
    while (i < length) {
        const uint32_t at = FindStartCode(pack, length, i);
        // FindStartCode gives a position at or past length when no start code is left.
        if (at >= length) break;
        // The unit from its start code to the end of the pack; its code byte is there.
        ByteReader unit(pack, length);
        uint8_t id = 0;
        if (!unit.Skip(at) || !unit.PeekU8(3, id)) break;
        const uint8_t* start = unit.current();
        const uint32_t available = static_cast<uint32_t>(unit.remaining());
        uint32_t used = 0;
        if (id == kMapId) {
            used = m_map.Parse(start, available);
            // Frames delivered before the next video frame then get subtype 0 when their coding is
            // not assembled.
            m_nonParsableSubType = 0;
            m_psMapSeen = true;
        } else if (id < kMapId) {
            i = at + 1;  // not a PES: only the start code is passed over
            continue;
        } else if (IsAudioStream(id)) {
            used = BuildAndCallBackAudioFrame(start, available);
        } else if (IsVideoStream(id)) {
            used = HandleVideoPES(start, available);
        } else if (id == kPrivateStream1Id) {
            used = HandlePrivateStream(start, available);
        } else {
            used = SkipPES(start, available);
        }
        // A handler that used nothing still moves the walk one byte on, so that it cannot stall.
        i = at + (used > 0 ? used : 1);
    }
}

// ---- Stream classes: the map first, then the stream_id ranges and the payload's headers ----

bool CPSStream::IsAudioStream(uint8_t streamId) {
    if (const PsStreamTypeEntry* entry = m_map.AudioEntry(streamId)) {
        m_audioEncodeType = entry->nEncodeType;
        return true;
    }
    const bool audio = streamId >= kAudioIdFirst && streamId <= kAudioIdLast;
    // Until a map says otherwise, the MPEG audio stream ids carry MPEG audio.
    if (audio && !m_psMapSeen) m_audioEncodeType = ENC_AUDIO_MPEG;
    return audio;
}

bool CPSStream::IsVideoStream(uint8_t streamId) {
    if (const PsStreamTypeEntry* entry = m_map.VideoEntry(streamId)) {
        // The map's encode type is taken unless its entry may be auto-detected and auto-detection
        // is switched on.
        if (!(entry->bAutoDetectable && m_autoDetectVideoEncodeType)) m_videoEncodeType = entry->nEncodeType;
        return true;
    }
    return streamId >= kVideoIdFirst && streamId <= kVideoIdLast;
}

uint32_t CPSStream::ReadPacket(const uint8_t* data, uint32_t length, PESPayload& payload) {
    // For MPEG-1 packs the packet's PTS is stored in m_mpeg1HasPts and m_mpeg1Pts, which PacketPts
    // then reports.
    if (m_mpeg1Pack) return CPESParser::GetMpeg1Payload(data, length, payload, m_mpeg1HasPts, m_mpeg1Pts);
    return CPESParser::GetPayloadWithParse(data, length, payload);
}

bool CPSStream::IsMpeg1Pack(const uint8_t* pack, uint32_t length) {
    uint32_t headerLength = 0;
    bool mpeg1 = false;
    return ReadPackHeaderLength(ByteReader(pack, length), headerLength, mpeg1) && mpeg1;
}

// Unlike ReadPacket, an MPEG-1 PTS found here is dropped and the member state is left alone.
uint32_t CPSStream::PacketPayload(const uint8_t* pes, uint32_t length, bool mpeg1, PESPayload& payload) {
    if (!mpeg1) return CPESParser::GetPayloadWithParse(pes, length, payload);
    bool hasPts = false;
    uint64_t pts = 0;
    return CPESParser::GetMpeg1Payload(pes, length, payload, hasPts, pts);
}

bool CPSStream::PacketPts(const uint8_t* data, uint32_t length, uint64_t& pts) const {
    // For MPEG-1 this only holds after ReadPacket has been called on the same packet.
    if (!m_mpeg1Pack) return CPESParser::GetPTS(data, length, pts);
    pts = m_mpeg1Pts;
    return m_mpeg1HasPts;
}

uint32_t CPSStream::HandleVideoPES(const uint8_t* data, uint32_t length) {
    PESPayload payload;
    const uint32_t used = ReadPacket(data, length, payload);
    if (payload.nDamaged) m_damagedPes = true;
    if (payload.pPayload == nullptr || payload.nPayloadLen == 0) return used;
    if (!m_psMapSeen && m_videoEncodeType == 0) {
        // No map yet: the coding is what the payload's own headers say. Payloads before the
        // first parameter set cannot be decoded and are passed over.
        m_videoEncodeType = ProbeVideoCodec(payload.pPayload, payload.nPayloadLen);
        if (m_videoEncodeType == 0) return used;
    }
    m_prevPts = m_curPts;
    uint64_t pts = 0;
    const bool hasPts = PacketPts(data, length, pts);
    m_curPts = hasPts ? pts : 0;
    // E.g. PTS steps of 3600 give a rate of 90000 / 3600 = 25.
    if (hasPts && m_curPts > m_prevPts) m_ptsFrameRate = static_cast<uint32_t>(kPtsPerSecond / (m_curPts - m_prevPts));
    // A packet without a PTS keeps the previous one, so that time stamps do not fall back to 0.
    if (m_curPts == 0) m_curPts = m_prevPts;
    if (payload.nDataAlignment == 0) m_nonParsableSubType = 2;
    m_assembler.SetEncodeType(m_videoEncodeType);
    m_assembler.SetPayloadPts(hasPts, pts);
    // Coding outside the assembler's range is not fed to it, except the device encode type.
    if (m_videoEncodeType > CESFrameAssembler::kMaxParsedEncodeType && m_videoEncodeType != kEncodeDevice)
        return used;
    if (m_observer != nullptr)
        m_observer->OnPayload(IDemuxObserver::kPsVideoKey, data, payload.pPayload, payload.nPayloadLen,
                              m_assembler.AppendedBytes());
    m_assembler.AddPayload(payload);
    return used;
}

// Nothing is delivered for private stream 1: it only moves the private time stamp, counter and
// accumulated time forward.
uint32_t CPSStream::HandlePrivateStream(const uint8_t* data, uint32_t length) {
    PESPayload payload;
    const uint32_t used = ReadPacket(data, length, payload);
    uint64_t pts = 0;
    const uint32_t timeStamp = PacketPts(data, length, pts) ? static_cast<uint32_t>(pts / kPtsPerMs) : 0;
    if (m_map.GetHIKVideoInfo() != nullptr) {
        SPTime unused = m_map.GetCurrentTime();
        AdvanceTime(Kind::Private, timeStamp, unused);
    }
    m_lastTimeStamp[static_cast<int>(Kind::Private)] = timeStamp;
    ++m_counter[static_cast<int>(Kind::Private)];
    return used;
}

// ---- Delivering frames ----

void CPSStream::TakeFrameSpan(FrameInfo& frame) {
    frame.pFrameData = nullptr;
    frame.nFrameDataLen = 0;
    if (m_data == nullptr || m_spanFirst < 0 || m_spanLast < m_spanFirst) {
        m_spanFirst = m_spanLast = -1;
        return;
    }
    const int32_t length = m_spanLast - m_spanFirst + 1;
    const int32_t kept = m_data->KeptSize();
    if (m_spanFirst >= kept || m_spanLast < kept) {
        // Wholly in one part: no join, so earlier frames' pointers stay where they are.
        frame.pFrameData = m_data->GetPointer(m_spanFirst, length);
    } else {
        // Packs on both sides of the kept/new boundary: copied, once per call at most.
        const uint32_t head = static_cast<uint32_t>(kept - m_spanFirst);
        const uint32_t tail = static_cast<uint32_t>(length) - head;
        ByteReader keptPart = m_data->PartAt(m_spanFirst);
        ByteReader blockPart = m_data->PartAt(kept);
        const uint8_t* headBytes = nullptr;
        const uint8_t* tailBytes = nullptr;
        if (keptPart.ReadBytes(head, headBytes) && blockPart.ReadBytes(tail, tailBytes) &&
            m_bodies.Append(headBytes, head) == ERR_SUCCESS && m_bodies.Append(tailBytes, tail) == ERR_SUCCESS) {
            frame.pFrameData = m_bodies.Data();
            m_bodies.Publish();
        } else {
            // On failure the frame has no data pointer and a length of 0.
            m_bodies.Clear();
        }
    }
    if (frame.pFrameData != nullptr) frame.nFrameDataLen = static_cast<uint32_t>(length);
    // The span is used up, so the next frame starts a span of its own.
    m_spanFirst = m_spanLast = -1;
}

void CPSStream::DeliverVideo(FrameInfo& frame) {
    const int video = static_cast<int>(Kind::Video);
    if (frame.nFrameSubType == SUB_TYPE_I) m_iFrameSeen = true;
    // A frame dropped here has already taken its pack span, and it does not advance the counter.
    if (m_dropBeforeI && !m_iFrameSeen) return;

    const uint32_t encodeType = frame.nEncodeType;
    const bool first = m_counter[video] == 1;
    const SPTime& now = m_map.GetCurrentTime();
    // Except for the first frame and device coding, a frame gets the map time seen at the previous
    // video frame.
    const SPTime handed = (first || encodeType == kEncodeDevice) ? now : m_timeAtVideo;
    m_timeAtVideo = now;

    if (frame.pFrameBody != nullptr && frame.nFrameBodyLen != 0) {
        // The body is copied into m_bodies; if that fails, the frame is not delivered.
        const uint8_t* body = m_bodies.Store(frame.pFrameBody, frame.nFrameBodyLen);
        if (body == nullptr) return;
        frame.pFrameBody = const_cast<uint8_t*>(body);
    }
    frame.nStreamType = m_map.StreamType();
    frame.struTime = handed;
    const bool iFrame = frame.nFrameSubType == SUB_TYPE_I;
    if (iFrame) m_lastITime = handed;
    frame.nTimeStamp = static_cast<uint32_t>(m_prevPts / kPtsPerMs);
    if (m_assembler.CutsInside()) {
        // One picture per frame: the PTS of the packet it began in; a picture that had none
        // of its own (a second picture in one packet) is placed one frame after the last.
        uint64_t pts = 0;
        if (m_assembler.EmittedPts(pts))
            frame.nTimeStamp = static_cast<uint32_t>(pts / kPtsPerMs);
        else if (m_counter[video] > 1) {
            const int32_t rate = StepRate(frame, m_assembler.GetStatedFrameRate());
            // E.g. a last stamp of 1000 ms at 25 frames per second gives 1040 ms.
            frame.nTimeStamp = m_lastTimeStamp[video] + kMsPerSecond / static_cast<uint32_t>(rate);
        }
    }
    frame.nFrameSeq = m_counter[video]++;

    const bool predicted = frame.nFrameSubType == SUB_TYPE_P || frame.nFrameSubType == SUB_TYPE_B;
    if (predicted && m_haveIFrame) {
        frame.nEncodeType = m_lastIFrame.nEncodeType;
        frame.nDeinterlace = m_lastIFrame.nDeinterlace;
        frame.nWidth = m_lastIFrame.nWidth;
        frame.nHeight = m_lastIFrame.nHeight;
        frame.nFrameRate = m_lastIFrame.nFrameRate;
    }
    if (predicted && m_map.GetHIKVideoInfo() != nullptr) {
        SPTime time = frame.struTime;
        AdvanceTime(Kind::Video, frame.nTimeStamp, time);
        frame.struTime = time;
    }
    // The subtype of a coding that is not assembled comes from m_nonParsableSubType: 0 after a
    // map, 2 after an unaligned payload, 1 after each delivered frame.
    if (encodeType > CESFrameAssembler::kMaxParsedEncodeType) frame.nFrameSubType = m_nonParsableSubType;
    if (const HIKVideoInfo* hikVideo = m_map.GetHIKVideoInfo()) {
        if (encodeType == kEncodeDevice) {
            frame.nDeinterlace = hikVideo->bProgressive ? 0 : 2;
            frame.nWidth = hikVideo->nWidth;
            frame.nHeight = hikVideo->nHeight;
        }
        // E.g. an interval of 3600 gives 90000 / 3600 = 25 frames per second.
        if (hikVideo->nFrameInterval != 0)
            frame.nFrameRate = static_cast<int32_t>(kPtsPerSecond / hikVideo->nFrameInterval);
    } else {
        frame.nFrameRate = m_rateEstimator.VideoRate(frame, m_assembler.GetStatedFrameRate());
    }
    if (frame.nFrameRate < 1) frame.nFrameRate = kDefaultFrameRate;
    m_lastTimeStamp[video] = frame.nTimeStamp;
    if (m_damagedPes && frame.nValid == 0) frame.nValid = kValidDamagedPes;
    m_damagedPes = false;

    if (m_observer != nullptr) m_observer->OnFrameStart(IDemuxObserver::kPsVideoKey, m_assembler.EmittedStart());
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    if (iFrame) {
        m_lastIFrame = frame;
        m_haveIFrame = true;
        for (uint64_t& accumulated : m_accumulated) accumulated = 0;
    }
    m_nonParsableSubType = 1;
}

uint32_t CPSStream::BuildAndCallBackAudioFrame(const uint8_t* data, uint32_t length) {
    const int audio = static_cast<int>(Kind::Audio);
    PESPayload payload;
    const uint32_t used = ReadPacket(data, length, payload);
    if (payload.pPayload == nullptr) return used;
    if (m_dropBeforeI && !m_iFrameSeen) return used;

    FrameInfo frame;
    ClearFrame(frame);
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nStreamType = m_map.StreamType();
    frame.struTime = m_map.GetCurrentTime();
    uint64_t pts = 0;
    frame.nTimeStamp = PacketPts(data, length, pts) ? static_cast<uint32_t>(pts / kPtsPerMs) : 0;
    frame.pFrameBody = const_cast<uint8_t*>(payload.pPayload);
    frame.nFrameBodyLen = payload.nPayloadLen;
    // The first audio frames keep the map time unchanged.
    if (m_map.GetHIKVideoInfo() != nullptr && m_counter[audio] > 1) {
        SPTime time = frame.struTime;
        AdvanceTime(Kind::Audio, frame.nTimeStamp, time);
        frame.struTime = time;
    }
    frame.nEncodeType = m_audioEncodeType;
    // An audio frame also takes the span of the packs pending since the last delivered frame.
    TakeFrameSpan(frame);
    m_map.FillAudioParameters(frame, payload.pPayload, payload.nPayloadLen);
    frame.nFrameSeq = m_counter[audio]++;
    m_lastTimeStamp[audio] = frame.nTimeStamp;
    if (m_observer != nullptr) {
        m_observer->OnPayload(IDemuxObserver::kPsAudioKey, data, payload.pPayload, payload.nPayloadLen, m_audioEsBytes);
        m_observer->OnFrameStart(IDemuxObserver::kPsAudioKey, m_audioEsBytes);
    }
    // A running count of audio payload bytes, reported to the observer as each frame's start.
    m_audioEsBytes += payload.nPayloadLen;
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    return used;
}

// ---- Wall-clock time of frames between I frames ----

void CPSStream::AdvanceTime(Kind kind, uint32_t timeStamp, SPTime& time) {
    const int k = static_cast<int>(kind);
    const uint32_t last = m_lastTimeStamp[k];
    const uint64_t delta = timeStamp >= last ? uint64_t{timeStamp} - last
                                             : (uint64_t{0xFFFFFFFFu} - last) + timeStamp + 2;
    m_accumulated[k] += delta;
    const uint64_t accumulated = m_accumulated[k];
    const int64_t baseMs = m_lastITime.nMillisecond;
    const int64_t baseSecond = m_lastITime.nSecond;
    // Below one second only the millisecond changes.
    if (accumulated < 1000) {
        time.nMillisecond = ClampToInt32(baseMs + static_cast<int64_t>(accumulated));
        return;
    }
    time.nMillisecond = ClampToInt32(baseMs + static_cast<int64_t>(accumulated % 1000));
    int64_t second = baseSecond + static_cast<int64_t>(accumulated / 1000);
    int64_t minute = int64_t{time.nMinute} + second / 60;
    second %= 60;
    int64_t hour = minute / 60;
    minute %= 60;
    hour += time.nHour;
    int64_t day = int64_t{time.nDay} + hour / 24;
    hour %= 24;
    int64_t month = time.nMonth;
    int64_t year = time.nYear;
    // Whole 400-year cycles (146097 days each) first, so that a huge jump stays cheap.
    constexpr int64_t kCycleDays = 146097;
    // E.g. day 146100 gives one cycle: day 3, and the year moves on by 400.
    if (day > kCycleDays) {
        const int64_t cycles = (day - 1) / kCycleDays;
        day -= cycles * kCycleDays;
        year += cycles * 400;
    }
    // What remains is carried month by month, with leap years taken into account.
    while (day > DaysInMonth(month, year)) {
        day -= DaysInMonth(month, year);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    time.nSecond = ClampToInt32(second);
    time.nMinute = ClampToInt32(minute);
    time.nHour = ClampToInt32(hour);
    time.nDay = ClampToInt32(day);
    time.nMonth = ClampToInt32(month);
    time.nYear = ClampToInt32(year);
}

}  // namespace StreamParser
}  // namespace Quolex
