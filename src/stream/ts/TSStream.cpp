#include "stream/ts/TSStream.h"

#include <cstring>
#include <new>

#include "core/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

uint16_t PacketPid(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

struct StreamTypeEntry {
    uint8_t nStreamType;
    uint32_t nFrameType;
    uint32_t nEncodeType;
};

// PMT stream_type (ISO/IEC 13818-1 Table 2-34, and the values cameras use for G.711 and
// G.722.1) -> frame type and encode type.
constexpr StreamTypeEntry kStreamTypes[] = {
    {0x02, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG2}, {0x03, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},
    {0x04, FRAME_TYPE_AUDIO, ENC_AUDIO_MPEG},  {0x0F, FRAME_TYPE_AUDIO, ENC_AUDIO_AAC},
    {0x10, FRAME_TYPE_VIDEO, ENC_VIDEO_MPEG4}, {0x1B, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},
    {0x20, FRAME_TYPE_VIDEO, ENC_VIDEO_H264},  {0x21, FRAME_TYPE_VIDEO, 6},
    {0x24, FRAME_TYPE_VIDEO, ENC_VIDEO_H265},  {0x90, FRAME_TYPE_AUDIO, ENC_AUDIO_G711A},
    {0x91, FRAME_TYPE_AUDIO, ENC_AUDIO_G711U}, {0x92, FRAME_TYPE_AUDIO, ENC_AUDIO_G722_1},
};

// PMT section: table_id, section_length, program_number, version, section numbers,
// PCR_PID, program_info_length = 12 bytes before the program descriptors.
constexpr int32_t kPmtFixedLen = 12;
constexpr uint8_t kTimeDescriptorTag = 0xFF;
constexpr uint8_t kTimeDescriptorLen = 6;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint32_t kResultIgnored = ERR_BAD_FORMAT;
constexpr uint32_t kResultTooLong = ERR_INDEX_RANGE;

}  // namespace

