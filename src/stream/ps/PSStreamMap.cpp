// CPSStream: the program stream map with its descriptors, the stream classes, the audio
// parameters and the wall-clock time of frames.
#include <cstring>
#include <new>

#include "core/ByteReader.h"
#include "core/PackedTime.h"
#include "es/MPEGAudioHeader.h"
#include "rodir/Log.h"
#include "stream/ps/PSStream.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kMapMinLen = 16;
constexpr uint32_t kKXDescriptorLen = 20;
constexpr uint16_t kKXOffset = 0x1234;
constexpr uint32_t kMapErrorResult = 4;
constexpr uint8_t kHIKStreamTag = 0x40;
constexpr uint8_t kHIKDeviceTag = 0x41;
constexpr uint8_t kHIKVideoTag = 0x42;
constexpr uint8_t kHIKAudioTag = 0x43;
constexpr uint8_t kHIKVideoClipTag = 0x44;
constexpr uint32_t kEncodeG726 = 28;

struct StreamTypeEntry {
    uint8_t nStreamType;
    uint32_t nEncodeType;
    bool bAutoDetectable;  // not taken while auto-detection of the video coding is on
};

// Program stream map stream_type (ISO/IEC 13818-1 Table 2-34 and the private values that
// cameras use) -> video encode type.
constexpr StreamTypeEntry kVideoTypes[] = {
    {0x02, ENC_VIDEO_MPEG2, true}, {0x10, ENC_VIDEO_MPEG4, true}, {0x1B, ENC_VIDEO_H264, true},
    {0x24, ENC_VIDEO_H265, true},  {0x80, ENC_VIDEO_SVAC, true},  {0xB0, CPSStream::kEncodeDevice, false},
    {0xB1, ENC_VIDEO_JPEG, false},
};

// ... -> audio encode type.
constexpr StreamTypeEntry kAudioTypes[] = {
    {0x03, ENC_AUDIO_MPEG, false},    {0x04, ENC_AUDIO_MPEG, false},  {0x0F, ENC_AUDIO_AAC, false},
    {0x90, ENC_AUDIO_G711A, false},   {0x91, ENC_AUDIO_G711U, false}, {0x92, ENC_AUDIO_G722_1, false},
    {0x96, kEncodeG726, false},       {0x9C, ENC_AUDIO_PCM8, false},
};

template <size_t N>
const StreamTypeEntry* FindType(const StreamTypeEntry (&table)[N], int32_t streamType) {
    for (const StreamTypeEntry& entry : table)
        if (entry.nStreamType == streamType) return &entry;
    return nullptr;
}

// G.726 by bit rate (40, 32, 24 and 16 kbit/s).
uint32_t G726EncodeType(uint32_t bitRate) {
    switch (bitRate) {
        case 40000: return 27;
        case 32000: return 28;
        case 24000: return 29;
        case 16000: return 30;
        default: return 0;
    }
}

