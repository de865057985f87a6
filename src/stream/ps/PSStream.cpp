#include "stream/ps/PSStream.h"

#include <cstring>
#include <new>

#include "core/ByteReader.h"
#include "es/StartCodeScan.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// A pack that grows past this size without the next pack header is cut at the last unit
// boundary scanned, so that a stream of one endless pack cannot hold unbounded data.
constexpr int32_t kMaxPackSize = 0x500000;
constexpr uint32_t kUnitPrefixLen = 6;  // start code + 16-bit length

// 0x1BA, 0x1BB or a PES stream_id (0x1BC..0x1FF).
bool IsValidId(uint32_t code) { return (code >> 8) == 1 && (code & 0xFF) >= 0xBA; }

// First q >= from such that bytes q..q+3 are 00 00 01 xx with xx >= 0xBA, wholly inside the
// data; -1 when there is none. Searches the two contiguous parts without joining them.
int32_t FindUnit(const CLogicData& data, int32_t from, int32_t size, uint32_t& code) {
    const int32_t kept = data.KeptSize();
    int32_t q = from;
    while (int64_t{q} + 4 <= size) {
        const uint8_t* base;
        int32_t begin, end;  // logical range of the contiguous part searched
        if (q < kept && int64_t{q} + 4 <= kept) {
            base = data.KeptData();
            begin = 0;
            end = kept;
        } else if (q < kept) {
            // A unit start whose four bytes straddle the two parts.
            for (; q < kept && int64_t{q} + 4 <= size; ++q) {
                const uint32_t w = (uint32_t{data.GetByte(q)} << 24) | (uint32_t{data.GetByte(q + 1)} << 16) |
                                   (uint32_t{data.GetByte(q + 2)} << 8) | data.GetByte(q + 3);
                if (IsValidId(w)) {
                    code = w;
                    return q;
                }
            }
            continue;
        } else {
            base = data.BlockData();
            begin = kept;
            end = size;
        }
        const uint8_t* part = base + (q - begin);
        const uint32_t length = static_cast<uint32_t>(end - q);
        for (uint32_t at = FindStartCode(part, length, 0); at < length; at = FindStartCode(part, length, at + 1)) {
            if (part[at + 3] >= 0xBA) {
                code = LoadU32BE(part + at);
                return q + static_cast<int32_t>(at);
            }
        }
        q = end - 3 > q ? end - 3 : q;
        if (end == size) break;
    }
    return -1;
}

}  // namespace

CPSStream::CPSStream() {
    ClearFrame(m_lastIFrame);
    m_psMap.fill(-1);
    m_assembler.SetSink(this);
}

CPSStream::~CPSStream() = default;

CStreamParseBase::LeadBytes CPSStream::StartCodeLeadBytes() const { return LeadPair(0x00, 0x00); }

bool CPSStream::MatchStartCode(uint32_t window) {
    if (window != kPackStart) return false;
    m_matchedStartCode = window;
    return true;
}

