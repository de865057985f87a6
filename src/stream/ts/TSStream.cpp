#include "stream/ts/TSStream.h"

#include <cstring>
#include <new>

#include "core/ByteReader.h"
#include "core/LogicData.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// stream_type of a PMT entry (ISO/IEC 13818-1 Table 2-34), and the values cameras use for
// G.711 and G.722.1 audio.
constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
constexpr uint8_t kStreamTypeAdtsAac = 0x0F;
constexpr uint8_t kStreamTypeMpeg4Video = 0x10;
constexpr uint8_t kStreamTypeH264 = 0x1B;
constexpr uint8_t kStreamTypeH264Mvc = 0x20;
constexpr uint8_t kStreamTypeJpeg2000 = 0x21;
constexpr uint8_t kStreamTypeH265 = 0x24;
constexpr uint8_t kStreamTypeG711A = 0x90;
constexpr uint8_t kStreamTypeG711U = 0x91;
constexpr uint8_t kStreamTypeG722_1 = 0x92;
// User-private stream types, taken as audio of unknown coding.
constexpr uint8_t kStreamTypePrivateFirst = 0x80;
constexpr uint8_t kStreamTypePrivateLast = 0xFE;
// The encode number JPEG 2000 video is reported with; no codec parser takes it.
constexpr uint32_t kEncodeJpeg2000 = 6;

struct StreamTypeEntry {
    uint8_t nStreamType;
    uint32_t nFrameType;
    uint32_t nEncodeType;
};

// stream_type -> frame type and encode type.
constexpr StreamTypeEntry kStreamTypes[] = {
    {kStreamTypeMpeg2Video, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG2},
    {kStreamTypeMpeg1Audio, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},
    {kStreamTypeMpeg2Audio, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},
    {kStreamTypeAdtsAac, FRAME_TYPE_AUDIO, ENC_AUDIO_AAC},
    {kStreamTypeMpeg4Video, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG4},
    {kStreamTypeH264, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},
    {kStreamTypeH264Mvc, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},
    {kStreamTypeJpeg2000, FRAME_TYPE_VIDEO, kEncodeJpeg2000},
    {kStreamTypeH265, FRAME_TYPE_VIDEO, ENC_VIDEO_H265},
    {kStreamTypeG711A, FRAME_TYPE_AUDIO, ENC_AUDIO_G711A},
    {kStreamTypeG711U, FRAME_TYPE_AUDIO, ENC_AUDIO_G711U},
    {kStreamTypeG722_1, FRAME_TYPE_AUDIO, ENC_AUDIO_G722_1},
};

// PSI sections (ISO/IEC 13818-1 2.4.4): table_id, then 12-bit section_length counting the
// bytes after it up to and including the CRC_32.
constexpr uint8_t kPmtTableId = 0x02;
// table_id and the 16 bits that end in section_length.
constexpr uint32_t kSectionHeadLen = 3;
// The 12-bit length fields: section_length, program_info_length, ES_info_length.
constexpr uint16_t kLengthFieldMask = 0x0FFF;
constexpr uint32_t kCrcLen = 4;
// PAT after section_length: transport_stream_id, version, section_number, last_section_number.
constexpr uint32_t kPatHeaderAfterLength = 5;
// PMT after section_length: program_number, version, section numbers, PCR_PID and
// program_info_length.
constexpr uint32_t kPmtHeaderAfterLength = 9;
// The camera's wall-clock descriptor: year - 2000, month, day, hour, minute, second.
constexpr uint8_t kTimeDescriptorTag = 0xFF;
constexpr uint8_t kTimeDescriptorLen = 6;
constexpr int32_t kTimeDescriptorYearBase = 2000;
// Sync bytes one unit apart, the first included, that choose a 192- or 204-byte layout.
constexpr int32_t kLayoutRun = 4;
constexpr uint32_t kResultIgnored = ERR_BAD_FORMAT;
constexpr uint32_t kResultTooLong = ERR_INDEX_RANGE;

// A reader over the next n bytes, or over what remains when fewer do: a section or loop cut
// by the end of its packet is read as far as it goes. r moves past the bytes taken.
inline ByteReader TakeAtMost(ByteReader& r, size_t n) {
    ByteReader out;
    if (!r.SubReader(n < r.remaining() ? n : r.remaining(), out)) return ByteReader();
    return out;
}

