/*
 * Reads the first sample entry of a track's stsd: the encode type, the picture size or audio
 * parameters, and the codec information. Parse picks ParseVideo or ParseAudio by track type, and
 * each reads its fixed fields before searching the child boxes that follow. Video looks for esds,
 * avcC or hvcC; audio looks for an esds either directly or inside a wave box. All codec bytes go
 * through AppendCodecInfo, which keeps the buffer within kCodecInfoCapacity. Once it refuses, the
 * codec info stays empty for good.
 */
#include "file/mp4/StsdBox.h"

#include <cstring>

#include "core/FrameInfo.h"
#include "es/AdtsHeader.h"
#include "es/AacConfig.h"
#include "file/mp4/MP4SampleEntry.h"
#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Sample entry layouts (ISO/IEC 14496-12 12.1.3, 12.2.3; QuickTime sound descriptions
// versions 1 and 2), offsets after the entry's 8-byte header.
constexpr size_t kEntryCommon = 8;             // reserved 6 + data reference index 2
constexpr size_t kVisualEntryBody = 78;        // the 86-byte visual entry less its header
constexpr size_t kVisualWidthOffset = 24;      // width, then height
constexpr size_t kAudioEntryBody = 28;         // the 36-byte sound entry less its header
constexpr size_t kAudioVersion1Extra = 16;
constexpr size_t kAudioVersion2Extra = 36;
constexpr size_t kAudioRevisionVendor = 6;     // revision level 2 + vendor 4
constexpr size_t kAudioCompressionPacket = 4;  // compression id 2 + packet size 2
constexpr uint16_t kAudioVersion1 = 1;
constexpr uint16_t kAudioVersion2 = 2;

constexpr uint8_t kSpsCountMask = 0x1F;
constexpr uint8_t kNalLengthMask = 0x03;
constexpr size_t kHvcCArraysOffset = 22;  // HEVCDecoderConfigurationRecord up to numOfArrays

// Descriptor tags (ISO/IEC 14496-1 7.2.2.1).
constexpr uint8_t kTagEsDescriptor = 0x03;
constexpr uint8_t kTagDecoderConfig = 0x04;
constexpr uint8_t kTagDecoderSpecific = 0x05;
constexpr uint8_t kEsStreamDependence = 0x80, kEsUrl = 0x40, kEsOcrStream = 0x20;
constexpr size_t kDecoderConfigAfterObjectType = 12;  // streamType, bufferSize, max and avg bitrate
constexpr uint8_t kObjectTypeJpeg = 0x6C;

// A descriptor header: tag and expandable length (up to four 7-bit groups). `body` holds the
// descriptor's bytes, cut to what the reader has.
bool ReadDescriptor(ByteReader& reader, uint8_t& tag, ByteReader& body) {
    if (!reader.ReadU8(tag)) return false;
    uint32_t length = 0;
    // The length takes up to four bytes of 7 bits each, a set high bit meaning another byte
    // follows. For example, 0x81 0x10 gives (1 << 7) | 0x10 = 144.
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!reader.ReadU8(b)) return false;
        length = (length << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    // A length past the reader is cut to what is left, so a damaged descriptor still yields its
    // available bytes.
    if (length > reader.remaining()) length = static_cast<uint32_t>(reader.remaining());
    return reader.SubReader(length, body);
}

}  // namespace

bool CStsdBox::AppendCodecInfo(const uint8_t* data, size_t length) {
    if (m_codecInfoRejected) return false;
    // The test is written as a subtraction because m_codecInfo never grows past
    // kCodecInfoCapacity. The right side therefore cannot wrap the way size + length could.
    if (length > kCodecInfoCapacity - m_codecInfo.size()) {
        SP_LOG_WARN("codec information of %zu bytes does not fit its %zu-byte buffer\n", m_codecInfo.size() + length,
                    kCodecInfoCapacity);
        m_codecInfo.clear();
        // From here on every later append fails, so a partly built set of parameter sets is never
        // kept.
        m_codecInfoRejected = true;
        return false;
    }
    m_codecInfo.insert(m_codecInfo.end(), data, data + length);
    return true;
}

