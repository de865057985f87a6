// RTP stream parser (RFC 3550), stream type 20. Every ParseData call is one whole RTP packet
// (the caller strips any transport framing such as RTSP interleaving); nothing is kept
// between calls. The payload formats are not detected: the caller declares them through the
// string parameters below (payload types, encode types, audio rate and channels), and the
// packets of the video and the audio payload type are handed to one video and one audio
// container, which deliver frames with stream type 20 to the sink.
//
// Parameters: "rtp_encode_type" and "rtp_audio_encode_type" (re)create the containers, so the
// per-container parameters ("rtp_channel_count", "rtp_channel_id", "rtp_discard_flag",
// "rtp_deinter_lace", "rtp_frame_rate") only reach containers that exist when they are set.
#pragma once

#include <cstdint>
#include <memory>

#include "core/StreamParseBase.h"
#include "stream/rtp/RTPAudioContainer.h"
#include "stream/rtp/RTPVideoContainer.h"

namespace Quolex {
namespace StreamParser {

// Derives from the start-code scanning base because every container parser must, but replaces
// its ParseData: each call is one whole packet whose header says where the payload lies, so
// nothing is scanned for and nothing is kept.
class CRTPStream : public CStreamParseBase, public IFrameCallBack {
public:
    CRTPStream();
    ~CRTPStream() override;

    // 0, or 6 for a packet shorter than the fixed header, of another RTP version, of a
    // payload type that was not declared, or without a container for its payload type.
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return STREAM_TYPE_RTP; }
    // Always true; unknown names are ignored.
    bool SetParam(const char* key, uint32_t value) override;
    // Always true; unknown names (and container names without the container) leave value as
    // it is.
    bool GetParam(const char* key, uint32_t& value) override;
    uint32_t OnFrame(FrameInfo* /*frame*/, ExtKXAVIFrameInfo* /*ext*/) override { return 0; }

protected:
    // Not used: ParseData does not scan for start codes.
    bool MatchStartCode(uint32_t /*window*/) override { return true; }
    bool IsStartCode(uint32_t /*window*/) override { return true; }
    bool ParseHeader(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override { return true; }
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    bool SetStreamParam(const char* key, uint32_t value);
    void SetContainerParam(CRTPMediaContainer& container, const char* key, uint32_t value, bool video);

    std::unique_ptr<CRTPAudioContainer> m_audio;
    std::unique_ptr<CRTPVideoContainer> m_video;
    uint32_t m_videoPayloadType = 0;
    uint32_t m_videoEncodeType = 0;
    uint32_t m_audioPayloadType = 0;
    uint32_t m_audioEncodeType = 0;
    uint32_t m_audioSampleRate = 0;
    uint32_t m_audioChannels = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
