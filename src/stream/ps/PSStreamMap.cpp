/*
 * Parses a program stream map into a table from elementary_stream_id to stream_type, and walks
 * every descriptor loop in it to decode the "KXES" and HIK descriptors into records. Each record
 * is allocated on first use and overwritten by later descriptors of the same kind. Parse checks
 * each nested length against its parent, then hands the program descriptor loop and each entry's
 * loop to WalkDescriptors, which picks the decoder by marker or tag and marks the stream type. The
 * time descriptors write the shared m_time. FillAudioParameters later reads these records,
 * together with the media header set through SetHIKMediaInfo, to fill an audio frame.
 */
#include "stream/ps/PSStreamMap.h"

#include <new>

#include "core/PackedTime.h"
#include "es/AdtsHeader.h"
#include "es/MPEGAudioHeader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// program_stream_map (ISO/IEC 13818-1 Table 2-41): start code 4, program_stream_map_length 2,
// flags and version 2, program_stream_info_length 2, descriptors, elementary_stream_map_length
// 2, entries, CRC_32 4.
constexpr uint32_t kStartCodeLen = 4;
constexpr uint32_t kMapLengthFieldLen = 2;
constexpr uint32_t kMapHeadLen = kStartCodeLen + kMapLengthFieldLen;  // not counted by the map length
constexpr uint32_t kMapFlagsLen = 2;
constexpr uint32_t kEsMapLengthFieldLen = 2;
constexpr uint32_t kCrcLen = 4;
// The smallest map: the head, flags, both length fields and the CRC.
constexpr uint32_t kMapMinLen = kMapHeadLen + kMapFlagsLen + 2 + kEsMapLengthFieldLen + kCrcLen;
// With no descriptors and no entries, program_stream_map_length is 10, because the 6 head bytes
// are not counted in it.
static_assert(kMapMinLen == 16, "the smallest program stream map is 16 bytes");
// stream_type, elementary_stream_id, elementary_stream_info_length.
constexpr uint32_t kEsEntryHeadLen = 4;

// Descriptors: the maker's "KXES" descriptors have no tag and a fixed size; the walk steps
// over the marker alone when one cannot be read. HIK descriptors are tag, length, content.
constexpr uint32_t kKXMarker = 0x4B584553;  // "KXES"
constexpr uint32_t kKXMarkerLen = 4;
constexpr uint32_t kKXDescriptorLen = 20;
constexpr uint16_t kKXOffset = 0x1234;
constexpr uint32_t kDescriptorHeadLen = 2;  // tag, descriptor_length
constexpr uint8_t kHIKStreamTag = 0x40;
constexpr uint8_t kHIKDeviceTag = 0x41;
constexpr uint8_t kHIKVideoTag = 0x42;
constexpr uint8_t kHIKAudioTag = 0x43;
constexpr uint8_t kHIKVideoClipTag = 0x44;
// Smallest size of each HIK descriptor (tag and length included) that is stored.
constexpr uint32_t kHIKStreamMinLen = 12;
constexpr uint32_t kHIKDeviceMinLen = 20;
constexpr uint32_t kHIKVideoMinLen = 16;
constexpr uint32_t kHIKAudioMinLen = 11;
constexpr uint32_t kHIKVideoClipMinLen = 10;
constexpr int32_t kHIKYearBase = 2000;

// WalkDescriptors compares its streamId argument with these ranges, so an elementary_stream_id of
// 0xC0..0xDF or 0xE0..0xEF only matches once kEntryIdFlag is added. The program descriptors
// (streamId 0) match neither range.
constexpr uint32_t kAudioIdFirst = 0x1C0, kAudioIdLast = 0x1DF;  // 0x100 | stream id
constexpr uint32_t kVideoIdFirst = 0x1E0, kVideoIdLast = 0x1EF;
constexpr uint32_t kEntryIdFlag = 0x100;