bool CStsdBox::AppendParameterSet(const uint8_t* data, size_t length) {
    static const uint8_t kStartCode[kStartCodeLength] = {0, 0, 0, 1};
    // The first test keeps kStartCodeLength + length from wrapping. Either way, the start code and
    // the set must fit together, so neither is written alone.
    if (length > kCodecInfoCapacity || kStartCodeLength + length > kCodecInfoCapacity - m_codecInfo.size()) {
        // A length of kCodecInfoCapacity + 1 always exceeds the room left, so AppendCodecInfo
        // takes its rejecting path and never reads data.
        return AppendCodecInfo(data, kCodecInfoCapacity + 1);  // rejected, with the message
    }
    return AppendCodecInfo(kStartCode, kStartCodeLength) && AppendCodecInfo(data, length);
}

void CStsdBox::Parse(ByteReader body, int32_t trackType) {
    m_trackType = trackType;
    uint32_t versionFlags = 0, entryCount = 0;
    if (!body.ReadU32BE(versionFlags) || !body.ReadU32BE(entryCount)) return;
    MP4::BoxHeader header;
    ByteReader entry;
    bool clamped = false;
    // Only the first entry is read, even when entryCount says more. A hint or unknown track keeps
    // just the entry's type code.
    if (!MP4::NextChild(body, header, entry, clamped)) return;
    m_code = header.type;
    if (trackType == kTrackVideo) ParseVideo(entry);
    else if (trackType == kTrackAudio) ParseAudio(entry);
}

void CStsdBox::ParseVideo(ByteReader entry) {
    m_encodeType = MP4::VideoEncodeType(m_code);
    ByteReader fields;
    // Taking the 78 bytes off the front leaves entry positioned at the child boxes that follow the
    // visual fields.
    if (!entry.SubReader(kVisualEntryBody, fields)) return;
    uint16_t width = 0, height = 0;
    // Offset 24 is the 8 common bytes plus 16 bytes of pre-defined and reserved fields.
    if (!fields.Skip(kVisualWidthOffset) || !fields.ReadU16BE(width) || !fields.ReadU16BE(height)) return;
    m_width = width;
    m_height = height;
    // The boxes after the visual entry: an esds may name the codec; avcC / hvcC hold the
    // parameter sets.
    ByteReader box;
    // Each search starts from a fresh copy, since FindChild moves its reader past every box it
    // skips.
    ByteReader rest = entry;
    if (MP4::FindChild(rest, MP4::Fourcc("esds"), box)) {
        const uint8_t objectType = ParseEsds(box);
        // An object type that maps to no encode type leaves the one from the entry's code in
        // place.
        if (uint32_t type = MP4::ObjectTypeEncodeType(objectType, true)) m_encodeType = type;
        if (m_encodeType == ENC_VIDEO_MPEG4 && objectType == kObjectTypeJpeg) m_encodeType = ENC_VIDEO_JPEG;
    }
    rest = entry;
    // This search and the next run only for the encode type they serve, and only after the esds
    // may have changed it.
    if (m_encodeType == ENC_VIDEO_H264 && MP4::FindChild(rest, MP4::Fourcc("avcC"), box)) ParseAvcC(box);
    rest = entry;
    if (m_encodeType == ENC_VIDEO_H265 && MP4::FindChild(rest, MP4::Fourcc("hvcC"), box)) ParseHvcC(box);
}

