// MPEG-2 program stream parser (ISO/IEC 13818-1 2.5) as surveillance devices send it: packs
// of video and audio PES packets, private stream 1, and a program stream map that may carry
// the maker's "KXES" descriptors or HIK descriptors (wall-clock time, picture size, frame
// interval, audio parameters). Stream types 7, 31 (once a "KXES" descriptor is met) and 145
// (once a HIK descriptor is met). Program streams as ffmpeg writes them are read too: MPEG-1
// system packs and packet headers (-f mpeg), no map (the stream ids give the classes, the first
// parameter set the video coding), PES packets cut in the middle of pictures.
//
// Two levels: the scanning loop of the base cuts the input into whole packs (a pack ends
// where the next pack header begins); each pack is then walked unit by unit. Audio PES
// packets become frames at once; video PES payloads go to the shared frame assembler, which
// cuts them into pictures wherever a picture begins, with the codec parsers; maps go to the parser's CPSStreamMap, which
// also gives the stream classes, audio parameters and wall-clock time. Frame bodies stay
// valid until the next ParseData; the whole-frame pointer covers the packs that arrived since
// the previous frame.
#pragma once

#include <cstdint>

#include "core/FrameArena.h"
#include "core/StreamParseBase.h"
#include "stream/assembly/DemuxObserver.h"
#include "stream/assembly/ESFrameAssembler.h"
#include "stream/assembly/FrameRateEstimator.h"
#include "stream/assembly/PESParser.h"
#include "stream/ps/PSStreamMap.h"

namespace Quolex {
namespace StreamParser {

class CPSStream : public CStreamParseBase, public IFrameCallBack {
public:
    static constexpr uint32_t kPackStart = 0x000001BA;
    static constexpr uint32_t kSystemHeader = 0x000001BB;
    static constexpr uint32_t kProgramStreamMap = 0x000001BC;
    static constexpr uint32_t kPrivateStream1 = 0x000001BD;
    static constexpr uint32_t kPackHeaderLen = 14;
    // Encode type of the device-specific coding that has no parser but a frame of its own.
    static constexpr uint32_t kEncodeDevice = CPSStreamMap::kEncodeDevice;
    // Pack bytes held for the whole-frame span of a frame not yet complete, at most.
    static constexpr int32_t kMaxPendingSpan = 0x500000;

    CPSStream();
    ~CPSStream() override;

    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return m_map.StreamType(); }
    bool SetParam(const char* key, uint32_t value) override;
    // Completes the last pack and delivers its audio and the last buffered video frame.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;
    // Packs (nStreamType 7) from the outer loop and pictures (nStreamType 11) from the
    // assembler.
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

    // Reads a program stream map unit (from its start code on) into the map; returns how many
    // bytes it took (see CPSStreamMap::Parse).
    uint32_t ParsePSMapTable(const uint8_t* data, uint32_t length) { return m_map.Parse(data, length); }

    // First unit start (00 00 01 xx, xx >= 0xBA: pack header, system header, map or PES) at
    // or after from whose four bytes have arrived, with its code; -1 when there is none.
    // The one search for units across the kept bytes and the block.
    static int32_t FindUnit(const CLogicData& data, int32_t from, uint32_t& code);

    // Told where each pack, PES payload and frame body lies (null: nobody).
    void SetDemuxObserver(IDemuxObserver* observer) { m_observer = observer; }
    // Whether the pack header that opens pack is an MPEG-1 one (ISO/IEC 11172-1 2.4.3.2);
    // false also when too few bytes are there to tell.
    static bool IsMpeg1Pack(const uint8_t* pack, uint32_t length);
    // The payload of the PES packet at pes in a pack of the given layout (see ReadPacket);
    // the bytes the packet takes.
    static uint32_t PacketPayload(const uint8_t* pes, uint32_t length, bool mpeg1, PESPayload& payload);

    // Set by the HIK wrapper from the media header in front of the stream.
    void SetHIKMediaInfo(const HIKMediaInfo& info) { m_map.SetHIKMediaInfo(info); }

    // What the map and descriptors said so far (for the wrapper and tests).
    const CPSStreamMap& Map() const { return m_map; }
    const KXVideoInfo* GetKXVideoInfo() const { return m_map.GetKXVideoInfo(); }
    const KXAudioInfo* GetKXAudioInfo() const { return m_map.GetKXAudioInfo(); }
    const HIKStreamInfo* GetHIKStreamInfo() const { return m_map.GetHIKStreamInfo(); }
    const HIKDeviceInfo* GetHIKDeviceInfo() const { return m_map.GetHIKDeviceInfo(); }
    const HIKVideoInfo* GetHIKVideoInfo() const { return m_map.GetHIKVideoInfo(); }
    const HIKAudioInfo* GetHIKAudioInfo() const { return m_map.GetHIKAudioInfo(); }
    const SPTime& GetCurrentTime() const { return m_map.GetCurrentTime(); }
    // stream_type the map gives an elementary_stream_id, or -1.
    int32_t GetMappedStreamType(uint8_t streamId) const { return m_map.MappedStreamType(streamId); }
    uint32_t GetVideoEncodeType() const { return m_videoEncodeType; }
    uint32_t GetAudioEncodeType() const { return m_audioEncodeType; }

protected:
    LeadBytes StartCodeLeadBytes() const override;
    int32_t ScanStart(const CLogicData&) override { return m_scanStart; }
    bool MatchStartCode(uint32_t window) override;
    bool IsStartCode(uint32_t window) override { return window == kPackStart; }
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}
    void OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void OnParseBegin() override;

private:
    enum class Kind { Video = 0, Audio = 1, Private = 2 };