// Program stream map stream_type (ISO/IEC 13818-1 Table 2-34 and the private values that
// cameras use) -> video encode type.
constexpr PsStreamTypeEntry kVideoTypes[] = {
    {0x02, ENC_VIDEO_MPEG2, true}, {0x10, ENC_VIDEO_MPEG4, true}, {0x1B, ENC_VIDEO_H264, true},
    {0x24, ENC_VIDEO_H265, true},  {0x80, ENC_VIDEO_SVAC, true},  {0xB0, CPSStreamMap::kEncodeDevice, false},
    {0xB1, ENC_VIDEO_JPEG, false},
};

// ... -> audio encode type.
constexpr PsStreamTypeEntry kAudioTypes[] = {
    {0x03, ENC_AUDIO_MPEG, false},  {0x04, ENC_AUDIO_MPEG, false},  {0x0F, ENC_AUDIO_AAC, false},
    {0x90, ENC_AUDIO_G711A, false}, {0x91, ENC_AUDIO_G711U, false}, {0x92, ENC_AUDIO_G722_1, false},
    {0x96, CPSStreamMap::kEncodeG726, false}, {0x9C, ENC_AUDIO_PCM8, false},
};

// Linear search that returns the first row whose stream_type matches, or null. Each table holds
// every stream_type once, so the order of rows does not change the result.
template <size_t N>
const PsStreamTypeEntry* FindType(const PsStreamTypeEntry (&table)[N], int32_t streamType) {
    for (const PsStreamTypeEntry& entry : table)
        if (entry.nStreamType == streamType) return &entry;
    return nullptr;
}

// G.726 by bit rate (40, 32, 24 and 16 kbit/s).
uint32_t G726EncodeType(uint32_t bitRate) {
    // A bit rate other than the four listed gives 0. For example, 32000 gives 28, the same value
    // as kEncodeG726.
    switch (bitRate) {
        case 40000: return 27;
        case 32000: return 28;
        case 24000: return 29;
        case 16000: return 30;
        default: return 0;
    }
}

// Audio defaults when nothing describes the stream.
constexpr int32_t kDefaultChannels = 1;
constexpr int32_t kDefaultBitsPerSample = 16;
constexpr int32_t kDefaultSampleRate = 16000;
constexpr int32_t kG711SampleRate = 8000;

// Checks the two bytes after a HIK descriptor's tag and length. On a mismatch it logs both bytes,
// and the caller drops the descriptor without allocating a record.
bool HasCompanyMark(uint8_t mark0, uint8_t mark1) {
    if (mark0 == 'H' && mark1 == 'K') return true;
    SP_LOG_ERROR("Wrong compony mark, need:'HK', actual:'%c%c'.\n", mark0, mark1);
    return false;
}

}  // namespace

// Every id starts unmapped (-1). A stream_type read from a map is 0..255, so it can never be taken
// for -1.
CPSStreamMap::CPSStreamMap() { m_psMap.fill(-1); }

CPSStreamMap::~CPSStreamMap() = default;

template <typename Record>
Record* CPSStreamMap::Ensure(std::unique_ptr<Record>& record) {
    // nothrow new makes an allocation failure yield null instead of throwing. An existing record
    // is returned as it is, so each later descriptor of the same kind overwrites the fields it
    // reads.
    if (!record) record.reset(new (std::nothrow) Record());
    return record.get();
}

void CPSStreamMap::SetHIKMediaInfo(const HIKMediaInfo& info) {
    // Copies the whole media header; if the record cannot be allocated, the call does nothing.
    if (Ensure(m_hikMedia) != nullptr) *m_hikMedia = info;
}

const PsStreamTypeEntry* CPSStreamMap::AudioEntry(uint8_t streamId) const {
    const int32_t mapped = m_psMap[streamId];
    // A mapped stream_type that is not in the audio table gives null. For example, 0x1B mapped to
    // 0xE0 yields a VideoEntry row but no AudioEntry row.
    return mapped >= 0 ? FindType(kAudioTypes, mapped) : nullptr;
}