void CStsdBox::ParseAudio(ByteReader entry) {
    m_encodeType = MP4::AudioEncodeType(m_code);
    ByteReader fields;
    // The 28 bytes are the common 8, version 2, revision and vendor 6, channels 2, sample size 2,
    // compression id and packet size 4, and the rate 4.
    if (!entry.SubReader(kAudioEntryBody, fields)) return;
    uint16_t version = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    if (!fields.Skip(kEntryCommon) || !fields.ReadU16BE(version) || !fields.Skip(kAudioRevisionVendor) ||
        !fields.ReadU16BE(channels) || !fields.ReadU16BE(bits) || !fields.Skip(kAudioCompressionPacket) ||
        !fields.ReadU32BE(rate))
        return;
    m_channels = channels;
    m_bitsPerSample = bits;
    // For example, 0xAC440000 gives 44100.
    m_sampleRate = rate >> 16;  // 16.16 fixed point
    // Version 1 adds 16 bytes after the sound entry; skipping them puts entry at the child boxes.
    if (version == kAudioVersion1 && !entry.Skip(kAudioVersion1Extra)) return;
    if (version == kAudioVersion2) {
        // QuickTime sound description version 2: a 64-bit float rate and a 32-bit channel count.
        ByteReader v2;
        uint32_t structSize = 0, channels32 = 0;
        uint64_t rateBits = 0;
        if (!entry.SubReader(kAudioVersion2Extra, v2) || !v2.ReadU32BE(structSize) || !v2.ReadU64BE(rateBits) ||
            !v2.ReadU32BE(channels32))
            return;
        double rateValue = 0;
        static_assert(sizeof(rateValue) == sizeof(rateBits), "IEEE double");
        std::memcpy(&rateValue, &rateBits, sizeof(rateValue));
        // The float rate replaces the 16.16 rate only when it lies strictly between 0 and 10 000
        // 000; otherwise the earlier value stays. The 32-bit channel count is taken as read.
        if (rateValue > 0 && rateValue < 1e7) m_sampleRate = static_cast<uint32_t>(rateValue);
        m_channels = channels32;
    }
    // Only AAC entries go on to read an esds; other codecs end with the fields above.
    if (m_encodeType != ENC_AUDIO_AAC) return;
    // The esds of an MP4 entry, or inside the "wave" box of a QuickTime one.
    ByteReader box;
    ByteReader rest = entry;
    bool found = MP4::FindChild(rest, MP4::Fourcc("esds"), box);
    if (!found) {
        ByteReader wave;
        rest = entry;
        found = MP4::FindChild(rest, MP4::Fourcc("wave"), wave) && MP4::FindChild(wave, MP4::Fourcc("esds"), box);
    }
    if (!found) return;
    // Noting the size before the esds lets the channel count come from the bytes this esds added
    // alone. m_aac, below, is read from the whole codec info.
    const size_t before = m_codecInfo.size();
    const uint8_t objectType = ParseEsds(box);
    // A nonzero object type decides the encode type in place of the entry's code.
    if (objectType != 0) m_encodeType = MP4::ObjectTypeEncodeType(objectType, false);
    AacConfig config;
    if (ParseAacConfig(m_codecInfo.data() + before, m_codecInfo.size() - before, config))
        m_channels = config.nChannelConfig;
    m_hasAac = ParseAacConfig(m_codecInfo.data(), m_codecInfo.size(), m_aac);
}

uint8_t CStsdBox::ParseEsds(ByteReader box) {
    uint32_t versionFlags = 0;
    uint8_t tag = 0;
    ByteReader es, config, specific;
    if (!box.ReadU32BE(versionFlags) || !ReadDescriptor(box, tag, es) || tag != kTagEsDescriptor) return 0;
    uint16_t esId = 0;
    uint8_t flags = 0;
    if (!es.ReadU16BE(esId) || !es.ReadU8(flags)) return 0;
    // The flag bits select optional fields, skipped in order: a 2-byte dependsOn id, a
    // length-prefixed URL, and a 2-byte OCR id.
    if ((flags & kEsStreamDependence) != 0 && !es.Skip(2)) return 0;
    if ((flags & kEsUrl) != 0) {
        uint8_t urlLength = 0;
        if (!es.ReadU8(urlLength) || !es.Skip(urlLength)) return 0;
    }
    if ((flags & kEsOcrStream) != 0 && !es.Skip(2)) return 0;
    uint8_t objectType = 0;
    // When the decoder config descriptor is missing or short, the object type read so far is
    // returned (0 if none), and no codec info is added.
    if (!ReadDescriptor(es, tag, config) || tag != kTagDecoderConfig || !config.ReadU8(objectType) ||
        !config.Skip(kDecoderConfigAfterObjectType))
        return objectType;
    const uint8_t* info = nullptr;
    // The decoder-specific descriptor is taken whole; an empty one adds nothing.
    if (ReadDescriptor(config, tag, specific) && tag == kTagDecoderSpecific &&
        specific.ReadBytes(specific.remaining(), info) && specific.size() > 0)
        AppendCodecInfo(info, specific.size());
    return objectType;
}