bool CPSStream::SetParam(const char* key, uint32_t value) {
    if (key == nullptr) return false;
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

void CPSStream::SetHIKMediaInfo(const HIKMediaInfo& info) {
    if (!m_hikMedia) m_hikMedia.reset(new (std::nothrow) HIKMediaInfo());
    if (m_hikMedia) *m_hikMedia = info;
}

void CPSStream::OnParseBegin() {
    // The end of input keeps the bodies of the last call's frames: the caller may not have
    // taken them yet.
    if (!m_flushing) m_bodies.Reset();
}

// ---- Cutting packs ----

bool CPSStream::Peek(CLogicData& data, int32_t pos, uint8_t* out, int32_t n) const {
    if (pos < 0 || int64_t{pos} + n > data.GetSize()) return false;
    const int32_t kept = data.KeptSize();
    if (pos >= kept) {
        std::memcpy(out, data.BlockData() + (pos - kept), static_cast<size_t>(n));
    } else if (pos + n <= kept) {
        std::memcpy(out, data.KeptData() + pos, static_cast<size_t>(n));
    } else {
        for (int32_t i = 0; i < n; ++i) out[i] = data.GetByte(pos + i);
    }
    return true;
}

bool CPSStream::IsValidIdAt(CLogicData& data, int32_t pos, bool& available) const {
    uint8_t b[4];
    available = Peek(data, pos, b, 4);
    return available && IsValidId(LoadU32BE(b));
}

bool CPSStream::TrySkipPSHeader(CLogicData& data, int32_t pack, int32_t& pos) {
    uint8_t stuffing = 0;
    if (!Peek(data, pack + 13, &stuffing, 1)) return false;
    const int32_t end = pack + static_cast<int32_t>(kPackHeaderLen) + (stuffing & 7);
    if (end > data.GetSize()) return false;
    bool available = false;
    if (!IsValidIdAt(data, end, available) && available)
        SP_LOG_ERROR("After PS Header is not a Valid ID, MAYBE some wrong in data.\n");
    pos = end;
    return true;
}

bool CPSStream::TrySkipPESOrSystemHeader(CLogicData& data, int32_t& pos, bool pesMode) {
    uint8_t prefix[kUnitPrefixLen];
    if (!Peek(data, pos, prefix, kUnitPrefixLen)) return false;
    const int64_t end = int64_t{pos} + kUnitPrefixLen + LoadU16BE(prefix + 4);
    const int32_t size = data.GetSize();
    if (end > size) return false;
    if (pesMode && end + 4 > size) return false;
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

bool CPSStream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& /*ext*/) {
    const int32_t size = data.GetSize();
    int32_t pos = 0;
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
        const int32_t unit = FindUnit(data, pos, size, code);
        if (unit < 0) {
            const int32_t scanned = size - 3 > pos ? size - 3 : pos;
            m_resume = static_cast<uint32_t>(scanned - framePos);
            return false;
        }
        if (code == kPackStart) {
            packEnd = unit;
            break;
        }
        int32_t next = unit;
        const bool header = code == kSystemHeader || code == kProgramStreamMap;
        if (!TrySkipPESOrSystemHeader(data, next, !header)) {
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
    if (m_spanFirst < 0) m_spanFirst = framePos;
    m_spanLast = packEnd - 1;
    return true;
}

void CPSStream::OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) { OnFrame(&frame, &ext); }

uint32_t CPSStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    const uint32_t result = ParsePacks(data, sink);
    return result == ERR_SUCCESS ? RetainPendingPacks(data) : result;
}

uint32_t CPSStream::ParsePacks(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    m_data = &data;
    if (static_cast<uint32_t>(data.KeptSize()) != m_expectedKept) {
        // The input was reset between calls: nothing kept refers to it any more.
        m_spanFirst = m_spanLast = -1;
        m_scanStart = 0;
        m_resume = 0;
    }
    return CStreamParseBase::ParseData(data, sink);
}

uint32_t CPSStream::RetainPendingPacks(CLogicData& data) {
    // The base keeps from the incomplete pack (or the last bytes scanned). The packs of the
    // pending frame before it are kept too, and the next call resumes scanning where this
    // one stopped.
    const int32_t keepPos = data.GetSize() - static_cast<int32_t>(data.NextKeptSize());
    int32_t from = keepPos;
    uint32_t result = ERR_SUCCESS;
    if (m_spanFirst >= 0 && m_spanFirst < keepPos && keepPos - m_spanFirst <= kMaxPendingSpan) {
        result = data.KeepFrom(m_spanFirst);
        if (result == ERR_SUCCESS) from = m_spanFirst;
    }
    if (m_spanFirst >= 0) {
        m_spanFirst -= from;
        m_spanLast -= from;
        if (m_spanFirst < 0) m_spanFirst = m_spanLast = -1;
    }
    m_scanStart = keepPos - from;
    m_expectedKept = data.NextKeptSize();
    return result;
}

uint32_t CPSStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    // A pack header after the kept data ends the last pack.
    uint32_t result = data.SetData(m_flushCode, sizeof(m_flushCode));
    if (result != ERR_SUCCESS) return result;
    m_flushing = true;
    result = ParsePacks(data, sink);
    m_flushing = false;
    m_prevPts = m_curPts;
    if (m_videoEncodeType <= CESFrameAssembler::kMaxParsedEncodeType) m_assembler.Flush();
    const uint32_t retained = RetainPendingPacks(data);
    return result == ERR_SUCCESS ? retained : result;
}