// The section that begins in a packet with a pointer_field (payload_unit_start_indicator
// set), or the bytes after the header and adaptation field otherwise: at least the
// table_id and section_length, up to the end of the packet. False when there is no room.
inline bool SectionOf(const TsPacketHeader& header, const uint8_t* packet, ByteReader& section) {
    ByteReader r(packet, kTsPacketSize);
    if (!r.Skip(kTsHeaderSize) || !SkipAdaptationField(r, header)) return false;
    uint8_t pointer = 0;
    if (header.bUnitStart && (!r.ReadU8(pointer) || !r.Skip(pointer))) return false;
    if (r.remaining() < kSectionHeadLen) return false;
    section = TakeAtMost(r, r.remaining());
    return true;
}

}  // namespace

CTSStream::CTSStream() : m_channelByPid(kPidCount, nullptr), m_lastCc(kPidCount, -1), m_isPmtPid(kPidCount, 0) {
    std::memset(m_packetCopy, 0, sizeof(m_packetCopy));
    std::memset(m_flushPacket, 0, sizeof(m_flushPacket));
}

CTSStream::~CTSStream() = default;

bool CTSStream::GetEncodeType(uint32_t streamType, uint32_t& frameType, uint32_t& encodeType) {
    for (const StreamTypeEntry& entry : kStreamTypes) {
        if (entry.nStreamType == streamType) {
            frameType = entry.nFrameType;
            encodeType = entry.nEncodeType;
            return true;
        }
    }
    SP_LOG_ERROR("Ts StreamType %d is invailed\n", streamType);
    if (streamType >= kStreamTypePrivateFirst && streamType <= kStreamTypePrivateLast) {
        frameType = FRAME_TYPE_AUDIO;
        encodeType = 0;
        return true;
    }
    return false;
}

uint32_t CTSStream::AddStream(uint32_t programNumber, uint16_t pid, uint32_t frameType, uint32_t encodeType,
                              uint32_t channelIndex) {
    auto it = m_channels.find(pid);
    if (it != m_channels.end()) {
        it->second->Update(frameType, encodeType);
        return ERR_SUCCESS;
    }
    SP_LOG_DUMP("New CTsChnStream, Program %d, PID %d, Stream %d, FrameType %d\n", programNumber, pid, channelIndex,
                frameType);
    std::unique_ptr<CTsChnStream> channel(new (std::nothrow) CTsChnStream(programNumber, pid, channelIndex));
    if (!channel) return ERR_NO_MEMORY;
    const uint32_t result = channel->Init(frameType, encodeType, this, true);
    if (result != ERR_SUCCESS) return result;
    channel->SetDemuxObserver(m_observer);
    m_channelByPid[pid] = channel.get();
    m_channels[pid] = std::move(channel);
    return ERR_SUCCESS;
}

void CTSStream::SetDemuxObserver(IDemuxObserver* observer) {
    m_observer = observer;
    for (auto& entry : m_channels) entry.second->SetDemuxObserver(observer);
}

uint32_t CTSStream::ParsePAT(const TsPacketHeader& header, const uint8_t* packet) {
    ByteReader section;
    if (!SectionOf(header, packet, section)) return kResultIgnored;
    uint8_t tableId = 0;
    uint16_t lengthField = 0;
    if (!section.ReadU8(tableId) || !section.ReadU16BE(lengthField)) return kResultIgnored;
    const uint32_t sectionLength = lengthField & kLengthFieldMask;
    if (sectionLength > kTsPacketSize) return kResultTooLong;
    // Program entries up to the CRC; a section continued in a later packet is read as far as
    // this packet goes.
    ByteReader body = TakeAtMost(section, sectionLength);
    ByteReader programs;
    if (body.Skip(kPatHeaderAfterLength) && sectionLength >= kPatHeaderAfterLength + kCrcLen)
        programs = TakeAtMost(body, sectionLength - kPatHeaderAfterLength - kCrcLen);
    for (;;) {
        uint16_t program = 0;
        uint16_t pidField = 0;
        if (!programs.ReadU16BE(program) || !programs.ReadU16BE(pidField)) break;
        const uint16_t pid = static_cast<uint16_t>(pidField & kTsPidMask);
        m_pmtPids[pid] = program;
        m_isPmtPid[pid] = 1;
    }
    m_patSeen = true;
    return ERR_SUCCESS;
}

