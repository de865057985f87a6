/*
 * Checks each RTP packet's fixed header and hands it to a video or an audio container, chosen by
 * its payload type; the marker bit, or an audio container that outputs every packet, makes that
 * container emit its frame to the sink. Callers declare the payload types, encode types, audio
 * rate and channels through string parameters. SetParam tries the stream's own names first and
 * passes any other name to whichever containers exist. Encode types must therefore be set before
 * per-container parameters, since setting an encode type destroys and rebuilds its container.
 */
#include "stream/rtp/RTPStream.h"

#include "core/ByteReader.h"

#include <cstring>
#include <new>

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint32_t kRtpVersion = 2;
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;

bool Is(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

}  // namespace

CRTPStream::CRTPStream() = default;
CRTPStream::~CRTPStream() = default;

uint32_t CRTPStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    const int32_t length = data.GetSize();
    if (length < static_cast<int32_t>(CRTPMediaContainer::kFixedHeaderSize)) return ERR_NULL_PARAM;
    const uint8_t* packet = data.GetPointer(0, length);
    if (packet == nullptr) return ERR_NULL_PARAM;
    m_sink = sink;
    const uint32_t size = static_cast<uint32_t>(length);
    ByteReader header(packet, size);
    uint8_t flags = 0;
    uint8_t markerAndType = 0;
    // The version is the top two bits of the first byte: 0x80 >> 6 gives 2 and passes, while 0x40
    // >> 6 gives 1 and is rejected.
    if (!header.ReadU8(flags) || !header.ReadU8(markerAndType) || (flags >> 6) != kRtpVersion) return ERR_NULL_PARAM;
    // A second byte of 0xE0 gives payload type 0x60 (96) with the marker set.
    const uint32_t payloadType = markerAndType & kPayloadTypeMask;
    const bool marker = (markerAndType & kMarkerBit) != 0;
    // While both payload types are still at their default of 0, only type-0 packets get past this
    // check.
    if (payloadType != m_videoPayloadType && payloadType != m_audioPayloadType) return ERR_NULL_PARAM;

    // The != 0 test sends type 0 to the audio branch even when the video payload type is also 0.
    if (payloadType != 0 && payloadType == m_videoPayloadType) {
        if (!m_video) return ERR_NULL_PARAM;
        m_video->SetSink(sink);
        m_video->InputPacket(packet, size, CRTPMediaContainer::kKindVideo);
        if (marker) m_video->OutputVideoFrame();
        return ERR_SUCCESS;
    }
    // The audio payload type, or payload type 0 (PCMU, RFC 3551), which is always audio.
    if (!m_audio) return ERR_NULL_PARAM;
    m_audio->SetSink(sink);
    // Rate and channels are pushed on every packet, so a later SetParam takes effect on the next
    // packet.
    m_audio->SetSampleRate(m_audioSampleRate);
    m_audio->SetChannels(m_audioChannels);
    m_audio->InputPacket(packet, size, CRTPMediaContainer::kKindAudio);
    if (m_audio->OutputsEveryPacket() || marker) m_audio->OutputAudioFrame(m_audioSampleRate, m_audioChannels);
    return ERR_SUCCESS;
}

bool CRTPStream::SetParam(const char* key, uint32_t value) {
    // A null key is ignored but still reported as success.
    if (key == nullptr) return true;
    // A non-stream name goes to both containers; the video flag limits deinterlace and frame rate
    // to the video one.
    if (!SetStreamParam(key, value)) {
        if (m_audio) SetContainerParam(*m_audio, key, value, false);
        if (m_video) SetContainerParam(*m_video, key, value, true);
    }
    return true;
}

// The six parameters of the stream itself; false for any other name.
bool CRTPStream::SetStreamParam(const char* key, uint32_t value) {
    if (Is(key, "rtp_encode_type")) {
        // The old container and any per-container settings it held are dropped. If the type is
        // unsupported or allocation fails, the pointer stays null and packets of that payload type
        // are rejected, but the encode type is still recorded.
        m_video.reset();
        m_videoEncodeType = value;
        if (CRTPVideoContainer::IsSupported(value)) m_video.reset(new (std::nothrow) CRTPVideoContainer(value));
    } else if (Is(key, "rtp_audio_encode_type")) {
        m_audio.reset();
        m_audioEncodeType = value;
        if (CRTPAudioContainer::IsSupported(value)) m_audio.reset(new (std::nothrow) CRTPAudioContainer(value));
    } else if (Is(key, "rtp_payload_type")) {
        m_videoPayloadType = value;
    } else if (Is(key, "rtp_audio_payload_type")) {
        m_audioPayloadType = value;
    } else if (Is(key, "rtp_audio_sample")) {
        m_audioSampleRate = value;
    } else if (Is(key, "rtp_audio_channels")) {
        m_audioChannels = value;
    } else {
        return false;
    }
    return true;
}

void CRTPStream::SetContainerParam(CRTPMediaContainer& container, const char* key, uint32_t value, bool video) {
    if (Is(key, "rtp_channel_count")) {
        container.SetChannelCount(value);
    } else if (Is(key, "rtp_channel_id")) {
        container.SetChannelId(value);
    } else if (Is(key, "rtp_discard_flag")) {
        container.SetDiscardFlag(value != 0);
    } else if (video && Is(key, "rtp_deinter_lace")) {
        container.SetDeinterlace(value);
    } else if (video && Is(key, "rtp_frame_rate")) {
        container.SetFrameRate(value);
    }
}

bool CRTPStream::GetParam(const char* key, uint32_t& value) {
    if (key == nullptr) return true;
    // The table is built from the current field values on each call.
    const struct {
        const char* name;
        uint32_t value;
    } stream[] = {{"rtp_encode_type", m_videoEncodeType},     {"rtp_audio_encode_type", m_audioEncodeType},
                  {"rtp_payload_type", m_videoPayloadType},   {"rtp_audio_payload_type", m_audioPayloadType},
                  {"rtp_audio_sample", m_audioSampleRate},    {"rtp_audio_channels", m_audioChannels}};
    for (const auto& entry : stream) {
        if (Is(key, entry.name)) {
            value = entry.value;
            return true;
        }
    }
    // The audio container answers first and the video container, when there is one, wins.
    const CRTPMediaContainer* containers[] = {m_audio.get(), m_video.get()};
    // Audio is visited first, so the video container's value overwrites it when both exist.
    for (const CRTPMediaContainer* container : containers) {
        if (container == nullptr) continue;
        if (Is(key, "rtp_channel_count")) value = container->GetChannelCount();
        if (Is(key, "rtp_channel_id")) value = container->GetChannelId();
        if (Is(key, "rtp_discard_flag")) value = container->GetDiscardFlag();
    }
    if (m_video) {
        if (Is(key, "rtp_deinter_lace")) value = m_video->GetDeinterlace();
        if (Is(key, "rtp_frame_rate")) value = m_video->GetFrameRate();
    }
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