void CStsdBox::ParseAvcC(ByteReader box) {
    uint8_t version = 0, profile = 0, compatibility = 0, level = 0, lengthByte = 0, spsByte = 0;
    if (!box.ReadU8(version) || !box.ReadU8(profile) || !box.ReadU8(compatibility) || !box.ReadU8(level) ||
        !box.ReadU8(lengthByte) || !box.ReadU8(spsByte)) {
        SP_LOG_WARN("GetAvccInfo Param Error %p, %d \n", static_cast<const void*>(box.data()),
                    static_cast<int>(box.size()));
        return;
    }
    // The low two bits store the length size minus one, so 3 gives 4-byte lengths.
    m_nalLengthSize = (lengthByte & kNalLengthMask) + 1u;
    // The SPS count is the low five bits of the sixth byte. The PPS count is a full byte read
    // after the last SPS.
    uint32_t counts[2] = {static_cast<uint32_t>(spsByte & kSpsCountMask), 0};
    uint32_t taken[2] = {0, 0};
    for (int kind = 0; kind < 2; ++kind) {
        if (kind == 1) {
            uint8_t ppsCount = 0;
            if (!box.ReadU8(ppsCount)) break;
            counts[1] = ppsCount;
        }
        for (uint32_t i = 0; i < counts[kind]; ++i) {
            uint16_t length = 0;
            const uint8_t* nal = nullptr;
            if (!box.ReadU16BE(length) || !box.ReadBytes(length, nal)) {
                SP_LOG_WARN("Avcc Lost Nal Data, nalLength = %d, actualLength = %d \n", static_cast<int>(length),
                            static_cast<int>(box.remaining()));
                // Setting kind to 2 also leaves the outer loop, so no PPS is read after a cut SPS.
                kind = 2;
                break;
            }
            // A rejected append ends the parse at once, skipping the success log.
            if (!AppendParameterSet(nal, length)) return;
            ++taken[kind];
        }
    }
    SP_LOG_DUMP("Avcc Parse Success! SPSNum = %d, PPSNum = %d, CodecLen = %d \n", static_cast<int>(taken[0]),
                static_cast<int>(taken[1]), static_cast<int>(m_codecInfo.size()));
}

void CStsdBox::ParseHvcC(ByteReader box) {
    uint8_t lengthByte = 0, arrays = 0;
    ByteReader head;
    // Byte 21 of the record holds the length size in its low two bits. numOfArrays is byte 22,
    // read from box after the first 22 bytes were taken off.
    if (!box.SubReader(kHvcCArraysOffset, head) || !head.Skip(kHvcCArraysOffset - 1) ||
        !head.ReadU8(lengthByte) || !box.ReadU8(arrays)) {
        SP_LOG_WARN("GetHvccInfo Param Error %p, %d \n", static_cast<const void*>(box.data()),
                    static_cast<int>(box.size()));
        return;
    }
    m_nalLengthSize = (lengthByte & kNalLengthMask) + 1u;
    uint32_t nalCount = 0;
    // Each array is a type byte, a 16-bit count and that many length-prefixed NAL units, all
    // appended in file order whatever their type. A cut unit sets a to arrays, which ends both
    // loops.
    for (uint32_t a = 0; a < arrays; ++a) {
        uint8_t type = 0;
        uint16_t count = 0;
        if (!box.ReadU8(type) || !box.ReadU16BE(count)) break;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t length = 0;
            const uint8_t* nal = nullptr;
            if (!box.ReadU16BE(length) || !box.ReadBytes(length, nal)) {
                SP_LOG_WARN("Hvcc Lost Nal Data, nalLength = %d, actualLength = %d \n", static_cast<int>(length),
                            static_cast<int>(box.remaining()));
                a = arrays;
                break;
            }
            if (!AppendParameterSet(nal, length)) return;
            ++nalCount;
        }
    }
    SP_LOG_DUMP("Hvcc Parse Success! nalNum = %d, CodecLen = %d \n", static_cast<int>(nalCount),
                static_cast<int>(m_codecInfo.size()));
}

}  // namespace StreamParser
}  // namespace Quolex