void CTSStream::ReadTimeDescriptor(ByteReader& programInfo) {
    // Only the first program descriptor is looked at.
    uint8_t tag = 0;
    uint8_t length = 0;
    ByteReader body;
    if (!programInfo.ReadU8(tag) || !programInfo.ReadU8(length) || tag != kTimeDescriptorTag ||
        length != kTimeDescriptorLen || !programInfo.SubReader(length, body))
        return;
    uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!body.ReadU8(year) || !body.ReadU8(month) || !body.ReadU8(day) || !body.ReadU8(hour) ||
        !body.ReadU8(minute) || !body.ReadU8(second))
        return;
    m_time.nYear = year + kTimeDescriptorYearBase;
    m_time.nMonth = month;
    m_time.nDay = day;
    m_time.nHour = hour;
    m_time.nMinute = minute;
    m_time.nSecond = second;
    m_time.nMillisecond = 0;
}

uint32_t CTSStream::ParsePMT(const TsPacketHeader& header, const uint8_t* packet) {
    if (!m_patSeen) return kResultIgnored;
    const uint16_t pid = header.nPid;
    ByteReader section;
    uint8_t tableId = 0;
    if (!SectionOf(header, packet, section) || !section.PeekU8(0, tableId) || tableId != kPmtTableId)
        return kResultIgnored;
    uint16_t lengthField = 0, programField = 0, pcrPid = 0, infoField = 0;
    uint8_t version = 0, sectionNumber = 0, lastSectionNumber = 0;
    if (!section.ReadU8(tableId) || !section.ReadU16BE(lengthField) || !section.ReadU16BE(programField) ||
        !section.ReadU8(version) || !section.ReadU8(sectionNumber) || !section.ReadU8(lastSectionNumber) ||
        !section.ReadU16BE(pcrPid) || !section.ReadU16BE(infoField))
        return kResultIgnored;
    // The program is the one the PAT named for this PID (program_number is not checked).
    const uint32_t program = m_pmtPids[pid];
    const uint32_t sectionLength = lengthField & kLengthFieldMask;
    const uint32_t programInfoLength = infoField & kLengthFieldMask;

    ByteReader programInfo = TakeAtMost(section, programInfoLength);
    ReadTimeDescriptor(programInfo);

    // The elementary-stream loop runs from the program descriptors to the CRC, or to the end
    // of the packet when the section goes on in the next one.
    const uint32_t fixedAndInfo = kPmtHeaderAfterLength + programInfoLength + kCrcLen;
    ByteReader streams;
    if (sectionLength > fixedAndInfo) streams = TakeAtMost(section, sectionLength - fixedAndInfo);
    uint32_t counts[2] = {0, 0};  // video, audio
    uint32_t result = ERR_SUCCESS;
    for (;;) {
        uint8_t streamType = 0;
        uint16_t pidField = 0;
        uint16_t esInfoField = 0;
        if (!streams.ReadU8(streamType) || !streams.ReadU16BE(pidField) || !streams.ReadU16BE(esInfoField)) break;
        // The stream's descriptors are not read; a loop running past the others ends them.
        const ByteReader esInfo = TakeAtMost(streams, esInfoField & kLengthFieldMask);
        static_cast<void>(esInfo);
        uint32_t frameType = 0;
        uint32_t encodeType = 0;
        if (!GetEncodeType(streamType, frameType, encodeType)) continue;
        uint32_t& count = counts[frameType == FRAME_TYPE_VIDEO ? 0 : 1];
        const uint32_t added =
            AddStream(program, static_cast<uint16_t>(pidField & kTsPidMask), frameType, encodeType, count);
        ++count;
        if (added != ERR_SUCCESS) result = added;
    }
    Program& entry = m_programs[program];
    entry.nPmtPid = pid;
    entry.nProgramNumber = program;
    entry.nVideoCount = counts[0];
    entry.nAudioCount = counts[1];
    return result;
}