// ---- Walking a pack ----

uint32_t CPSStream::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* /*ext*/) {
    if (frame == nullptr) return ERR_NULL_PARAM;
    if (frame->nStreamType == STREAM_TYPE_PS) {
        if (frame->pFrameData != nullptr) WalkPack(frame->pFrameData, frame->nFrameDataLen);
        return ERR_SUCCESS;
    }
    TakeFrameSpan(*frame);
    DeliverVideo(*frame);
    return ERR_SUCCESS;
}

uint32_t CPSStream::SkipPES(const uint8_t* data, uint32_t length) {
    if (length < kUnitPrefixLen) return 4;
    const uint32_t total = kUnitPrefixLen + LoadU16BE(data + 4);
    return total > length ? 4 : total;
}

void CPSStream::WalkPack(const uint8_t* pack, uint32_t length) {
    if (length < kPackHeaderLen) return;
    uint32_t i = kPackHeaderLen + (pack[13] & 7);
    while (i < length) {
        const uint32_t at = FindStartCode(pack, length, i);
        if (at >= length) break;
        const uint8_t id = pack[at + 3];
        const uint8_t* unit = pack + at;
        const uint32_t available = length - at;
        uint32_t used = 0;
        if (id == 0xBC) {
            used = ParsePSMapTable(unit, available);
            m_nonParsableSubType = 0;
            m_psMapSeen = true;
        } else if (id < 0xBC) {
            i = at + 1;  // not a PES: only the start code is passed over
            continue;
        } else if (IsAudioStream(id)) {
            used = BuildAndCallBackAudioFrame(unit, available);
        } else if (IsVideoStream(id)) {
            used = HandleVideoPES(unit, available);
        } else if (id == 0xBD) {
            used = HandlePrivateStream(unit, available);
        } else {
            used = SkipPES(unit, available);
        }
        i = at + (used > 0 ? used : 1);
    }
}

uint32_t CPSStream::HandleVideoPES(const uint8_t* data, uint32_t length) {
    PESPayload payload;
    const uint32_t used = CPESParser::GetPayloadWithParse(data, length, payload);
    if (payload.nDamaged) m_damagedPes = true;
    if (payload.pPayload == nullptr || payload.nPayloadLen == 0) return used;
    m_prevPts = m_curPts;
    uint64_t pts = 0;
    const bool hasPts = CPESParser::GetPTS(data, length, pts);
    m_curPts = hasPts ? pts : 0;
    if (hasPts && m_curPts > m_prevPts) m_ptsFrameRate = static_cast<uint32_t>(90000 / (m_curPts - m_prevPts));
    if (m_curPts == 0) m_curPts = m_prevPts;
    if (payload.nDataAlignment == 0) m_nonParsableSubType = 2;
    m_assembler.SetEncodeType(m_videoEncodeType);
    if (m_videoEncodeType > CESFrameAssembler::kMaxParsedEncodeType && m_videoEncodeType != kEncodeDevice)
        return used;
    m_assembler.AddPayload(payload);
    return used;
}

uint32_t CPSStream::HandlePrivateStream(const uint8_t* data, uint32_t length) {
    PESPayload payload;
    const uint32_t used = CPESParser::GetPayloadWithParse(data, length, payload);
    uint64_t pts = 0;
    const uint32_t timeStamp = CPESParser::GetPTS(data, length, pts) ? static_cast<uint32_t>(pts / 90) : 0;
    if (m_hikVideo) {
        SPTime unused = m_time;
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
        frame.pFrameData = nullptr;
        if (m_bodies.Append(m_data->KeptData() + m_spanFirst, head) == ERR_SUCCESS &&
            m_bodies.Append(m_data->BlockData(), static_cast<uint32_t>(length) - head) == ERR_SUCCESS) {
            frame.pFrameData = m_bodies.Data();
            m_bodies.Publish();
        } else {
            m_bodies.Clear();
        }
    }
    if (frame.pFrameData != nullptr) frame.nFrameDataLen = static_cast<uint32_t>(length);
    m_spanFirst = m_spanLast = -1;
}