const PsStreamTypeEntry* CPSStreamMap::VideoEntry(uint8_t streamId) const {
    const int32_t mapped = m_psMap[streamId];
    return mapped >= 0 ? FindType(kVideoTypes, mapped) : nullptr;
}

// ---- Program stream map ----

uint32_t CPSStreamMap::Parse(const uint8_t* data, uint32_t length) {
    // A null pointer or a buffer under 16 bytes is rejected before any byte is read.
    if (data == nullptr || length < kMapMinLen) {
        SP_LOG_ERROR("PS MAP must more than %d bytes, actual:%d.\n", kMapMinLen, length);
        return kMapErrorResult;
    }
    ByteReader unit(data, length);
    uint16_t mapLengthField = 0;
    if (!unit.Skip(kStartCodeLen) || !unit.ReadU16BE(mapLengthField)) return kMapErrorResult;
    // mapLength adds the 6 head bytes that the field leaves out: a field of 18 gives 24.
    const uint32_t mapLength = mapLengthField + kMapHeadLen;
    ByteReader map;
    // The map body must fit in the buffer after the head. Every later read is confined to this
    // sub-reader, so bytes past the map are never touched.
    if (!unit.SubReader(mapLengthField, map)) {
        SP_LOG_ERROR("Program_stream_map_length(%d) is LESS than the input buffer len(%d).\n", mapLengthField, length);
        return kMapErrorResult;
    }
    // A map too short to hold program_stream_info_length is reported as one whose info
    // length (0) does not fit.
    uint16_t infoLength = 0;
    const bool haveInfoLength = map.Skip(kMapFlagsLen) && map.ReadU16BE(infoLength);
    ByteReader info;
    // When infoLength + 16 <= mapLength holds, at least 6 body bytes remain after the info. That
    // covers the elementary-stream length field and the CRC, so the subtraction in the entries
    // step below cannot underflow.
    if (!haveInfoLength || infoLength + kMapMinLen > mapLength || !map.SubReader(infoLength, info)) {
        SP_LOG_ERROR("Program_stream_info_length(%d) is too large, PS MAP len(%d).\n", infoLength, mapLength);
        return kMapErrorResult;
    }
    // The result of the walk is not checked, so a bad program descriptor loop never rejects the
    // map.
    WalkDescriptors(info, 0);

    // The entries run up to the CRC: elementary_stream_map_length is not relied upon.
    ByteReader entries;
    // Everything between the length field and the last 4 bytes is taken as the entry loop,
    // whatever elementary_stream_map_length says.
    if (!map.Skip(kEsMapLengthFieldLen) || !map.SubReader(map.remaining() - kCrcLen, entries)) return kMapErrorResult;
    while (entries.remaining() > 0) {
        uint8_t streamType = 0;
        uint8_t streamId = 0;
        uint16_t esInfoLength = 0;
        // An entry needs its 4-byte head. A loop ending in 1..3 stray bytes rejects the map, with
        // the earlier entries already stored.
        if (entries.remaining() < kEsEntryHeadLen || !entries.ReadU8(streamType) || !entries.ReadU8(streamId) ||
            !entries.ReadU16BE(esInfoLength)) {
            SP_LOG_ERROR("Wrong in Elementary Stream Map.\n");
            return kMapErrorResult;
        }
        // A later map or a repeated id overwrites the previous stream_type. Only a change is
        // logged, not a repeat of the same value.
        const int32_t old = m_psMap[streamId];
        if (old >= 0 && old != streamType)
            SP_LOG_INFO("PS MAP: stream type changed, old value:%d, new value:%d.\n", old, streamType);
        // The id is recorded before its descriptor length is checked, so an entry whose
        // descriptors overrun still leaves its stream_type mapped.
        m_psMap[streamId] = streamType;
        ByteReader esInfo;
        if (!entries.SubReader(esInfoLength, esInfo)) {
            SP_LOG_ERROR("Wrong stream info len in PS MAP.\n");
            return kMapErrorResult;
        }
        // 0x100 | id lets WalkDescriptors tell audio and video entries apart from each other and
        // from the program descriptors.
        WalkDescriptors(esInfo, kEntryIdFlag | streamId);
    }
    // On success only mapLength is returned, even when the buffer holds more, so the caller steps
    // over just this map.
    return mapLength;
}