void CTSStream::OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& /*ext*/) {
    if (frame.nValid != 0 || frame.pFrameData == nullptr || frame.nFrameDataLen != kPacketSize) return;
    ByteReader r(frame.pFrameData, kPacketSize);
    TsPacketHeader header;
    if (ReadTsPacketHeader(r, header)) RoutePacket(header, frame.pFrameData);
}

void CTSStream::RoutePacket(const TsPacketHeader& header, const uint8_t* packet) {
    const uint16_t pid = header.nPid;
    if (pid == 0) {
        ParsePAT(header, packet);
    } else if (m_isPmtPid[pid] != 0) {
        ParsePMT(header, packet);
    } else if (CTsChnStream* channel = m_channelByPid[pid]) {
        if (channel->InputPacket(pid, packet, kPacketSize, m_time) == ERR_NO_MEMORY) m_error = ERR_NO_MEMORY;
    }
}

// The first position after pos, within one unit, where a sync byte stands with another one a
// unit further on; -1 when there is none.
int32_t CTSStream::FindResync(const CLogicData& data, int32_t pos) const {
    const int32_t packetSize = static_cast<int32_t>(m_layout.nSize);
    const int32_t end = pos + packetSize;
    for (int32_t q = data.FindByte(pos + 1, end, kSyncByte); q >= 0; q = data.FindByte(q + 1, end, kSyncByte))
        if (data.GetByte(q + packetSize) == kSyncByte) return q;
    return -1;
}

void CTSStream::AcceptPacket(CLogicData& data, int32_t pos, const uint8_t* packet, const TsPacketHeader& header) {
    m_layoutKept = true;
    // The unit begins before the sync byte by the layout's lead; a first unit whose lead was
    // cut off begins at the data.
    const int32_t lead = static_cast<int32_t>(m_layout.nLead);
    const int32_t unitStart = pos > lead ? pos - lead : 0;
    if (m_spanFirst < 0)
        m_spanFirst = unitStart;
    else
        m_spanEnd = unitStart - 1;
    m_lastStart = unitStart;
    // A packet cut by the kept/new boundary is read from a copy: joining it would move the
    // kept part under frames already handed out.
    if (packet == nullptr) packet = data.Peek(pos, static_cast<int32_t>(kPacketSize), m_packetCopy);
    if (packet == nullptr) return;
    if (m_observer != nullptr) m_observer->OnUnit(packet, kPacketSize, data.BaseOffset() + static_cast<uint64_t>(pos));
    RoutePacket(header, packet);
}

namespace {

// Sync bytes one unit apart from pos on, pos included, at most kLayoutRun; reachedEnd when the
// run stopped at end rather than at another byte.
int32_t SyncRun(const CLogicData& data, int64_t pos, uint32_t unit, int64_t end, bool& reachedEnd) {
    int32_t k = 0;
    int64_t at = pos;
    for (; k < kLayoutRun && at < end && data.GetByte(static_cast<int32_t>(at)) == kTsSyncByte; ++k) at += unit;
    reachedEnd = k < kLayoutRun && at >= end;
    return k;
}

}  // namespace

CTSStream::LayoutChoice CTSStream::ChooseLayout(const CLogicData& data, int32_t pos, bool flushing) {
    m_layout = kTsLayout188;
    // While flushing, the data ends with the fake 188-byte packet, which is no evidence.
    const int64_t end = data.GetSize() - (flushing ? int64_t{kTsLayout188.nSize} : 0);
    const int64_t plainNext = int64_t{pos} + kTsLayout188.nSize;
    const bool plainPair = plainNext < end && data.GetByte(static_cast<int32_t>(plainNext)) == kSyncByte;
    bool waiting = false;
    for (const TsPacketLayout& layout : kTsLayouts) {
        if (layout.nSize == kTsLayout188.nSize) continue;
        bool reachedEnd = false;
        const int32_t run = SyncRun(data, pos, layout.nSize, end, reachedEnd);
        // A whole run decides; at the end of input a shorter one that reaches it does too, when
        // the 188-byte reading has no second sync byte.
        const bool holds = run == kLayoutRun || (flushing && reachedEnd && run >= 2 && !plainPair);
        if (holds && layout.nLead > 0) {
            // Time stamps may hold 0x47 unit after unit: pos is in one when a run holds at
            // one of the bytes up to a lead later as well (the last such byte is the sync).
            bool unsure = false;
            for (uint32_t d = 1; d <= layout.nLead; ++d) {
                bool leadEnd = false;
                const int32_t inner = SyncRun(data, int64_t{pos} + d, layout.nSize, end, leadEnd);
                if (inner == kLayoutRun || (flushing && leadEnd && inner >= run)) return LayoutChoice::kNotSync;
                unsure = unsure || (leadEnd && !flushing);
            }
            if (unsure) {
                waiting = true;
                continue;
            }
        }
        if (holds) {
            m_layout = layout;
            // The fake packet after the data is the caller block now: its sync byte moves to
            // where the last unit's successor has it.
            if (flushing) m_flushPacket[layout.nLead] = kSyncByte;
            return LayoutChoice::kChosen;
        }
        if (reachedEnd) waiting = true;  // the run may go on in the next call
    }
    return waiting && !flushing ? LayoutChoice::kWait : LayoutChoice::kChosen;
}