void CPSStream::DeliverVideo(FrameInfo& frame) {
    const int video = static_cast<int>(Kind::Video);
    if (frame.nFrameSubType == SUB_TYPE_I) m_iFrameSeen = true;
    if (m_dropBeforeI && !m_iFrameSeen) return;

    const uint32_t encodeType = frame.nEncodeType;
    const bool first = m_counter[video] == 1;
    const SPTime handed = (first || encodeType == kEncodeDevice) ? m_time : m_timeAtVideo;
    m_timeAtVideo = m_time;

    if (frame.pFrameBody != nullptr && frame.nFrameBodyLen != 0) {
        const uint8_t* body = m_bodies.Store(frame.pFrameBody, frame.nFrameBodyLen);
        if (body == nullptr) return;
        frame.pFrameBody = const_cast<uint8_t*>(body);
    }
    frame.nStreamType = m_streamType;
    frame.struTime = handed;
    const bool iFrame = frame.nFrameSubType == SUB_TYPE_I;
    if (iFrame) m_lastITime = handed;
    frame.nTimeStamp = static_cast<uint32_t>(m_prevPts / 90);
    frame.nFrameSeq = m_counter[video]++;

    if ((frame.nFrameSubType == SUB_TYPE_P || frame.nFrameSubType == SUB_TYPE_B) && m_haveIFrame) {
        frame.nEncodeType = m_lastIFrame.nEncodeType;
        frame.nDeinterlace = m_lastIFrame.nDeinterlace;
        frame.nWidth = m_lastIFrame.nWidth;
        frame.nHeight = m_lastIFrame.nHeight;
        frame.nFrameRate = m_lastIFrame.nFrameRate;
    }
    if ((frame.nFrameSubType == SUB_TYPE_P || frame.nFrameSubType == SUB_TYPE_B) && m_hikVideo) {
        SPTime time = frame.struTime;
        AdvanceTime(Kind::Video, frame.nTimeStamp, time);
        frame.struTime = time;
    }
    if (encodeType > CESFrameAssembler::kMaxParsedEncodeType) frame.nFrameSubType = m_nonParsableSubType;
    if (m_hikVideo) {
        if (encodeType == kEncodeDevice) {
            frame.nDeinterlace = m_hikVideo->bProgressive ? 0 : 2;
            frame.nWidth = m_hikVideo->nWidth;
            frame.nHeight = m_hikVideo->nHeight;
        }
        if (m_hikVideo->nFrameInterval != 0) frame.nFrameRate = static_cast<int32_t>(90000 / m_hikVideo->nFrameInterval);
    } else {
        frame.nFrameRate = static_cast<int32_t>(m_rateEstimator.Estimate(frame));
    }
    if (frame.nFrameRate < 1) frame.nFrameRate = 25;
    m_lastTimeStamp[video] = frame.nTimeStamp;
    if (m_damagedPes && frame.nValid == 0) frame.nValid = kValidDamagedPes;
    m_damagedPes = false;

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
    const uint32_t used = CPESParser::GetPayloadWithParse(data, length, payload);
    if (payload.pPayload == nullptr) return used;
    if (m_dropBeforeI && !m_iFrameSeen) return used;

    FrameInfo frame;
    ClearFrame(frame);
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nStreamType = m_streamType;
    frame.struTime = m_time;
    uint64_t pts = 0;
    frame.nTimeStamp = CPESParser::GetPTS(data, length, pts) ? static_cast<uint32_t>(pts / 90) : 0;
    frame.pFrameBody = const_cast<uint8_t*>(payload.pPayload);
    frame.nFrameBodyLen = payload.nPayloadLen;
    if (m_hikVideo && m_counter[audio] > 1) {
        SPTime time = frame.struTime;
        AdvanceTime(Kind::Audio, frame.nTimeStamp, time);
        frame.struTime = time;
    }
    frame.nEncodeType = m_audioEncodeType;
    TakeFrameSpan(frame);
    FillAudioParameters(frame, payload.pPayload, payload.nPayloadLen);
    frame.nFrameSeq = m_counter[audio]++;
    m_lastTimeStamp[audio] = frame.nTimeStamp;
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    return used;
}

}  // namespace StreamParser
}  // namespace Quolex