// ADTS sampling_frequency_index (ISO/IEC 14496-3 Table 1.18), 0..12.
constexpr int32_t kAdtsSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t DaysInMonth(int64_t month, int64_t year) {
    switch (month) {
        case 2: return IsLeapYear(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;  // also for month values no descriptor should hold
    }
}

int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

template <typename Record>
Record* CPSStream::Ensure(std::unique_ptr<Record>& record) {
    if (!record) record.reset(new (std::nothrow) Record());
    return record.get();
}

// ---- Stream classes ----

bool CPSStream::IsAudioStream(uint8_t streamId) {
    const int32_t mapped = m_psMap[streamId];
    if (mapped >= 0) {
        if (const StreamTypeEntry* entry = FindType(kAudioTypes, mapped)) {
            m_audioEncodeType = entry->nEncodeType;
            return true;
        }
    }
    return streamId >= 0xC0 && streamId <= 0xDF;
}

bool CPSStream::IsVideoStream(uint8_t streamId) {
    const int32_t mapped = m_psMap[streamId];
    if (mapped >= 0) {
        if (const StreamTypeEntry* entry = FindType(kVideoTypes, mapped)) {
            if (!(entry->bAutoDetectable && m_autoDetectVideoEncodeType)) m_videoEncodeType = entry->nEncodeType;
            return true;
        }
    }
    return streamId >= 0xE0 && streamId <= 0xEF;
}

// ---- Program stream map (ISO/IEC 13818-1 2.5.4) ----

uint32_t CPSStream::ParsePSMapTable(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < kMapMinLen) {
        SP_LOG_ERROR("PS MAP must more than %d bytes, actual:%d.\n", kMapMinLen, length);
        return kMapErrorResult;
    }
    const uint32_t mapLength = LoadU16BE(data + 4) + 6u;
    if (mapLength > length) {
        SP_LOG_ERROR("Program_stream_map_length(%d) is LESS than the input buffer len(%d).\n", mapLength - 6, length);
        return kMapErrorResult;
    }
    const uint32_t infoLength = LoadU16BE(data + 8);
    if (infoLength + kMapMinLen > mapLength) {
        SP_LOG_ERROR("Program_stream_info_length(%d) is too large, PS MAP len(%d).\n", infoLength, mapLength);
        return kMapErrorResult;
    }
    WalkDescriptors(data + 10, infoLength, 0);

    const uint8_t* entries = data + 12 + infoLength;
    const uint32_t entriesLength = mapLength - infoLength - kMapMinLen;
    uint32_t i = 0;
    while (i < entriesLength) {
        if (entriesLength - i < 4) {
            SP_LOG_ERROR("Wrong in Elementary Stream Map.\n");
            return kMapErrorResult;
        }
        const uint8_t streamType = entries[i];
        const uint8_t streamId = entries[i + 1];
        const uint32_t esInfoLength = LoadU16BE(entries + i + 2);
        const int32_t old = m_psMap[streamId];
        if (old >= 0 && old != streamType)
            SP_LOG_INFO("PS MAP: stream type changed, old value:%d, new value:%d.\n", old, streamType);
        m_psMap[streamId] = streamType;
        if (esInfoLength > entriesLength - i - 4) {
            SP_LOG_ERROR("Wrong stream info len in PS MAP.\n");
            return kMapErrorResult;
        }
        WalkDescriptors(entries + i + 4, esInfoLength, 0x100u | streamId);
        i += 4 + esInfoLength;
    }
    // CRC_32 is not checked.
    return mapLength;
}

void CPSStream::WalkDescriptors(const uint8_t* data, uint32_t length, uint32_t streamId) {
    const bool audioId = streamId >= 0x1C0 && streamId <= 0x1DF;
    const bool videoId = streamId >= 0x1E0 && streamId <= 0x1EF;
    uint32_t i = 0;
    while (i + 2 < length) {
        const uint8_t* d = data + i;
        const uint32_t left = length - i;
        if (left > 3 && std::memcmp(d, "KXES", 4) == 0) {
            uint32_t used = 0;
            if (audioId) used = ParseKXAudioDescriptor(d, left);
            if (videoId) used = ParseKXVideoDescriptor(d, left);
            i += used != 0 ? used : 4;
            m_streamType = STREAM_TYPE_KXPS;
            continue;
        }
        uint32_t used = 0;
        switch (d[0]) {
            case kHIKStreamTag: used = ParseHIKStreamDescriptor(d, left); break;
            case kHIKDeviceTag: used = ParseHIKDeviceDescriptor(d, left); break;
            case kHIKVideoTag: used = ParseHIKVideoDescriptor(d, left); break;
            case kHIKAudioTag: used = ParseHIKAudioDescriptor(d, left); break;
            case kHIKVideoClipTag: used = ParseHIKVideoClipDescriptor(d, left); break;
            default: {
                const uint32_t step = d[1] + 2u;
                i += step < left ? step : left;
                continue;
            }
        }
        m_streamType = STREAM_TYPE_HIKPS;
        i += used != 0 ? used : left;
    }
}

// ---- "KXES" descriptors ----

uint32_t CPSStream::ParseKXVideoDescriptor(const uint8_t* data, uint32_t length) {
    if (length < kKXDescriptorLen) return 0;
    KXVideoInfo* info = Ensure(m_kxVideo);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pKXVideoInfo is NULL, MAYBE malloc failed!\n");
        return kKXDescriptorLen;
    }
    info->nValue4 = LoadU16BE(data + 4);
    info->nValue6 = LoadU16BE(data + 6);
    info->nWidth = static_cast<uint16_t>(LoadU16BE(data + 8) - kKXOffset);
    info->nHeight = static_cast<uint16_t>(LoadU16BE(data + 10) - kKXOffset);
    info->nValue12 = LoadU16BE(data + 12);
    info->nValue14 = LoadU16BE(data + 14);
    const uint32_t t = LoadU32LE(data + 16);
    info->nTime = t;
    UnpackTime(t, m_time);
    return kKXDescriptorLen;
}

