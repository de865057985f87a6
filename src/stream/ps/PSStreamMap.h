// The program stream map (ISO/IEC 13818-1 2.5.4) and what its descriptors say: the
// stream_type of each elementary_stream_id, the maker's "KXES" descriptors and the HIK
// descriptors (wall-clock time, device, picture size, frame interval, audio parameters), and
// the HIK media header that the wrapper reads in front of a stream. Owned by CPSStream, which
// hands it every map it meets and asks it for stream classes, audio parameters and the time.
//
// The map and each nested length in it (program descriptors, the elementary stream loop,
// each entry's descriptor loop, each descriptor) are read through a sub-reader of its own, so
// a length that runs past its parent is cut to it and never reads the neighbour's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/ByteReader.h"
#include "core/FrameInfo.h"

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

// One row of the stream_type -> encode type tables.
struct PsStreamTypeEntry {
    uint8_t nStreamType;
    uint32_t nEncodeType;
    bool bAutoDetectable;  // not taken while auto-detection of the video coding is on
};

class CPSStreamMap {
public:
    // Encode type of the device-specific video coding that has no parser but a frame of its own.
    static constexpr uint32_t kEncodeDevice = 129;
    static constexpr uint32_t kEncodeG726 = 28;
    // What Parse consumes from a map it rejects.
    static constexpr uint32_t kMapErrorResult = 4;

    CPSStreamMap();
    ~CPSStreamMap();
    CPSStreamMap(const CPSStreamMap&) = delete;
    CPSStreamMap& operator=(const CPSStreamMap&) = delete;

    // Reads the map unit that starts at data (its start code 00 00 01 BC included; length is
    // what the pack holds from there). Returns the bytes the map takes, or kMapErrorResult
    // when it is rejected; entries read before an error stay recorded. The CRC_32 is not
    // checked.
    uint32_t Parse(const uint8_t* data, uint32_t length);

    // STREAM_TYPE_PS, STREAM_TYPE_KXPS once a "KXES" descriptor was met, STREAM_TYPE_HIKPS
    // once a HIK descriptor was met.
    uint32_t StreamType() const { return m_streamType; }
    // stream_type the map gives an elementary_stream_id, or -1.
    int32_t MappedStreamType(uint8_t streamId) const { return m_psMap[streamId]; }
    // The table row of the audio (video) stream_type mapped to streamId; null when the map
    // gives it none or one of another kind.
    const PsStreamTypeEntry* AudioEntry(uint8_t streamId) const;
    const PsStreamTypeEntry* VideoEntry(uint8_t streamId) const;

    // Channels, sample size, rate and bit rate of an audio frame, first match wins: the
    // "KXES" audio descriptor, the HIK audio descriptor (with the media header), the media
    // header alone, then the defaults and what the payload's own header says.
    void FillAudioParameters(FrameInfo& frame, const uint8_t* payload, uint32_t length) const;

    void SetHIKMediaInfo(const HIKMediaInfo& info);

    const KXVideoInfo* GetKXVideoInfo() const { return m_kxVideo.get(); }
    const KXAudioInfo* GetKXAudioInfo() const { return m_kxAudio.get(); }
    const HIKStreamInfo* GetHIKStreamInfo() const { return m_hikStream.get(); }
    const HIKDeviceInfo* GetHIKDeviceInfo() const { return m_hikDevice.get(); }
    const HIKVideoInfo* GetHIKVideoInfo() const { return m_hikVideo.get(); }
    const HIKAudioInfo* GetHIKAudioInfo() const { return m_hikAudio.get(); }
    // The wall-clock time the last time descriptor gave.
    const SPTime& GetCurrentTime() const { return m_time; }

private:
    // streamId is 0 for the program descriptors, 0x100 | elementary_stream_id for an entry's.
    void WalkDescriptors(ByteReader& loop, uint32_t streamId);
    void ParseKXVideoDescriptor(ByteReader& d);
    void ParseKXAudioDescriptor(ByteReader& d);
    // Each reads one HIK descriptor: tag, descriptor_length, content, cut to what its loop holds.
    void ParseHIKStreamDescriptor(ByteReader& d);
    void ParseHIKDeviceDescriptor(ByteReader& d);
    void ParseHIKVideoDescriptor(ByteReader& d);
    void ParseHIKAudioDescriptor(ByteReader& d);
    void ParseHIKVideoClipDescriptor(ByteReader& d);
    template <typename Record>
    static Record* Ensure(std::unique_ptr<Record>& record);

    uint32_t m_streamType = STREAM_TYPE_PS;
    std::array<int16_t, 256> m_psMap;  // elementary_stream_id -> stream_type, -1 none
    std::unique_ptr<KXVideoInfo> m_kxVideo;
    std::unique_ptr<KXAudioInfo> m_kxAudio;
    std::unique_ptr<HIKStreamInfo> m_hikStream;
    std::unique_ptr<HIKDeviceInfo> m_hikDevice;
    std::unique_ptr<HIKVideoInfo> m_hikVideo;
    std::unique_ptr<HIKAudioInfo> m_hikAudio;
    std::unique_ptr<HIKMediaInfo> m_hikMedia;
    SPTime m_time{};  // current wall-clock time, from the descriptors
};

}  // namespace StreamParser
}  // namespace Quolex
