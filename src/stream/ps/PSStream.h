// MPEG-2 program stream parser (ISO/IEC 13818-1 2.5) as surveillance devices send it: packs
// of video and audio PES packets, private stream 1, and a program stream map that may carry
// the maker's "KXES" descriptors or HIK descriptors (wall-clock time, picture size, frame
// interval, audio parameters). Stream types 7, 31 (once a "KXES" descriptor is met) and 145
// (once a HIK descriptor is met).
//
// Two levels: the scanning loop of the base cuts the input into whole packs (a pack ends
// where the next pack header begins); each pack is then walked unit by unit. Audio PES
// packets become frames at once; video PES payloads go to the shared frame assembler, which
// cuts them into pictures with the codec parsers. Frame bodies stay valid until the next
// ParseData; the whole-frame pointer covers the packs that arrived since the previous frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/FrameArena.h"
#include "core/StreamParseBase.h"
#include "stream/assembly/ESFrameAssembler.h"
#include "stream/assembly/FrameRateEstimator.h"
#include "stream/assembly/PESParser.h"

namespace Quolex {
namespace StreamParser {

// Decoded "KXES" video descriptor (20 bytes in the map). Only the time is used here.
struct KXVideoInfo {
    uint16_t nValue4 = 0;
    uint16_t nValue6 = 0;
    uint16_t nWidth = 0;   // stored + 0x1234
    uint16_t nHeight = 0;  // stored + 0x1234
    uint16_t nValue12 = 0;
    uint16_t nValue14 = 0;
    uint32_t nTime = 0;    // packed wall-clock time, little-endian in the map
};

// Decoded "KXES" audio descriptor.
struct KXAudioInfo {
    uint16_t nValue4 = 0;
    uint16_t nEncodeType = 0;
    uint32_t nSampleRate = 0;
    uint16_t nBitsPerSample = 0;
    uint16_t nChannels = 0;
};

struct HIKStreamInfo {
    uint8_t nInfo = 0;  // low three bits of byte 11
};

struct HIKDeviceInfo {
    uint8_t abyInfo[16] = {};
};

struct HIKVideoInfo {
    uint16_t nWidth = 0;
    uint16_t nHeight = 0;
    uint8_t bProgressive = 0;
    uint8_t nBits56 = 0;
    uint8_t nBit3 = 0;
    uint8_t nBits02 = 0;
    uint32_t nFrameInterval = 0;  // 90 kHz units
    uint8_t nBit0 = 0;
};

struct HIKAudioInfo {
    uint16_t nCoding = 0;
    uint8_t nChannelFlag = 0;
    uint32_t nSampleRate = 0;
    uint32_t nBitRate = 0;
};

// The 40-byte media header that precedes a HIK program stream ("IMKH"), as far as the
// parser uses it. All fields little-endian in the header.
struct HIKMediaInfo {
    uint16_t nValue10 = 0;
    uint16_t nValue12 = 0;
    uint8_t nChannels = 0;
    uint8_t nBitsPerSample = 0;
    uint32_t nSampleRate = 0;
    uint32_t nBitRate = 0;
};

class CPSStream : public CStreamParseBase, public IFrameCallBack {
public:
    static constexpr uint32_t kPackStart = 0x000001BA;
    static constexpr uint32_t kSystemHeader = 0x000001BB;
    static constexpr uint32_t kProgramStreamMap = 0x000001BC;
    static constexpr uint32_t kPrivateStream1 = 0x000001BD;
    static constexpr uint32_t kPackHeaderLen = 14;
    // Encode type of the device-specific coding that has no parser but a frame of its own.
    static constexpr uint32_t kEncodeDevice = 129;
    // Pack bytes held for the whole-frame span of a frame not yet complete, at most.
    static constexpr int32_t kMaxPendingSpan = 0x500000;

    CPSStream();
    ~CPSStream() override;

    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return m_streamType; }
    bool SetParam(const char* key, uint32_t value) override;
    // Completes the last pack and delivers its audio and the last buffered video frame.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;
    // Packs (nStreamType 7) from the outer loop and pictures (nStreamType 11) from the
    // assembler.
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;

