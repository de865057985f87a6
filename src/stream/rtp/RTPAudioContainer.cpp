#include "stream/rtp/RTPAudioContainer.h"

#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "es/AdtsHeader.h"
#include "es/MPEGAudioHeader.h"

namespace Quolex {
namespace StreamParser {
namespace {

// RFC 3640 3.2.1 with sizeLength 13 and indexLength 3: AU-headers-length (in bits), then one
// 16-bit AU header per access unit.
constexpr uint32_t kAuHeadersLengthSize = 2;
constexpr uint32_t kAuHeaderBits = 16;
constexpr uint32_t kAuHeaderSize = 2;
constexpr uint32_t kSingleAuPrefix = kAuHeadersLengthSize + kAuHeaderSize;
// RFC 2250 3.5: MBZ and Frag_offset in front of every MPEG audio payload.
constexpr uint32_t kMpegAudioHeaderSize = 4;
constexpr uint32_t kAacSamplesPerFrame = 1024;
constexpr uint32_t kVideoClockRate = 90000;

// The index written for a rate outside the ADTS table: 8000 Hz.
constexpr uint32_t kOtherRateIndex = 11;
constexpr uint32_t kLastMakerAudioCode = 33;

uint32_t Saturate(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

}  // namespace

bool CRTPAudioContainer::IsSupported(uint32_t encodeType) {
    // The audio codes 7..16 and 25..33 (the maker's further codes among them), G.711 u-law and
    // the second 8-bit code.
    return (encodeType >= ENC_AUDIO_PCM8 && encodeType <= ENC_AUDIO_PCM16) || encodeType == ENC_AUDIO_G711U ||
           (encodeType >= ENC_AUDIO_G723_1 && encodeType <= kLastMakerAudioCode) || encodeType == ENC_AUDIO_PCM8_SIGNED;
}

uint32_t CRTPAudioContainer::SamplingFrequencyIndex(uint32_t sampleRate) {
    return AdtsSampleRateIndex(sampleRate, kOtherRateIndex);
}

uint32_t CRTPAudioContainer::PlayingTime(uint32_t encodeType, const uint8_t* data, uint32_t size,
                                         uint32_t sampleRate) {
    if (sampleRate == 0 || data == nullptr) return 0;
    switch (encodeType) {
        case ENC_AUDIO_MPEG: return Saturate(CountMpegAudioSamples(data, size) * 1000 / sampleRate);
        case ENC_AUDIO_AAC:
            return Saturate(uint64_t{CountAdtsFrames(data, size)} * kAacSamplesPerFrame * 1000 / sampleRate);
        case ENC_AUDIO_PCM16: return Saturate(uint64_t{size} * 1000 / (uint64_t{sampleRate} * 2));
        case ENC_AUDIO_G711A:
        case ENC_AUDIO_G711U:
        case ENC_AUDIO_PCM8: return Saturate(uint64_t{size} * 1000 / sampleRate);
        default: return 0;
    }
}

void CRTPAudioContainer::InputPacket(const uint8_t* packet, uint32_t length, uint32_t kind) {
    if (!CheckHeader(packet, length, kind)) return;
    BeginPacket();
    if (m_encodeType == ENC_AUDIO_AAC) {
        InputAac(m_payload, m_payloadLength);
    } else if (m_encodeType == ENC_AUDIO_MPEG) {
        if (m_payloadLength > kMpegAudioHeaderSize)
            Append(m_payload + kMpegAudioHeaderSize, m_payloadLength - kMpegAudioHeaderSize);
    } else {
        Append(m_payload, m_payloadLength);
    }
}

// One AU header is the common case. A packet that announces several AU headers whose sizes
// add up to the rest of the payload carries several access units (senders group small frames
// into one packet); each gets an ADTS header of its own. Anything else is taken as one
// access unit behind a single AU header.
void CRTPAudioContainer::InputAac(const uint8_t* payload, uint32_t length) {
    if (length <= kSingleAuPrefix) return;
    ByteReader reader(payload, length);
    uint16_t headerBits = 0;
    if (!reader.ReadU16BE(headerBits)) return;
    const uint32_t count = headerBits / kAuHeaderBits;
    if (headerBits % kAuHeaderBits == 0 && count >= 2 && uint64_t{count} * kAuHeaderSize <= reader.remaining()) {
        ByteReader headers;
        uint64_t total = 0;
        if (reader.SubReader(count * kAuHeaderSize, headers)) {
            uint16_t header = 0;
            while (headers.ReadU16BE(header)) total += header >> 3;
        }
        if (total == reader.remaining()) {
            ByteReader sizes(payload + kAuHeadersLengthSize, count * kAuHeaderSize);
            uint16_t header = 0;
            const uint8_t* unit = nullptr;
            while (sizes.ReadU16BE(header) && reader.ReadBytes(header >> 3, unit)) AppendAdtsFrame(unit, header >> 3);
            return;
        }
    }
    AppendAdtsFrame(payload + kSingleAuPrefix, length - kSingleAuPrefix);
}

// ISO/IEC 13818-7 adts_fixed_header + adts_variable_header: AAC LC, no CRC, buffer fullness
// 0x7FF (variable rate), one raw data block.
void CRTPAudioContainer::AppendAdtsFrame(const uint8_t* accessUnit, uint32_t length) {
    if (length == 0 || length > kAdtsMaxFrameLength - kAdtsHeaderSize) return;
    uint8_t header[kAdtsHeaderSize];
    WriteAdtsHeader(header, kAacLcProfile, SamplingFrequencyIndex(m_sampleRate), GetChannels(),
                    kAdtsHeaderSize + length);
    Append(header, kAdtsHeaderSize);
    Append(accessUnit, length);
}

bool CRTPAudioContainer::OutputAudioFrame(uint32_t sampleRate, uint32_t channels) {
    if (!HaveFrameData()) {
        DropFrame();
        m_newFrame = 1;
        return false;
    }
    ++m_frameCounter;
    if (DiscardLostFrame()) return true;

    FrameInfo frame;
    FillFrameRecord(frame, FRAME_TYPE_AUDIO);
    frame.nEncodeType = m_encodeType;
    frame.nTotalChannels = static_cast<uint8_t>(m_channelCount);
    frame.nChannels = static_cast<int32_t>(channels);
    frame.nSamplesPerSec = static_cast<int32_t>(sampleRate);
    const uint32_t timeStamp = NextTimeStamp(sampleRate);
    frame.nTimeStamp = timeStamp;

    if (m_encodeType == ENC_AUDIO_PCM16) {
        // Half a sample: the frame waits for the rest in the next packet.
        if ((m_frame.Size() & 1) != 0) return false;
        uint8_t* samples = m_frame.Data();
        for (uint32_t i = 0; i + 1 < m_frame.Size(); i += 2) {
            const uint8_t high = samples[i];
            samples[i] = samples[i + 1];
            samples[i + 1] = high;
        }
    }
    if (m_sink != nullptr) {
        m_sink->OnFrame(&frame, nullptr);
        RememberOutput(timeStamp, m_audioRtpTime);
        m_lastPlayingTime = PlayingTime(m_encodeType, m_frame.Data(), m_frame.Size(), sampleRate);
        ++m_framesOutput;
    }
    m_newFrame = 1;
    return true;
}

// Milliseconds from the RTP clock. The clock of an audio payload should run at the sample
// rate, but some senders use 90 kHz: a step longer than the frame's own playing time reveals
// that, and the 90 kHz reading then holds for the rest of the stream. Unsigned 32-bit
// arithmetic throughout (a long gap wraps).
uint32_t CRTPAudioContainer::NextTimeStamp(uint32_t sampleRate) {
    uint32_t step = m_audioRtpTime - m_lastOutputRtpTime;
    if (m_audioRtpTime < m_lastOutputRtpTime) step -= 1;
    if (m_framesOutput == 0) return sampleRate != 0 ? SnapStartTime(m_lastOutputTime) : 0;
    if (sampleRate == 0) return 0;
    const uint32_t gap = m_frameCounter - m_lastOutputCounter;
    if (gap == 1 || gap == 2) {
        const uint32_t byRate = step * 1000u / sampleRate;
        // The step measures the previous frame, which may hold more access units than this
        // one (senders group a varying number per packet): either length is acceptable.
        // Without a known length (codecs whose duration is not derived from the data) the
        // clock is taken to run at the sample rate, as RFC 3551 requires.
        uint32_t playing = PlayingTime(m_encodeType, m_frame.Data(), m_frame.Size(), sampleRate);
        if (m_lastPlayingTime > playing) playing = m_lastPlayingTime;
        if (byRate <= playing || playing == 0) return m_lastOutputTime + byRate;
        m_audioClock90k = 1;
        return m_lastOutputTime + step * 1000u / kVideoClockRate;
    }
    return m_lastOutputTime + step * 1000u / (m_audioClock90k != 0 ? kVideoClockRate : sampleRate);
}

}  // namespace StreamParser
}  // namespace Quolex