uint32_t CPSStream::ParseKXAudioDescriptor(const uint8_t* data, uint32_t length) {
    if (length < kKXDescriptorLen) return 0;
    KXAudioInfo* info = Ensure(m_kxAudio);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pKXAudioInfo is NULL, MAYBE malloc failed!\n");
        return kKXDescriptorLen;
    }
    info->nValue4 = LoadU16BE(data + 4);
    info->nEncodeType = LoadU16BE(data + 6);
    info->nSampleRate = LoadU32BE(data + 8) - kKXOffset;
    info->nBitsPerSample = static_cast<uint16_t>(LoadU16BE(data + 12) - kKXOffset);
    info->nChannels = static_cast<uint16_t>(LoadU16BE(data + 14) - kKXOffset);
    return kKXDescriptorLen;
}

// ---- HIK descriptors: tag, descriptor_length, content ----

namespace {

// Bytes of the descriptor that can be read (its declared size, cut to what remains) and the
// length the walk steps over.
struct HIKSpan {
    uint32_t nReadable;
    uint32_t nStep;
};

HIKSpan MeasureHIK(const uint8_t* data, uint32_t length) {
    const uint32_t declared = data[1] + 2u;
    const uint32_t readable = declared < length ? declared : length;
    return {readable, readable};
}

bool HasCompanyMark(const uint8_t* data) {
    if (data[2] == 'H' && data[3] == 'K') return true;
    SP_LOG_ERROR("Wrong compony mark, need:'HK', actual:'%c%c'.\n", data[2], data[3]);
    return false;
}

}  // namespace

uint32_t CPSStream::ParseHIKStreamDescriptor(const uint8_t* data, uint32_t length) {
    const HIKSpan span = MeasureHIK(data, length);
    if (span.nReadable < 12) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Stream descriptor.\n");
        return span.nStep;
    }
    if (!HasCompanyMark(data)) return span.nStep;
    HIKStreamInfo* info = Ensure(m_hikStream);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKStream is NULL, MAYBE malloc failed!\n");
        return span.nStep;
    }
    const uint32_t b7 = data[7], b8 = data[8], b9 = data[9], b10 = data[10], b11 = data[11];
    m_time.nYear = data[6] + 2000;
    m_time.nMonth = static_cast<int32_t>(b7 >> 4);
    m_time.nDay = static_cast<int32_t>(((b7 << 1) | (b8 >> 7)) & 31);
    m_time.nHour = static_cast<int32_t>((b8 >> 2) & 31);
    m_time.nMinute = static_cast<int32_t>(((b8 << 4) | (b9 >> 4)) & 63);
    m_time.nSecond = static_cast<int32_t>(((b9 << 2) | (b10 >> 6)) & 63);
    m_time.nMillisecond = static_cast<int32_t>(((b10 << 5) | (b11 >> 3)) & 1023);
    info->nInfo = static_cast<uint8_t>(b11 & 7);
    return span.nStep;
}

uint32_t CPSStream::ParseHIKDeviceDescriptor(const uint8_t* data, uint32_t length) {
    const HIKSpan span = MeasureHIK(data, length);
    if (span.nReadable < 20) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Device descriptor.\n");
        return span.nStep;
    }
    if (!HasCompanyMark(data)) return span.nStep;
    HIKDeviceInfo* info = Ensure(m_hikDevice);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKDevice is NULL, MAYBE malloc failed!\n");
        return span.nStep;
    }
    std::memcpy(info->abyInfo, data + 4, sizeof(info->abyInfo));
    return span.nStep;
}

uint32_t CPSStream::ParseHIKVideoDescriptor(const uint8_t* data, uint32_t length) {
    const HIKSpan span = MeasureHIK(data, length);
    if (span.nReadable < 16) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Video descriptor.\n");
        return span.nStep;
    }
    HIKVideoInfo* info = Ensure(m_hikVideo);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKVideo is NULL, MAYBE malloc failed!\n");
        return span.nStep;
    }
    info->nWidth = LoadU16BE(data + 6);
    info->nHeight = LoadU16BE(data + 8);
    const uint8_t flags = data[10];
    info->bProgressive = static_cast<uint8_t>(flags >> 7);
    info->nBits56 = static_cast<uint8_t>((flags >> 5) & 3);
    info->nBit3 = static_cast<uint8_t>((flags >> 3) & 1);
    info->nBits02 = static_cast<uint8_t>(flags & 7);
    info->nFrameInterval = (uint32_t{data[13]} << 15) + (uint32_t{data[14]} << 7) + (data[15] >> 1);
    info->nBit0 = static_cast<uint8_t>(data[15] & 1);
    return span.nStep;
}