    // The inner level's named operations; each takes the bytes from a start code on and
    // returns how many it consumed.
    uint32_t ParsePSMapTable(const uint8_t* data, uint32_t length);
    uint32_t ParseKXVideoDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseKXAudioDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseHIKStreamDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseHIKDeviceDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseHIKAudioDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseHIKVideoDescriptor(const uint8_t* data, uint32_t length);
    uint32_t ParseHIKVideoClipDescriptor(const uint8_t* data, uint32_t length);
    uint32_t BuildAndCallBackAudioFrame(const uint8_t* data, uint32_t length);

    // Set by the HIK wrapper from the media header in front of the stream.
    void SetHIKMediaInfo(const HIKMediaInfo& info);

    // What the map and descriptors said so far (for the wrapper and tests).
    const KXVideoInfo* GetKXVideoInfo() const { return m_kxVideo.get(); }
    const KXAudioInfo* GetKXAudioInfo() const { return m_kxAudio.get(); }
    const HIKStreamInfo* GetHIKStreamInfo() const { return m_hikStream.get(); }
    const HIKDeviceInfo* GetHIKDeviceInfo() const { return m_hikDevice.get(); }
    const HIKVideoInfo* GetHIKVideoInfo() const { return m_hikVideo.get(); }
    const HIKAudioInfo* GetHIKAudioInfo() const { return m_hikAudio.get(); }
    const SPTime& GetCurrentTime() const { return m_time; }
    // stream_type the map gives an elementary_stream_id, or -1.
    int32_t GetMappedStreamType(uint8_t streamId) const { return m_psMap[streamId]; }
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

    // Pack cutting.
    bool TrySkipPSHeader(CLogicData& data, int32_t pack, int32_t& pos);
    // 1: skipped (pos moved), 0: incomplete.
    bool TrySkipPESOrSystemHeader(CLogicData& data, int32_t& pos, bool pesMode);
    bool Peek(CLogicData& data, int32_t pos, uint8_t* out, int32_t n) const;
    bool IsValidIdAt(CLogicData& data, int32_t pos, bool& available) const;

    // Pack walk.
    void WalkPack(const uint8_t* pack, uint32_t length);
    bool IsAudioStream(uint8_t streamId);
    bool IsVideoStream(uint8_t streamId);
    uint32_t HandleVideoPES(const uint8_t* data, uint32_t length);
    uint32_t HandlePrivateStream(const uint8_t* data, uint32_t length);
    static uint32_t SkipPES(const uint8_t* data, uint32_t length);

    // Map.
    void WalkDescriptors(const uint8_t* data, uint32_t length, uint32_t streamId);
    template <typename Record>
    static Record* Ensure(std::unique_ptr<Record>& record);

    // Frames.
    void DeliverVideo(FrameInfo& frame);
    void FillAudioParameters(FrameInfo& frame, const uint8_t* payload, uint32_t length);
    void TakeFrameSpan(FrameInfo& frame);
    void AdvanceTime(Kind kind, uint32_t timeStamp, SPTime& time);

    uint32_t m_streamType = STREAM_TYPE_PS;
    bool m_autoDetectVideoEncodeType = false;
    bool m_dropBeforePsMap = false;
    bool m_psMapSeen = false;
    bool m_dropBeforeI = false;
    bool m_iFrameSeen = false;
    uint64_t m_prevPts = 0;
    uint64_t m_curPts = 0;
    uint32_t m_lastTimeStamp[3] = {0, 0, 0};  // ms, per Kind
    uint64_t m_accumulated[3] = {0, 0, 0};    // ms since the last I frame, per Kind

    std::unique_ptr<KXVideoInfo> m_kxVideo;
    std::unique_ptr<KXAudioInfo> m_kxAudio;
    std::unique_ptr<HIKStreamInfo> m_hikStream;
    std::unique_ptr<HIKDeviceInfo> m_hikDevice;
    std::unique_ptr<HIKVideoInfo> m_hikVideo;
    std::unique_ptr<HIKAudioInfo> m_hikAudio;
    std::unique_ptr<HIKMediaInfo> m_hikMedia;

    SPTime m_time{};          // current wall-clock time, from the descriptors
    SPTime m_timeAtVideo{};   // m_time as it stood when the last video frame was delivered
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
    std::array<int16_t, 256> m_psMap;  // elementary_stream_id -> stream_type, -1 none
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

    uint8_t m_flushCode[4] = {0x00, 0x00, 0x01, 0xBA};
    bool m_flushing = false;
};

}  // namespace StreamParser
}  // namespace Quolex