CTSStream::CTSStream() : m_channelByPid(kPidCount, nullptr), m_lastCc(kPidCount, -1), m_isPmtPid(kPidCount, 0) {
    ClearFrame(m_packetRecord);
    ClearExt(m_packetExt);
    std::memset(m_packetCopy, 0, sizeof(m_packetCopy));
    std::memset(m_flushPacket, 0, sizeof(m_flushPacket));
    m_flushPacket[0] = kSyncByte;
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
    // User-private stream types are taken as audio of unknown coding.
    if (streamType >= 0x80 && streamType <= 0xFE) {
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
    m_channelByPid[pid] = channel.get();
    m_channels[pid] = std::move(channel);
    return ERR_SUCCESS;
}

int32_t CTSStream::SectionStart(const uint8_t* packet) {
    int32_t offset = 4;
    const uint32_t afc = (packet[3] >> 4) & 3;
    if (afc == 3) offset += packet[4] + 1;
    if (offset >= static_cast<int32_t>(kPacketSize)) return -1;
    if (packet[1] & 0x40) offset += packet[offset] + 1;  // pointer_field
    if (offset + 3 > static_cast<int32_t>(kPacketSize)) return -1;
    return offset;
}

uint32_t CTSStream::ParsePAT(const uint8_t* packet) {
    const int32_t start = SectionStart(packet);
    if (start < 0) return kResultIgnored;
    const uint8_t* section = packet + start;
    const int32_t available = static_cast<int32_t>(kPacketSize) - start;
    const int32_t sectionLength = ((section[1] & 0x0F) << 8) | section[2];
    if (sectionLength > static_cast<int32_t>(kPacketSize)) return kResultTooLong;
    // Entries from byte 8 up to the CRC; sections continued in a later packet are not read.
    const int32_t count = sectionLength >= 9 ? (sectionLength - 9) / 4 : 0;
    for (int32_t i = 0; i < count && 8 + 4 * i + 4 <= available; ++i) {
        const uint8_t* entry = section + 8 + 4 * i;
        const uint32_t program = LoadU16BE(entry);
        const uint16_t pid = static_cast<uint16_t>(((entry[2] & 0x1F) << 8) | entry[3]);
        m_pmtPids[pid] = program;
        m_isPmtPid[pid] = 1;
    }
    m_patSeen = true;
    return ERR_SUCCESS;
}

uint32_t CTSStream::ParsePMT(uint16_t pid, const uint8_t* packet) {
    if (!m_patSeen) return kResultIgnored;
    const int32_t start = SectionStart(packet);
    if (start < 0 || packet[start] != kPmtTableId) return kResultIgnored;
    if (start + kPmtFixedLen > static_cast<int32_t>(kPacketSize)) return kResultIgnored;
    const uint8_t* section = packet + start;
    const uint32_t program = m_pmtPids[pid];
    const int32_t sectionLength = ((section[1] & 0x0F) << 8) | section[2];
    const int32_t programInfoLength = ((section[10] & 0x0F) << 8) | section[11];
    const int32_t end = static_cast<int32_t>(kPacketSize) - start;  // section bytes in this packet

    const uint8_t* descriptor = section + kPmtFixedLen;
    if (programInfoLength >= 2 + kTimeDescriptorLen && kPmtFixedLen + 2 + kTimeDescriptorLen <= end &&
        descriptor[0] == kTimeDescriptorTag && descriptor[1] == kTimeDescriptorLen) {
        m_time.nYear = descriptor[2] + 2000;
        m_time.nMonth = descriptor[3];
        m_time.nDay = descriptor[4];
        m_time.nHour = descriptor[5];
        m_time.nMinute = descriptor[6];
        m_time.nSecond = descriptor[7];
        m_time.nMillisecond = 0;
    }

    uint32_t counts[2] = {0, 0};  // video, audio
    int32_t pos = kPmtFixedLen + programInfoLength;
    int32_t loopEnd = pos + (sectionLength - 13 - programInfoLength);
    if (loopEnd > end) loopEnd = end;
    uint32_t result = ERR_SUCCESS;
    while (pos + 5 <= loopEnd) {
        const uint8_t* entry = section + pos;
        const uint32_t streamType = entry[0];
        const uint16_t elementaryPid = static_cast<uint16_t>(((entry[1] & 0x1F) << 8) | entry[2]);
        const int32_t esInfoLength = ((entry[3] & 0x0F) << 8) | entry[4];
        pos += 5 + esInfoLength;
        uint32_t frameType = 0;
        uint32_t encodeType = 0;
        if (!GetEncodeType(streamType, frameType, encodeType)) continue;
        uint32_t& count = counts[frameType == FRAME_TYPE_VIDEO ? 0 : 1];
        const uint32_t added = AddStream(program, elementaryPid, frameType, encodeType, count);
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
    const uint8_t* packet = frame.pFrameData;
    const uint16_t pid = PacketPid(packet);
    if (pid == 0) {
        ParsePAT(packet);
    } else if (m_isPmtPid[pid] != 0) {
        ParsePMT(pid, packet);
    } else if (CTsChnStream* channel = m_channelByPid[pid]) {
        if (channel->InputPacket(pid, packet, kPacketSize, m_time) == ERR_NO_MEMORY) m_error = ERR_NO_MEMORY;
    }
}

int32_t CTSStream::FindSync(const CLogicData& data, int32_t from, int32_t end) const {
    const int32_t keptSize = data.KeptSize();
    if (from < keptSize) {
        const int32_t stop = end < keptSize ? end : keptSize;
        if (from < stop) {
            const void* hit = std::memchr(data.KeptData() + from, kSyncByte, static_cast<size_t>(stop - from));
            if (hit != nullptr) return static_cast<int32_t>(static_cast<const uint8_t*>(hit) - data.KeptData());
        }
        from = keptSize;
    }
    if (from >= end) return -1;
    const uint8_t* block = data.BlockData();
    const void* hit = std::memchr(block + (from - keptSize), kSyncByte, static_cast<size_t>(end - from));
    return hit == nullptr ? -1 : keptSize + static_cast<int32_t>(static_cast<const uint8_t*>(hit) - block);
}

bool CTSStream::AcceptPacket(CLogicData& data, int32_t pos) {
    if (m_spanFirst < 0)
        m_spanFirst = pos;
    else
        m_spanEnd = pos - 1;
    m_lastStart = pos;
    // A packet cut by the kept/new boundary is read from a copy: joining it would move the
    // kept part under frames already handed out.
    const int32_t keptSize = data.KeptSize();
    uint8_t* packet;
    if (pos >= keptSize) {
        packet = const_cast<uint8_t*>(data.BlockData()) + (pos - keptSize);
    } else if (pos + static_cast<int32_t>(kPacketSize) <= keptSize) {
        packet = const_cast<uint8_t*>(data.KeptData()) + pos;
    } else {
        for (uint32_t i = 0; i < kPacketSize; ++i) m_packetCopy[i] = data.GetByte(pos + static_cast<int32_t>(i));
        packet = m_packetCopy;
    }
    m_packetRecord.nStreamType = STREAM_TYPE_TS;
    m_packetRecord.nValid = 0;
    m_packetRecord.pFrameData = packet;
    m_packetRecord.nFrameDataLen = kPacketSize;
    OutputFrame(m_packetRecord, m_packetExt);
    return true;
}

uint32_t CTSStream::ScanPackets(CLogicData& data, bool flushing) {
    const int32_t size = data.GetSize();
    const int32_t packetSize = static_cast<int32_t>(kPacketSize);
    int32_t pos = m_nextScan < 0 ? 0 : (m_nextScan > size ? size : static_cast<int32_t>(m_nextScan));
    while (int64_t{pos} + packetSize < size) {
        // Fast path: a packet in the caller's block followed by the next sync byte.
        const int32_t keptSize = data.KeptSize();
        if (pos >= keptSize) {
            const uint8_t* p = data.BlockData() + (pos - keptSize);
            if (p[0] == kSyncByte && p[packetSize] == kSyncByte) {
                m_lastCc[PacketPid(p)] = static_cast<int16_t>(p[3] & 0x0F);
                AcceptPacket(data, pos);
                pos += packetSize;
                continue;
            }
        }
        if (data.GetByte(pos) != kSyncByte) {
            const int32_t sync = FindSync(data, pos + 1, size - packetSize);
            pos = sync >= 0 ? sync : size - packetSize;
            continue;
        }
        const uint16_t pid = static_cast<uint16_t>(((data.GetByte(pos + 1) & 0x1F) << 8) | data.GetByte(pos + 2));
        const int16_t cc = static_cast<int16_t>(data.GetByte(pos + 3) & 0x0F);
        if (data.GetByte(pos + packetSize) != kSyncByte) {
            // Suspect packet. Wait until the data for the whole check is there, so that the
            // outcome does not depend on where the caller's blocks end.
            if (!flushing && int64_t{pos} + (packetSize - 1) + packetSize >= size) break;
            int32_t k = 1;
            while (k < packetSize &&
                   !(data.GetByte(pos + k) == kSyncByte && data.GetByte(pos + k + packetSize) == kSyncByte))
                ++k;
            if (k < packetSize) {
                SP_LOG_WARN("Ts Packet is not full %d \n", k);
                pos += k;
                continue;
            }
            if (m_lastCc[pid] < 0) {
                SP_LOG_WARN("Ts Packet Unknown PID:%d\n", pid);
                ++pos;
                continue;
            }
            if (cc != (m_lastCc[pid] + 1) % 16) {
                SP_LOG_WARN("Ts Packet Not continue\n");
                ++pos;
                continue;
            }
        }
        m_lastCc[pid] = cc;
        AcceptPacket(data, pos);
        pos += packetSize;
    }
    return SetIndexInLogicData(data, pos);
}

uint32_t CTSStream::SetIndexInLogicData(CLogicData& data, int32_t stopPos) {
    const int32_t size = data.GetSize();
    uint32_t result;
    if (m_spanFirst < 0) {
        // Nothing pending: keep what is not scanned yet.
        result = data.KeepFrom(stopPos);
        m_nextScan = 0;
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
    const uint32_t set = data.SetData(m_flushPacket, kPacketSize);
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
        const int32_t rate = static_cast<int32_t>(m_rateEstimator.Estimate(*frame));
        frame->nFrameRate = rate < 1 ? 25 : rate;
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