uint32_t CTSStream::ScanPackets(CLogicData& data, bool flushing) {
    const int32_t size = data.GetSize();
    int32_t pos = m_nextScan < 0 ? 0 : (m_nextScan > size ? size : static_cast<int32_t>(m_nextScan));
    TsPacketHeader header;
    while (int64_t{pos} + static_cast<int32_t>(m_layout.nSize) < size) {
        if (!m_layoutKept && data.GetByte(pos) == kSyncByte) {
            const LayoutChoice choice = ChooseLayout(data, pos, flushing);
            if (choice == LayoutChoice::kWait) break;
            if (choice == LayoutChoice::kNotSync) {
                ++pos;
                continue;
            }
        }
        const int32_t packetSize = static_cast<int32_t>(m_layout.nSize);
        if (int64_t{pos} + packetSize >= size) break;
        // While flushing, the last packetSize bytes are the added packet.
        if (flushing && m_wholePacketsOnly && int64_t{pos} + kPacketSize > int64_t{size} - packetSize) break;
        // Fast path: a packet followed by the next sync byte in one contiguous part.
        ByteReader part = data.PartAt(pos);
        const uint8_t* packet = part.current();
        uint8_t nextSync = 0;
        if (part.PeekU8(m_layout.nSize, nextSync) && nextSync == kSyncByte && ReadTsPacketHeader(part, header) &&
            header.nSync == kSyncByte) {
            m_lastCc[header.nPid] = header.nContinuity;
            AcceptPacket(data, pos, packet, header);
            pos += packetSize;
            continue;
        }
        if (data.GetByte(pos) != kSyncByte) {
            const int32_t sync = data.FindByte(pos + 1, size - packetSize, kSyncByte);
            pos = sync >= 0 ? sync : size - packetSize;
            continue;
        }
        uint8_t headCopy[kTsHeaderSize];
        ByteReader head(data.Peek(pos, kTsHeaderSize, headCopy), kTsHeaderSize);
        if (!ReadTsPacketHeader(head, header)) break;  // not reached: the whole packet is there
        const uint16_t pid = header.nPid;
        const int16_t cc = header.nContinuity;
        if (data.GetByte(pos + packetSize) != kSyncByte) {
            // Suspect packet. Wait until the data for the whole check is there, so that the
            // outcome does not depend on where the caller's blocks end.
            if (!flushing && int64_t{pos} + (packetSize - 1) + packetSize >= size) break;
            const int32_t resync = FindResync(data, pos);
            if (resync >= 0) {
                SP_LOG_WARN("Ts Packet is not full %d \n", resync - pos);
                pos = resync;
                continue;
            }
            if (m_lastCc[pid] < 0) {
                SP_LOG_WARN("Ts Packet Unknown PID:%d\n", pid);
                ++pos;
                continue;
            }
            if (cc != (m_lastCc[pid] + 1) % kTsContinuityCycle) {
                SP_LOG_WARN("Ts Packet Not continue\n");
                ++pos;
                continue;
            }
        }
        m_lastCc[pid] = cc;
        AcceptPacket(data, pos, nullptr, header);
        pos += packetSize;
    }
    return SetIndexInLogicData(data, pos);
}