void CPSStreamMap::WalkDescriptors(ByteReader& loop, uint32_t streamId) {
    // Only ids in these ranges let a "KXES" descriptor be decoded. Any other id, 0 included, only
    // skips the marker.
    const bool audioId = streamId >= kAudioIdFirst && streamId <= kAudioIdLast;
    const bool videoId = streamId >= kVideoIdFirst && streamId <= kVideoIdLast;
    // A descriptor needs its tag, its length and a byte of content to be looked at.
    while (loop.remaining() > kDescriptorHeadLen) {
        const size_t left = loop.remaining();
        // The marker is read through a copy, so the loop has not moved when the bytes turn out not
        // to be a marker.
        ByteReader probe = loop;
        uint32_t marker = 0;
        if (probe.ReadU32BE(marker) && marker == kKXMarker) {
            // A "KXES" descriptor of an audio or video entry is read whole; elsewhere, or when
            // the loop is too short for one, only the marker is passed over.
            const bool whole = (audioId || videoId) && left >= kKXDescriptorLen;
            ByteReader d;
            if (!loop.SubReader(whole ? kKXDescriptorLen : kKXMarkerLen, d)) return;
            if (whole && audioId) ParseKXAudioDescriptor(d);
            if (whole && videoId) ParseKXVideoDescriptor(d);
            // Set even when only the marker was passed over.
            m_streamType = STREAM_TYPE_KXPS;
            continue;
        }
        uint8_t tag = 0;
        uint8_t declared = 0;
        // Peeking leaves the loop in place, so the sub-reader below takes the descriptor whole,
        // head included; the HIK decoders skip the 2 head bytes themselves.
        if (!loop.PeekU8(0, tag) || !loop.PeekU8(1, declared)) return;
        // A descriptor longer than its loop is cut to the loop.
        const size_t size = kDescriptorHeadLen + declared;
        ByteReader d;
        if (!loop.SubReader(size < left ? size : left, d)) return;
        switch (tag) {
            case kHIKStreamTag: ParseHIKStreamDescriptor(d); break;
            case kHIKDeviceTag: ParseHIKDeviceDescriptor(d); break;
            case kHIKVideoTag: ParseHIKVideoDescriptor(d); break;
            case kHIKAudioTag: ParseHIKAudioDescriptor(d); break;
            case kHIKVideoClipTag: ParseHIKVideoClipDescriptor(d); break;
            // An unknown tag is consumed without marking the stream as HIK.
            default: continue;
        }
        // Reached for any of the five tags, even when its decoder rejected the descriptor as too
        // short or lacking the "HK" mark.
        m_streamType = STREAM_TYPE_HIKPS;
    }
}

// ---- "KXES" descriptors: marker, then big-endian fields and a little-endian time ----