    // The base's scanning loop, then what the next call needs of this one's data.
    uint32_t ParsePacks(CLogicData& data, IFrameCallBack* sink);
    uint32_t RetainPendingPacks(CLogicData& data);

    // Pack cutting, in the logical buffer. Each is false while the bytes it needs have not
    // all arrived.
    bool TrySkipPSHeader(const CLogicData& data, int32_t pack, int32_t& pos);
    bool TrySkipPESOrSystemHeader(const CLogicData& data, int32_t& pos, bool pesMode);
    static bool IsValidIdAt(const CLogicData& data, int32_t pos, bool& available);

    // Pack walk.
    void WalkPack(const uint8_t* pack, uint32_t length);
    bool IsAudioStream(uint8_t streamId);
    bool IsVideoStream(uint8_t streamId);
    uint32_t HandleVideoPES(const uint8_t* data, uint32_t length);
    uint32_t HandlePrivateStream(const uint8_t* data, uint32_t length);
    uint32_t BuildAndCallBackAudioFrame(const uint8_t* data, uint32_t length);
    static uint32_t SkipPES(const uint8_t* data, uint32_t length);
    // A PES packet's payload in the layout of the pack it is in (MPEG-1 or MPEG-2), and its PTS
    // (for an MPEG-1 packet the one ReadPacket read last).
    uint32_t ReadPacket(const uint8_t* data, uint32_t length, PESPayload& payload);
    bool PacketPts(const uint8_t* data, uint32_t length, uint64_t& pts) const;

    // Frames.
    void DeliverVideo(FrameInfo& frame);
    void TakeFrameSpan(FrameInfo& frame);
    void AdvanceTime(Kind kind, uint32_t timeStamp, SPTime& time);

    bool m_autoDetectVideoEncodeType = false;
    bool m_mpeg1Pack = false;  // the pack being walked is an MPEG-1 one
    bool m_mpeg1HasPts = false;
    uint64_t m_mpeg1Pts = 0;
    bool m_dropBeforePsMap = false;
    bool m_psMapSeen = false;
    bool m_dropBeforeI = false;
    bool m_iFrameSeen = false;
    uint64_t m_prevPts = 0;
    uint64_t m_curPts = 0;
    uint32_t m_lastTimeStamp[3] = {0, 0, 0};  // ms, per Kind
    uint64_t m_accumulated[3] = {0, 0, 0};    // ms since the last I frame, per Kind

    CPSStreamMap m_map;
    SPTime m_timeAtVideo{};   // the map's time as it stood when the last video frame was delivered
    SPTime m_lastITime{};     // time handed to the last I frame
    FrameInfo m_lastIFrame;
    bool m_haveIFrame = false;
    int32_t m_counter[3] = {1, 1, 1};  // next nFrameSeq, per Kind
    uint32_t m_ptsFrameRate = 0;
    uint32_t m_audioEncodeType = 0;
    uint32_t m_videoEncodeType = 0;
    uint32_t m_resume = 0;

    CESFrameAssembler m_assembler;
    CFrameArena m_bodies;  // bodies and joined spans of the frames delivered in this call
    uint32_t m_nonParsableSubType = 1;
    bool m_damagedPes = false;
    CFrameRateEstimator m_rateEstimator;

    // Packs that arrived since the last delivered frame (logical positions, end inclusive;
    // -1 when none). Their bytes are kept across calls, up to kMaxPendingSpan, so that the
    // whole-frame span does not depend on how the input was cut into blocks.
    CLogicData* m_data = nullptr;
    int32_t m_spanFirst = -1;
    int32_t m_spanLast = -1;
    int32_t m_scanStart = 0;         // where the next call resumes scanning
    uint32_t m_expectedKept = 0;     // bytes kept by the last call, to notice a reset input

    IDemuxObserver* m_observer = nullptr;
    uint64_t m_packOffset = 0;    // stream offset of the pack ParseHeader cut last
    uint64_t m_audioEsBytes = 0;  // audio payload bytes delivered so far

    uint8_t m_flushCode[4] = {0x00, 0x00, 0x01, 0xBA};
    bool m_flushing = false;
};

}  // namespace StreamParser
}  // namespace Quolex