uint32_t CTSStream::SetIndexInLogicData(CLogicData& data, int32_t stopPos) {
    const int32_t size = data.GetSize();
    uint32_t result;
    if (m_spanFirst < 0) {
        // Nothing pending: keep what is not scanned yet, and the bytes that may lead the unit
        // of the sync byte there.
        const int32_t lead = static_cast<int32_t>(m_layoutKept ? m_layout.nLead : kTsMaxLead);
        const int32_t keepFrom = stopPos > lead ? stopPos - lead : 0;
        result = data.KeepFrom(keepFrom);
        m_nextScan = stopPos > keepFrom ? stopPos - keepFrom : 0;
        m_lastStart = -1;
        m_spanEnd = -1;
    } else if (stopPos > size) {
        SP_LOG_ERROR("NextParsePos is more than LogicData's Length.\n");
        result = data.KeepFrom(size > 0 ? size - 1 : 0);
        m_spanFirst = m_lastStart = m_spanEnd = -1;
        m_nextScan = 0;
    } else if (int64_t{size} - m_spanFirst <= kMaxPendingSpan) {
        result = data.KeepFrom(m_spanFirst);
        const int32_t base = m_spanFirst;
        m_lastStart -= base;
        if (m_spanEnd >= 0) m_spanEnd -= base;
        m_nextScan = stopPos - base;
        m_spanFirst = 0;
    } else {
        SP_LOG_ERROR("LogicData Length is more than 5M.\n");
        result = data.KeepFrom(stopPos);
        m_spanFirst = m_lastStart = m_spanEnd = -1;
        m_nextScan = 0;
    }
    if (m_error != ERR_SUCCESS) {
        result = m_error;
        m_error = ERR_SUCCESS;
    }
    return result;
}

void CTSStream::OnParseBegin() {
    for (auto& entry : m_channels) entry.second->ReleaseDelivered();
}

uint32_t CTSStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (!data.HasBlock() || sink == nullptr) return ERR_NULL_PARAM;
    m_sink = sink;
    m_data = &data;
    OnParseBegin();
    return ScanPackets(data, false);
}

uint32_t CTSStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    // A fake packet after the data lets the last real packet pass the sync check. The
    // bodies of frames from the last ParseData stay valid: the caller may not have taken
    // them yet.
    std::memset(m_flushPacket, 0, sizeof(m_flushPacket));
    m_flushPacket[m_layout.nLead] = kSyncByte;
    const uint32_t set = data.SetData(m_flushPacket, m_layout.nSize);
    if (set != ERR_SUCCESS) return set;
    m_sink = sink;
    m_data = &data;
    const uint32_t result = ScanPackets(data, true);
    for (auto& entry : m_channels) entry.second->FlushChannel();
    return result;
}

uint32_t CTSStream::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* /*ext*/) {
    if (m_data == nullptr || frame == nullptr) return ERR_NULL_PARAM;
    frame->nProgramCount = static_cast<uint16_t>(m_pmtPids.size());
    const uint32_t programNumber = frame->nProgramNumber;
    const auto program = m_programs.find(programNumber);
    const uint32_t videoCount = program != m_programs.end() ? program->second.nVideoCount : 0;
    const uint32_t audioCount = program != m_programs.end() ? program->second.nAudioCount : 0;
    if (frame->nFrameType == FRAME_TYPE_VIDEO) {
        frame->nTotalChannels = static_cast<uint8_t>(videoCount);
    } else if (frame->nFrameType == FRAME_TYPE_AUDIO) {
        frame->nTotalChannels = static_cast<uint8_t>(audioCount);
    }
    // The whole frame: the transport packets since the previous frame ended.
    const int32_t size = m_data->GetSize();
    if (m_spanFirst >= 0 && m_spanEnd >= m_spanFirst && m_spanEnd < size) {
        const int32_t length = m_spanEnd - m_spanFirst + 1;
        if (uint8_t* span = m_data->GetPointer(m_spanFirst, length)) {
            frame->pFrameData = span;
            frame->nFrameDataLen = static_cast<uint32_t>(length);
        }
        m_spanFirst = m_lastStart;
    }
    if (m_sink == nullptr) {
        SP_LOG_WARN("frameCallBack is empty\n");
        return ERR_SUCCESS;
    }
    return m_sink->OnFrame(frame, nullptr);
}

}  // namespace StreamParser
}  // namespace Quolex