void CPSStreamMap::ParseKXVideoDescriptor(ByteReader& d) {
    // The record is allocated before the reads, and the first two fields are read straight into
    // it. A short read can therefore leave nValue4 (or nValue6, nValue12, nValue14) updated while
    // the width, height and time keep their old values.
    KXVideoInfo* info = Ensure(m_kxVideo);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pKXVideoInfo is NULL, MAYBE malloc failed!\n");
        return;
    }
    uint16_t width = 0, height = 0;
    uint32_t time = 0;
    // Layout: marker 4, six 16-bit fields 12, time 4, which is the whole 20-byte descriptor.
    if (!d.Skip(kKXMarkerLen) || !d.ReadU16BE(info->nValue4) || !d.ReadU16BE(info->nValue6) ||
        !d.ReadU16BE(width) || !d.ReadU16BE(height) || !d.ReadU16BE(info->nValue12) ||
        !d.ReadU16BE(info->nValue14) || !d.ReadU32LE(time))
        return;
    // The subtraction wraps in 16 bits. For example, a stored 0x19B4 (0x1234 + 1920) gives 1920.
    info->nWidth = static_cast<uint16_t>(width - kKXOffset);
    info->nHeight = static_cast<uint16_t>(height - kKXOffset);
    info->nTime = time;
    // The same m_time is written by the HIK stream descriptor, so whichever time descriptor came
    // last wins.
    UnpackTime(time, m_time);
}

void CPSStreamMap::ParseKXAudioDescriptor(ByteReader& d) {
    KXAudioInfo* info = Ensure(m_kxAudio);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pKXAudioInfo is NULL, MAYBE malloc failed!\n");
        return;
    }
    uint32_t sampleRate = 0;
    uint16_t bits = 0, channels = 0;
    // 16 of the 20 bytes are read; the last 4 are ignored. The offset is removed from the rate in
    // 32 bits and from the other two in 16 bits.
    if (!d.Skip(kKXMarkerLen) || !d.ReadU16BE(info->nValue4) || !d.ReadU16BE(info->nEncodeType) ||
        !d.ReadU32BE(sampleRate) || !d.ReadU16BE(bits) || !d.ReadU16BE(channels))
        return;
    info->nSampleRate = sampleRate - kKXOffset;
    info->nBitsPerSample = static_cast<uint16_t>(bits - kKXOffset);
    info->nChannels = static_cast<uint16_t>(channels - kKXOffset);
}

// ---- HIK descriptors: tag, descriptor_length, content ----

void CPSStreamMap::ParseHIKStreamDescriptor(ByteReader& d) {
    // 12 bytes: head 2, mark 2, two skipped bytes, year 1 and five packed bytes.
    if (d.size() < kHIKStreamMinLen) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Stream descriptor.\n");
        return;
    }
    // tag, length, "HK", 2 bytes, year - 2000, then month 4 | day 5 | hour 5 | minute 6 |
    // second 6 | millisecond 10 | info 3 over five bytes.
    uint8_t mark0 = 0, mark1 = 0, year = 0;
    uint8_t b[5] = {};
    if (!d.Skip(kDescriptorHeadLen) || !d.ReadU8(mark0) || !d.ReadU8(mark1)) return;
    if (!HasCompanyMark(mark0, mark1)) return;
    // The record is allocated only after the mark matches.
    HIKStreamInfo* info = Ensure(m_hikStream);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKStream is NULL, MAYBE malloc failed!\n");
        return;
    }
    if (!d.Skip(2) || !d.ReadU8(year) || !d.CopyBytes(b, sizeof(b))) return;
    // The names follow the byte offsets within the descriptor. For example, b7 = 0x3A with the top
    // bit of b8 clear gives month 3 and day 20 (low nibble 1010 shifted left once).
    const uint32_t b7 = b[0], b8 = b[1], b9 = b[2], b10 = b[3], b11 = b[4];
    // The time goes to the shared m_time, not to the record; the record keeps only the trailing 3
    // bits. A read failure above leaves m_time untouched.
    m_time.nYear = year + kHIKYearBase;
    m_time.nMonth = static_cast<int32_t>(b7 >> 4);
    m_time.nDay = static_cast<int32_t>(((b7 << 1) | (b8 >> 7)) & 31);
    m_time.nHour = static_cast<int32_t>((b8 >> 2) & 31);
    m_time.nMinute = static_cast<int32_t>(((b8 << 4) | (b9 >> 4)) & 63);
    m_time.nSecond = static_cast<int32_t>(((b9 << 2) | (b10 >> 6)) & 63);
    // (b10 << 5) | (b11 >> 3) spans 11 bits. The mask keeps the low 10, dropping the one bit of
    // b10 that lies between the second and the millisecond.
    m_time.nMillisecond = static_cast<int32_t>(((b10 << 5) | (b11 >> 3)) & 1023);
    info->nInfo = static_cast<uint8_t>(b11 & 7);
}

