// The sample description box "stsd" (ISO/IEC 14496-12 8.5.2): the first sample entry of a
// video or audio track gives the encode type, picture size or audio parameters, and the codec
// information put in front of frames: H.264/H.265 parameter sets in start-code form (from
// avcC / hvcC, ISO/IEC 14496-15) or the decoder-specific information of an esds
// (AAC configuration, MPEG-4 video headers).
#pragma once

#include <cstdint>
#include <vector>

#include "es/AacConfig.h"
#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

enum TrackType : int32_t {
    kTrackUnknown = -1,
    kTrackVideo = 0,
    kTrackAudio = 1,
    kTrackHint = 2,
};

class CStsdBox {
public:
    static constexpr size_t kCodecInfoCapacity = 10240;
    static constexpr uint32_t kStartCodeLength = 4;

    void Parse(ByteReader body, int32_t trackType);

    int32_t TrackType() const { return m_trackType; }
    uint32_t EncodeType() const { return m_encodeType; }
    uint32_t Code() const { return m_code; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t SampleRate() const { return m_sampleRate; }
    uint32_t BitsPerSample() const { return m_bitsPerSample; }
    uint32_t Channels() const { return m_channels; }
    // The AAC configuration read from the codec info once; null when there is none.
    const AacConfig* Aac() const { return m_hasAac ? &m_aac : nullptr; }
    // The length field width of H.264/H.265 samples (1, 2 or 4; 4 without a configuration).
    uint32_t NalLengthSize() const { return m_nalLengthSize; }
    const std::vector<uint8_t>& CodecInfo() const { return m_codecInfo; }

private:
    void ParseVideo(ByteReader entry);
    void ParseAudio(ByteReader entry);
    void ParseAvcC(ByteReader box);
    void ParseHvcC(ByteReader box);
    // Reads the descriptors of an esds (ISO/IEC 14496-1 7.2.6.5): the object type indication
    // (0 when there is none) and the decoder-specific information, appended to the codec info.
    uint8_t ParseEsds(ByteReader box);
    // Appends 00 00 00 01 + the parameter set; false (and the codec info rejected) when it
    // would overflow the reserved buffer.
    bool AppendParameterSet(const uint8_t* data, size_t length);
    bool AppendCodecInfo(const uint8_t* data, size_t length);

    int32_t m_trackType = kTrackUnknown;
    uint32_t m_encodeType = 0;
    uint32_t m_code = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_bitsPerSample = 0;
    uint32_t m_channels = 0;
    AacConfig m_aac;
    bool m_hasAac = false;
    uint32_t m_nalLengthSize = 4;
    bool m_codecInfoRejected = false;
    std::vector<uint8_t> m_codecInfo;
};

}  // namespace StreamParser
}  // namespace Quolex
