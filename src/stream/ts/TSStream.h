// MPEG-2 transport stream parser (ISO/IEC 13818-1): 188-byte packets with sync byte 0x47,
// the PAT on PID 0, PMTs on the PIDs the PAT names, and PES packets of audio and video on
// the elementary PIDs, each reassembled by a CTsChnStream. Stream type 12.
//
// Packets come in units of 188 bytes, or of 192 (a 4-byte arrival time stamp before each
// packet) or 204 (16 bytes after each): the layout is chosen at the first sync byte from the
// data (see ChooseLayout) and kept from the first accepted packet on; only the 188-byte
// packet inside each unit is read. Packets are accepted when the next unit's sync byte
// follows one unit later, or, when it does not, by the continuity counter of a PID already
// seen; the last packet of a call therefore waits for the next call (or FlushBuffer). The
// whole-frame pointer of a delivered frame covers the transport units from where the
// previous frame ended up to the unit before the one that ended this frame; the body is the
// reassembled payload. Both stay valid until the next ParseData.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/StreamParseBase.h"
#include "stream/ts/TsChnStream.h"
#include "stream/ts/TsPacket.h"

namespace Quolex {
namespace StreamParser {

// Derives from the start-code scanning base because every container parser must, but replaces
// its ParseData with a packet loop of its own: fixed-size packets, not start codes, frame a
// transport stream, and a sync byte is only trusted together with the one a packet later.
class CTSStream : public CStreamParseBase, public IFrameCallBack {
public:
    static constexpr uint32_t kPacketSize = kTsPacketSize;
    static constexpr uint8_t kSyncByte = kTsSyncByte;
    // Transport data kept for a frame that has not ended yet, at most.
    static constexpr int64_t kMaxPendingSpan = 0x500000;

    CTSStream();
    ~CTSStream() override;

    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return STREAM_TYPE_TS; }
    // Accepts the last packet held back and delivers what every channel still holds.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;
    // Completes a channel's frame (program counts, frame rate, whole-frame span) and hands
    // it to the sink of the current call.
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

    // Told where each accepted packet, payload and frame body lies (null: nobody); passed to
    // every channel, also those the PMTs create later.
    void SetDemuxObserver(IDemuxObserver* observer);
    // At the end of input, leave a packet that the input cuts short unread instead of reading
    // it on with the bytes that FlushBuffer adds (for files, whose bytes must all be there).
    void SetWholePacketsOnly(bool on) { m_wholePacketsOnly = on; }

    // Frame type and encode type of a PMT stream_type; false when the entry is skipped.
    static bool GetEncodeType(uint32_t streamType, uint32_t& frameType, uint32_t& encodeType);
    // Creates the channel of an elementary PID, or updates it. 0, or 13.
    uint32_t AddStream(uint32_t programNumber, uint16_t pid, uint32_t frameType, uint32_t encodeType,
                       uint32_t channelIndex);

protected:
    bool MatchStartCode(uint32_t window) override { return (window >> 24) == kSyncByte; }
    bool IsStartCode(uint32_t window) override { return (window >> 24) == kSyncByte; }
    bool ParseHeader(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override { return true; }
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}
    // Routes one accepted packet (the record's pFrameData) to the PAT, a PMT or a channel.
    void OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void OnParseBegin() override;

private:
    struct Program {
        uint16_t nPmtPid = 0;
        uint32_t nProgramNumber = 0;
        uint32_t nVideoCount = 0;
        uint32_t nAudioCount = 0;
    };

    // What ChooseLayout made of the sync byte at a position.
    enum class LayoutChoice { kChosen, kWait, kNotSync };

    uint32_t ScanPackets(CLogicData& data, bool flushing);
    // Picks the packet layout at the sync byte at pos while no packet has been accepted: a
    // 192- or 204-byte layout when four sync bytes stand one unit apart from pos on (at the
    // end of input: two or more up to its end, and no sync byte 188 bytes on), else 188
    // bytes. kNotSync when the byte belongs to a 192-byte unit's time stamp (a run holds at
    // one of the next 4 bytes too). kWait when the data does not reach far enough to tell yet,
    // so that the choice does not depend on where the caller's blocks end.
    LayoutChoice ChooseLayout(const CLogicData& data, int32_t pos, bool flushing);
    // packet: the packet's bytes when the caller has them in one part, else null.
    void AcceptPacket(CLogicData& data, int32_t pos, const uint8_t* packet, const TsPacketHeader& header);
    void RoutePacket(const TsPacketHeader& header, const uint8_t* packet);
    uint32_t SetIndexInLogicData(CLogicData& data, int32_t stopPos);
    int32_t FindResync(const CLogicData& data, int32_t pos) const;
    uint32_t ParsePAT(const TsPacketHeader& header, const uint8_t* packet);
    uint32_t ParsePMT(const TsPacketHeader& header, const uint8_t* packet);
    void ReadTimeDescriptor(ByteReader& programInfo);

    static constexpr uint32_t kPidCount = 8192;

    bool m_patSeen = false;
    std::map<uint16_t, uint32_t> m_pmtPids;         // PMT PID -> program number
    std::map<uint32_t, Program> m_programs;         // program number -> program
    std::map<uint16_t, std::unique_ptr<CTsChnStream>> m_channels;
    std::vector<CTsChnStream*> m_channelByPid;      // fast routing, kPidCount entries
    std::vector<int16_t> m_lastCc;                  // PID -> last continuity counter, -1 none
    std::vector<uint8_t> m_isPmtPid;                // PID -> 1 when it is a key of m_pmtPids
    SPTime m_time{};
    CLogicData* m_data = nullptr;
    uint32_t m_error = 0;

    // Packet span of the pending frame, in logical positions of the current data.
    int32_t m_spanFirst = -1;
    int32_t m_lastStart = -1;
    int32_t m_spanEnd = -1;
    int64_t m_nextScan = 0;

    // Positions in the scan are those of sync bytes; a unit begins m_layout.nLead bytes earlier.
    TsPacketLayout m_layout = kTsLayout188;
    bool m_layoutKept = false;  // set by the first accepted packet

    IDemuxObserver* m_observer = nullptr;
    bool m_wholePacketsOnly = false;
    uint8_t m_packetCopy[kPacketSize];  // a packet cut by the kept/new boundary
    uint8_t m_flushPacket[kTsMaxPacketUnit];
};

}  // namespace StreamParser
}  // namespace Quolex