void CPSStreamMap::ParseHIKDeviceDescriptor(ByteReader& d) {
    // 20 bytes: head 2, mark 2, then the 16 bytes copied to abyInfo.
    if (d.size() < kHIKDeviceMinLen) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Device descriptor.\n");
        return;
    }
    uint8_t mark0 = 0, mark1 = 0;
    if (!d.Skip(kDescriptorHeadLen) || !d.ReadU8(mark0) || !d.ReadU8(mark1)) return;
    if (!HasCompanyMark(mark0, mark1)) return;
    HIKDeviceInfo* info = Ensure(m_hikDevice);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKDevice is NULL, MAYBE malloc failed!\n");
        return;
    }
    if (!d.CopyBytes(info->abyInfo, sizeof(info->abyInfo))) return;
}

void CPSStreamMap::ParseHIKVideoDescriptor(ByteReader& d) {
    if (d.size() < kHIKVideoMinLen) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Video descriptor.\n");
        return;
    }
    // No "HK" mark is checked here. The 16-byte minimum covers every read below, so once past it
    // the reads cannot fail.
    HIKVideoInfo* info = Ensure(m_hikVideo);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKVideo is NULL, MAYBE malloc failed!\n");
        return;
    }
    // tag, length, 4 bytes, width 16, height 16, flags 8, 2 bytes, frame interval 23 | 1 bit.
    uint8_t flags = 0;
    uint8_t interval[3] = {};
    if (!d.Skip(kDescriptorHeadLen + 4) || !d.ReadU16BE(info->nWidth) || !d.ReadU16BE(info->nHeight) ||
        !d.ReadU8(flags) || !d.Skip(2) || !d.CopyBytes(interval, sizeof(interval)))
        return;
    // The flag byte splits into bit 7, bits 6..5, bit 3 and bits 2..0; bit 4 is not kept.
    info->bProgressive = static_cast<uint8_t>(flags >> 7);
    info->nBits56 = static_cast<uint8_t>((flags >> 5) & 3);
    info->nBit3 = static_cast<uint8_t>((flags >> 3) & 1);
    info->nBits02 = static_cast<uint8_t>(flags & 7);
    // For example, bytes 00 1C 20 give (0x1C << 7) + (0x20 >> 1) = 3584 + 16 = 3600, which is 40
    // ms at 90 kHz.
    info->nFrameInterval = (uint32_t{interval[0]} << 15) + (uint32_t{interval[1]} << 7) + (interval[2] >> 1);
    info->nBit0 = static_cast<uint8_t>(interval[2] & 1);
}

void CPSStreamMap::ParseHIKAudioDescriptor(ByteReader& d) {
    if (d.size() < kHIKAudioMinLen) {
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Audio descriptor.\n");
        return;
    }
    // The 11-byte minimum covers all the reads, and no mark is checked.
    HIKAudioInfo* info = Ensure(m_hikAudio);
    if (info == nullptr) {
        SP_LOG_ERROR("m_pHIKAudio is NULL, MAYBE malloc failed!\n");
        return;
    }
    // tag, length, coding 16, channel flag (bit 0), sample rate 22 | 2 bits, bit rate 22 | 2 bits.
    uint8_t channel = 0;
    uint8_t rate[3] = {}, bitRate[3] = {};
    if (!d.Skip(kDescriptorHeadLen) || !d.ReadU16BE(info->nCoding) || !d.ReadU8(channel) ||
        !d.CopyBytes(rate, sizeof(rate)) || !d.CopyBytes(bitRate, sizeof(bitRate)))
        return;
    info->nChannelFlag = static_cast<uint8_t>(channel & 1);
    // 22-bit values: bytes 00 FA 00 give 0xFA << 6 = 16000. The low 2 bits of the last byte are
    // dropped.
    info->nSampleRate = (uint32_t{rate[0]} << 14) + (uint32_t{rate[1]} << 6) + (rate[2] >> 2);
    info->nBitRate = (uint32_t{bitRate[0]} << 14) + (uint32_t{bitRate[1]} << 6) + (bitRate[2] >> 2);
}