uint32_t CPSStream::ParseHIKAudioDescriptor(const uint8_t* data, uint32_t length) {
    const HIKSpan span = MeasureHIK(data, length);
    if (span.nReadable < 11) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Audio descriptor.\n");
        return span.nStep;
    }
    HIKAudioInfo* info = Ensure(m_hikAudio);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKAudio is NULL, MAYBE malloc failed!\n");
        return span.nStep;
    }
    info->nCoding = LoadU16BE(data + 2);
    info->nChannelFlag = static_cast<uint8_t>(data[4] & 1);
    info->nSampleRate = (uint32_t{data[5]} << 14) + (uint32_t{data[6]} << 6) + (data[7] >> 2);
    info->nBitRate = (uint32_t{data[8]} << 14) + (uint32_t{data[9]} << 6) + (data[10] >> 2);
    return span.nStep;
}

uint32_t CPSStream::ParseHIKVideoClipDescriptor(const uint8_t* data, uint32_t length) {
    const HIKSpan span = MeasureHIK(data, length);
    if (span.nReadable < 10) SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Video Clip descriptor.\n");
    return span.nStep;
}

// ---- Audio parameters, first match wins ----

void CPSStream::FillAudioParameters(FrameInfo& frame, const uint8_t* payload, uint32_t length) {
    if (m_kxAudio) {
        frame.nChannels = m_kxAudio->nChannels;
        frame.nBitsPerSample = m_kxAudio->nBitsPerSample;
        frame.nSamplesPerSec = static_cast<int32_t>(m_kxAudio->nSampleRate);
        if (m_kxAudio->nEncodeType != frame.nEncodeType) {
            SP_LOG_WARN("EncodeType in KXES is not same with PS MAP.\n");
            frame.nEncodeType = m_kxAudio->nEncodeType;
        }
        return;
    }
    if (m_hikAudio) {
        frame.nBitsPerSec = m_hikAudio->nBitRate;
        if (frame.nEncodeType == kEncodeG726) frame.nEncodeType = G726EncodeType(m_hikAudio->nBitRate);
        frame.nSamplesPerSec = static_cast<int32_t>(m_hikAudio->nSampleRate);
        if (m_hikMedia) {
            if (m_hikMedia->nBitRate != m_hikAudio->nBitRate || m_hikMedia->nSampleRate != m_hikAudio->nSampleRate)
                SP_LOG_WARN("Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n");
            frame.nChannels = m_hikMedia->nChannels;
            frame.nBitsPerSample = m_hikMedia->nBitsPerSample;
        } else {
            frame.nChannels = m_hikAudio->nChannelFlag != 0 ? m_hikAudio->nChannelFlag : 1;
            frame.nBitsPerSample = 16;
        }
        return;
    }
    if (m_hikMedia) {
        frame.nBitsPerSec = m_hikMedia->nBitRate;
        frame.nSamplesPerSec = static_cast<int32_t>(m_hikMedia->nSampleRate);
        frame.nChannels = m_hikMedia->nChannels;
        frame.nBitsPerSample = m_hikMedia->nBitsPerSample;
        return;
    }
    frame.nChannels = 1;
    frame.nBitsPerSample = 16;
    frame.nSamplesPerSec = 16000;
    switch (frame.nEncodeType) {
        case ENC_AUDIO_G711A:
        case ENC_AUDIO_G711U: frame.nSamplesPerSec = 8000; break;
        case ENC_AUDIO_AAC:
            if (length >= 7) {
                const uint32_t index = (payload[2] >> 2) & 15;
                if (index < 13) frame.nSamplesPerSec = kAdtsSampleRates[index];
                frame.nChannels = static_cast<int32_t>(((payload[2] & 1) << 2) | (payload[3] >> 6));
            }
            break;
        case ENC_AUDIO_MPEG: {
            MpegAudioHeader header;
            if (FindMpegAudioHeader(payload, length, header)) {
                frame.nSamplesPerSec = header.nSampleRate;
                frame.nBitsPerSec = static_cast<uint32_t>(header.nBitRate);
                frame.nChannels = header.nChannels;
                frame.nBitsPerSample = header.nBitsPerSample;
            }
            break;
        }
        default: break;
    }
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
    if (day > kCycleDays) {
        const int64_t cycles = (day - 1) / kCycleDays;
        day -= cycles * kCycleDays;
        year += cycles * 400;
    }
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