void CPSStreamMap::ParseHIKVideoClipDescriptor(ByteReader& d) {
    // Only the size is checked and nothing is stored, but the walk still marks the stream as HIK.
    if (d.size() < kHIKVideoClipMinLen)
        SP_LOG_ERROR("Descriptor len is too small, MAYBE not HIK Video Clip descriptor.\n");
}

// ---- Audio parameters, first match wins ----

void CPSStreamMap::FillAudioParameters(FrameInfo& frame, const uint8_t* payload, uint32_t length) const {
    // A "KXES" audio descriptor overrides everything, including the encode type taken from the
    // map.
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
        // G.726 is refined by bit rate: 16000 gives 30, and an unlisted bit rate sets the encode
        // type to 0.
        if (frame.nEncodeType == kEncodeG726) frame.nEncodeType = G726EncodeType(m_hikAudio->nBitRate);
        frame.nSamplesPerSec = static_cast<int32_t>(m_hikAudio->nSampleRate);
        // With a media header, the rate and bit rate still come from the descriptor, while the
        // channels and sample size come from the header.
        if (m_hikMedia) {
            if (m_hikMedia->nBitRate != m_hikAudio->nBitRate || m_hikMedia->nSampleRate != m_hikAudio->nSampleRate)
                SP_LOG_WARN("Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n");
            frame.nChannels = m_hikMedia->nChannels;
            frame.nBitsPerSample = m_hikMedia->nBitsPerSample;
        } else {
            frame.nChannels = m_hikAudio->nChannelFlag != 0 ? m_hikAudio->nChannelFlag : kDefaultChannels;
            frame.nBitsPerSample = kDefaultBitsPerSample;
        }
        return;
    }
    // Media header alone: all four values come from it, and the encode type stays as the map gave
    // it.
    if (m_hikMedia) {
        frame.nBitsPerSec = m_hikMedia->nBitRate;
        frame.nSamplesPerSec = static_cast<int32_t>(m_hikMedia->nSampleRate);
        frame.nChannels = m_hikMedia->nChannels;
        frame.nBitsPerSample = m_hikMedia->nBitsPerSample;
        return;
    }
    // Defaults are 1 channel, 16 bits and 16000 Hz, then adjusted by encode type; the payload is
    // only read for AAC and MPEG audio.
    frame.nChannels = kDefaultChannels;
    frame.nBitsPerSample = kDefaultBitsPerSample;
    frame.nSamplesPerSec = kDefaultSampleRate;
    switch (frame.nEncodeType) {
        case ENC_AUDIO_G711A:
        case ENC_AUDIO_G711U: frame.nSamplesPerSec = kG711SampleRate; break;
        case ENC_AUDIO_AAC: {
            // Taken from the ADTS header at the start of the payload; a reserved rate index
            // keeps the default rate.
            AdtsHeader header;
            if (ReadAdtsHeaderFields(payload, length, header)) {
                if (header.nSampleRate != 0) frame.nSamplesPerSec = static_cast<int32_t>(header.nSampleRate);
                // The channel count is taken from the ADTS channel configuration as it stands, 0
                // included.
                frame.nChannels = static_cast<int32_t>(header.nChannelConfig);
            }
            break;
        }
        case ENC_AUDIO_MPEG:
            FillFromMpegAudioHeader(payload, length, frame);
            break;
        default: break;
    }
}

}  // namespace StreamParser
}  // namespace Quolex
