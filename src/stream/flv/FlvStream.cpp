/*
 * Splits FLV input into tags and delivers each audio or video tag to a sink as a frame, converting
 * AVC and AAC payloads into start-code and ADTS form. ParseData stores the sink and calls Run. Run
 * finds a plausible tag header, waits until the whole tag and its trailing size field are
 * buffered, and hands the tag to HandleTag. HandleTag fills a FrameInfo through FillVideo/FillAvc
 * or FillAudio/FillAac and outputs it. Sequence-header tags are never delivered. Instead they
 * replace the current codec configuration and are logged with their input offset under
 * m_configLock. RebuildBody later uses that log to rebuild a body from a frame's raw tag, using
 * the configuration in force at that offset.
 */
#include "stream/flv/FlvStream.h"

#include <algorithm>

#include "es/ESParserFactory.h"
#include "rodir/Log.h"
#include "stream/avi/AVICodecTables.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Video tag: frame type (high nibble) and codec id (low nibble).
constexpr uint8_t kCodecSorenson = 2;
constexpr uint8_t kCodecAvc = 7;
constexpr uint8_t kCodecMpeg4 = 9;
constexpr uint8_t kFrameTypeKey = 1;
constexpr uint8_t kFrameTypeInter = 2;
constexpr uint8_t kAvcSequenceHeader = 0;
constexpr uint8_t kAvcNalu = 1;
constexpr uint32_t kAvcPacketHeader = 5;   // codec byte, packet type, 24-bit composition time
constexpr int64_t kMaxCompositionMs = 900000;
// Audio tag: sound format, rate index, sample size, channels.
constexpr uint8_t kSoundPcmPlatform = 0;
constexpr uint8_t kSoundAdpcm = 1;
constexpr uint8_t kSoundMp3 = 2;
constexpr uint8_t kSoundPcmLittle = 3;
constexpr uint8_t kSoundALaw = 7;
constexpr uint8_t kSoundMuLaw = 8;
constexpr uint8_t kSoundAac = 10;
constexpr uint8_t kSoundMp3At8k = 14;
constexpr uint8_t kAacSequenceHeader = 0;
constexpr uint8_t kAacRaw = 1;
constexpr uint32_t kAacPacketHeader = 2;
constexpr uint32_t kAudioHeader = 1;
constexpr uint32_t kVideoHeader = 1;
// The tag's rate index, as the format's own values (not 5512, 11025, 22050, 44100).
constexpr int32_t kSoundRates[4] = {5500, 11000, 22000, 44000};
constexpr int32_t kBits8 = 8;
constexpr int32_t kBits16 = 16;
constexpr uint32_t kDeinterlaceProgressive = 2;
// Bytes of a VCL unit's start handed to the H.264 parser: enough for any slice header's
// first fields.
constexpr uint32_t kSliceHeaderProbe = 64;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;

// Arithmetic shift sign-extends the 24-bit field: raw 0xFFFFFE becomes 0xFFFFFE00 after the left
// shift and -2 after the right shift.
int32_t CompositionTime(const uint8_t* p) {
    const uint32_t raw = LoadU24BE(p);
    return static_cast<int32_t>(raw << 8) >> 8;  // sign-extended 24 bits
}

// The bytes of the start-code form up to a little way into the first slice: the parameter
// sets, SEI and the slice header the H.264 parser reads, not the picture data.
uint32_t HeaderProbeLength(const uint8_t* nals, size_t size, uint32_t lengthSize, uint32_t prefix) {
    // Walks the length-prefixed units and counts each one as it will look after conversion, with a
    // start code replacing the length field. For example, with prefix 30, a 10-byte SEI and then
    // an IDR slice, the result is 30 + S + 10 + S + 64, where S is the start-code size.
    ByteReader reader(nals, size);
    uint64_t out = prefix;
    while (reader.remaining() > 0) {
        uint32_t length = 0;
        // A length that runs past the remaining bytes ends the walk, and the total so far is kept.
        if (!ReadUnitLength(reader, lengthSize, length) || length > reader.remaining()) break;
        out += sizeof(kAnnexBStartCode);
        uint8_t header = 0;
        const uint8_t type = reader.PeekU8(0, header) ? (header & kNalTypeMask) : 0;
        if (type >= kNalSlice && type <= kNalIdrSlice) return static_cast<uint32_t>(out + std::min(length, kSliceHeaderProbe));
        out += length;
        if (!reader.Skip(length)) break;
    }
    // When no slice is found, the whole converted length is used, clamped to 32 bits.
    return static_cast<uint32_t>(std::min<uint64_t>(out, UINT32_MAX));
}

// Unlisted sound formats give 0. Format 0 always maps to 16-bit PCM, whatever the size flag says.
uint32_t AudioEncodeType(uint8_t soundFormat, bool sixteenBits) {
    switch (soundFormat) {
        case kSoundPcmPlatform: return ENC_AUDIO_PCM16;
        case kSoundAdpcm: return ENC_AUDIO_FLV_ADPCM;
        case kSoundPcmLittle: return sixteenBits ? ENC_AUDIO_PCM16 : ENC_AUDIO_PCM8;
        case kSoundALaw: return ENC_AUDIO_G711A;
        case kSoundMuLaw: return ENC_AUDIO_G711U;
        case kSoundAac: return ENC_AUDIO_AAC;
        case kSoundMp3:
        case kSoundMp3At8k: return AVI::kEncodeAudioMp3;
        default: return 0;
    }
}

// Key frames get the stored parameter sets in front of their units. The result is false as soon as
// any append fails. The append callback lets the live path (m_bodies) and RebuildBody (a vector)
// share this code.
template <typename Append>
bool ConvertAvc(const AvcConfig& config, bool key, const uint8_t* nals, size_t size, Append&& append) {
    if (key && !config.parameterSets.empty() &&
        !append(config.parameterSets.data(), static_cast<uint32_t>(config.parameterSets.size())))
        return false;
    return AppendAnnexB(nals, size, config.nLengthSize, append);
}

}  // namespace

CFlvStream::CFlvStream() = default;
CFlvStream::~CFlvStream() = default;

// The timestamp is the 24-bit field with the extension byte as its top 8 bits. For example,
// 0x000100 with extension 0x01 gives 0x01000100.
bool CFlvStream::ReadTagHead(const uint8_t* p, TagHead& head) {
    ByteReader reader(p, kTagHeaderSize);
    uint8_t extended = 0;
    uint32_t time = 0;
    const bool ok = reader.ReadU8(head.type) && reader.ReadU24BE(head.dataSize) && reader.ReadU24BE(time) &&
                    reader.ReadU8(extended) && reader.ReadU24BE(head.streamId);
    head.time = time | (uint32_t{extended} << 24);
    return ok;
}

// Plausibility test used to resync: only the three tag types, a non-zero size within kMaxTagData,
// and stream id 0 pass.
bool CFlvStream::IsTagHead(const TagHead& head) {
    return (head.type == kTagAudio || head.type == kTagVideo || head.type == kTagScript) && head.dataSize != 0 &&
           head.dataSize <= kMaxTagData && head.streamId == 0;
}

bool CFlvStream::MatchStartCode(uint32_t window) {
    if (!IsStartCode(window)) return false;
    m_matchedStartCode = window;
    return true;
}

// A window holding a tag type and a data size of at most 16 bits' worth in its first bytes.
bool CFlvStream::IsStartCode(uint32_t window) {
    const uint8_t type = static_cast<uint8_t>(window >> 24);
    return type == kTagAudio || type == kTagVideo || type == kTagScript;
}

uint32_t CFlvStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    m_sink = sink;
    return Run(data);
}

uint32_t CFlvStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    // Every complete tag was delivered by the last parse; a cut one cannot be completed.
    static uint8_t empty[1];
    // Replaces the buffer with an empty block and keeps from its end, so a cut tag is dropped.
    const uint32_t result = data.SetData(empty, 0);
    if (result != ERR_SUCCESS) return result;
    return data.KeepFrom(data.GetSize());
}

uint32_t CFlvStream::Run(CLogicData& data) {
    m_bodies.Reset();
    const int32_t size = data.GetSize();
    int32_t pos = 0;
    uint8_t scratch[kTagHeaderSize];
    // A header must start strictly before the end minus the header size for the loop to examine
    // it.
    while (pos + kTagHeaderSize < size) {
        TagHead head;
        const uint8_t* p = data.Peek(pos, kTagHeaderSize, scratch);
        // Any header that cannot be read or is implausible moves the scan by one byte, so the loop
        // can resync inside damaged data.
        if (p == nullptr || !ReadTagHead(p, head) || !IsTagHead(head)) {
            ++pos;
            continue;
        }
        const int64_t total = int64_t{kTagHeaderSize} + head.dataSize + kPreviousTagSize;
        // On an incomplete tag the loop stops, and KeepFrom(pos) keeps its bytes so the next call
        // starts again at this header.
        if (total > size - pos) break;  // wait for the rest of the tag
        uint8_t* tag = data.GetPointer(pos, static_cast<int32_t>(total));
        if (tag == nullptr) break;
        // The trailing field should equal header plus data size. A mismatch marks the frame
        // damaged but does not drop it.
        const uint32_t previous = LoadU32BE(tag + kTagHeaderSize + head.dataSize);
        // Set before HandleTag because sequence headers log their configuration change under this
        // offset.
        m_tagOffset = data.BaseOffset() + static_cast<uint64_t>(pos);
        HandleTag(data, pos, tag, head, previous != head.dataSize + kTagHeaderSize);
        pos += static_cast<int32_t>(total);
    }
    return data.KeepFrom(pos);
}

void CFlvStream::HandleTag(CLogicData& data, int32_t pos, uint8_t* tag, const TagHead& head, bool damaged) {
    FrameInfo frame;
    ClearFrame(frame);
    frame.nStreamType = STREAM_TYPE_FLV;
    frame.pFrameData = tag;
    frame.nFrameDataLen = kTagHeaderSize + head.dataSize;
    frame.nTimeStamp = head.time;
    uint8_t* payload = tag + kTagHeaderSize;
    bool deliver = false;
    if (head.type == kTagVideo) deliver = FillVideo(frame, head, payload, head.dataSize);
    else if (head.type == kTagAudio) deliver = FillAudio(frame, head, payload, head.dataSize);
    else frame.nFrameType = FRAME_TYPE_DATA;  // script data: not delivered
    // Script tags, sequence headers and empty bodies use up no sequence number.
    if (!deliver || frame.nFrameBodyLen == 0) return;
    if (damaged) frame.nValid = kValidDamagedHeader;
    frame.nFrameSeq = m_frameCount++;
    // The body's place in the input: after the tag header and the codec's own header bytes,
    // also for a body converted into the parser's buffer.
    uint32_t codecHeader = kVideoHeader;
    // The body starts 2 bytes into an AAC payload, 5 into an AVC payload and 1 into any other.
    if (head.type == kTagAudio) codecHeader = frame.nEncodeType == ENC_AUDIO_AAC ? kAacPacketHeader : kAudioHeader;
    else if ((payload[0] & 0x0F) == kCodecAvc) codecHeader = kAvcPacketHeader;
    data.SetIndex(pos + kTagHeaderSize + static_cast<int32_t>(codecHeader), pos);
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    OutputFrame(frame, ext);
}

bool CFlvStream::FillVideo(FrameInfo& frame, const TagHead& head, uint8_t* payload, uint32_t size) {
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nDeinterlace = kDeinterlaceProgressive;
    // Any frame type other than key is reported as P unless FillAvc refines it.
    const uint8_t frameType = payload[0] >> 4;
    const uint8_t codec = payload[0] & 0x0F;
    frame.nFrameSubType = frameType == kFrameTypeKey ? SUB_TYPE_I : SUB_TYPE_P;
    if (codec == kCodecAvc) return FillAvc(frame, head, payload, size);
    frame.pFrameBody = payload + kVideoHeader;
    // IsTagHead rejects a data size of 0, so payload[0] exists and this subtraction cannot wrap.
    frame.nFrameBodyLen = size - kVideoHeader;
    if (codec == kCodecSorenson) {
        frame.nEncodeType = CFLV1ESParser::kEncodeType;
        m_flv1.ParseFrameInfo(frame.pFrameBody, frame.nFrameBodyLen, frame);
    } else if (codec == kCodecMpeg4) {
        // The parser is created on the first MPEG-4 tag. If creation fails, the frame is still
        // delivered without parsed details.
        if (!m_mpeg4) m_mpeg4 = CreateESParser(ENC_VIDEO_MPEG4);
        frame.nEncodeType = ENC_VIDEO_MPEG4;
        if (m_mpeg4) m_mpeg4->ParseFrameInfo(frame.pFrameBody, frame.nFrameBodyLen, frame);
    }
    // Any other codec id delivers the raw body with encode type 0.
    frame.nEncodeType = codec == kCodecSorenson ? CFLV1ESParser::kEncodeType
                                                : (codec == kCodecMpeg4 ? uint32_t{ENC_VIDEO_MPEG4} : 0u);
    return true;
}

bool CFlvStream::FillAvc(FrameInfo& frame, const TagHead& head, uint8_t* payload, uint32_t size) {
    if (size < kAvcPacketHeader) return false;
    const uint8_t frameType = payload[0] >> 4;
    const uint8_t packetType = payload[1];
    // The current configuration changes only when parsing succeeds. The log stops growing at
    // kMaxConfigChanges entries, and RebuildBody reads it under the same lock.
    if (packetType == kAvcSequenceHeader) {
        AvcConfig config;
        if (ParseAvcConfig(payload + kAvcPacketHeader, size - kAvcPacketHeader, config)) {
            m_avcConfig = config;
            std::lock_guard<std::mutex> lock(m_configLock);
            if (m_avcChanges.size() < kMaxConfigChanges) m_avcChanges.push_back({m_tagOffset, std::move(config)});
        }
        return false;
    }
    // Packet types other than sequence header and NALU are dropped.
    if (packetType != kAvcNalu) return false;
    if (frameType == kFrameTypeKey) frame.nFrameSubType = SUB_TYPE_I;
    else if (frameType == kFrameTypeInter) frame.nFrameSubType = SUB_TYPE_P;
    // The composition time in ms shifts the tag time. For example, tag time 1000 and cts -40 give
    // 960 through unsigned wrap-around. Values above kMaxCompositionMs are ignored.
    const int32_t composition = CompositionTime(payload + 2);
    if (composition < 0) {
        SP_LOG_WARN("Negative cts, previous timestamps might be wrong.\n");
        frame.nTimeStamp = head.time + static_cast<uint32_t>(composition);
    } else if (composition > kMaxCompositionMs) {
        SP_LOG_WARN("Invalid timestamp\n");
        frame.nTimeStamp = head.time;
    } else {
        frame.nTimeStamp = head.time + static_cast<uint32_t>(composition);
    }
    const uint8_t* nals = payload + kAvcPacketHeader;
    const size_t nalBytes = size - kAvcPacketHeader;
    const bool key = frameType == kFrameTypeKey;
    auto append = [this](const uint8_t* p, uint32_t n) { return m_bodies.Append(p, n) == ERR_SUCCESS; };
    // If an append fails, the frame is still delivered with whatever was appended, but it is
    // marked damaged.
    if (!ConvertAvc(m_avcConfig, key, nals, nalBytes, append)) frame.nValid = kValidDamagedHeader;
    frame.pFrameBody = m_bodies.Data();
    frame.nFrameBodyLen = m_bodies.Size();
    m_bodies.Publish();
    frame.nEncodeType = ENC_VIDEO_H264;
    frame.nDeinterlace = kDeinterlaceProgressive;
    if (!m_h264) m_h264 = CreateESParser(ENC_VIDEO_H264);
    if (m_h264 && frame.pFrameBody != nullptr) {
        // Parameter sets are prepended only on key frames, so only then do they count toward the
        // probe length.
        const uint32_t prefix = key ? static_cast<uint32_t>(m_avcConfig.parameterSets.size()) : 0;
        const uint32_t probe =
            std::min(frame.nFrameBodyLen, HeaderProbeLength(nals, nalBytes, m_avcConfig.nLengthSize, prefix));
        const uint32_t subType = frame.nFrameSubType;
        m_h264->ParseFrameInfo(frame.pFrameBody, probe, frame);
        // If the parser cannot tell the subtype, the one from the tag's frame type is kept.
        if (frame.nFrameSubType == SUB_TYPE_UNKNOWN) frame.nFrameSubType = subType;
        frame.nEncodeType = ENC_VIDEO_H264;
    }
    return true;
}

bool CFlvStream::FillAudio(FrameInfo& frame, const TagHead&, uint8_t* payload, uint32_t size) {
    frame.nFrameType = FRAME_TYPE_AUDIO;
    const uint8_t flags = payload[0];
    const uint8_t soundFormat = flags >> 4;
    const bool sixteenBits = (flags & 0x02) != 0;
    // For example, flags 0xAF give format 10 (AAC), rate index 3 (44000), 16 bits and stereo.
    frame.nSamplesPerSec = kSoundRates[(flags >> 2) & 0x03];
    frame.nBitsPerSample = sixteenBits ? kBits16 : kBits8;
    frame.nChannels = (flags & 0x01) != 0 ? 2 : 1;
    frame.nEncodeType = AudioEncodeType(soundFormat, sixteenBits);
    if (soundFormat == kSoundAac) return FillAac(frame, payload, size);
    frame.pFrameBody = payload + kAudioHeader;
    frame.nFrameBodyLen = size - kAudioHeader;
    return true;
}

bool CFlvStream::FillAac(FrameInfo& frame, uint8_t* payload, uint32_t size) {
    if (size < kAacPacketHeader) return false;
    const uint8_t packetType = payload[1];
    if (packetType == kAacSequenceHeader) {
        AacConfig config;
        // Once any AAC configuration has parsed, m_haveAacConfig stays set. A later failed parse
        // keeps the previous configuration.
        if (ParseAacConfig(payload + kAacPacketHeader, size - kAacPacketHeader, config)) {
            m_aacConfig = config;
            m_haveAacConfig = true;
            std::lock_guard<std::mutex> lock(m_configLock);
            if (m_aacChanges.size() < kMaxConfigChanges) m_aacChanges.push_back({m_tagOffset, config});
        }
        return false;
    }
    if (packetType != kAacRaw) return false;
    const uint8_t* raw = payload + kAacPacketHeader;
    const uint32_t rawLength = size - kAacPacketHeader;
    frame.pFrameBody = payload + kAacPacketHeader;
    frame.nFrameBodyLen = rawLength;
    // Without a configuration, the raw AAC bytes are delivered with no ADTS header, and the rate
    // and channels come from the tag's flags.
    if (!m_haveAacConfig) {
        SP_LOG_ERROR("No Codec Data for aac!\n");
        return true;
    }
    frame.nSamplesPerSec = static_cast<int32_t>(m_aacConfig.nSampleRate);
    frame.nChannels = static_cast<int32_t>(m_aacConfig.nChannelConfig);
    uint8_t adts[kAdtsHeaderSize];
    if (BuildAdtsHeader(m_aacConfig, rawLength, adts) && m_bodies.Append(adts, kAdtsHeaderSize) == ERR_SUCCESS &&
        m_bodies.Append(raw, rawLength) == ERR_SUCCESS) {
        frame.pFrameBody = m_bodies.Data();
        frame.nFrameBodyLen = m_bodies.Size();
        m_bodies.Publish();
    } else {
        // If building the header or appending fails, the body stays the raw payload in the input,
        // and the partial buffer is cleared.
        m_bodies.Clear();
    }
    return true;
}

template <typename Config>
const Config* CFlvStream::InForce(const std::vector<Change<Config>>& changes, uint64_t offset) {
    // Returns the last change strictly before offset; a change at the same offset does not count.
    // The loop relies on the list being in increasing offset order. For example, with changes at
    // 100 and 5000, a query for 5000 gives the one at 100, and a query for 50 gives null.
    const Config* found = nullptr;
    for (const Change<Config>& change : changes) {
        if (change.offset >= offset) break;
        found = &change.config;
    }
    return found;
}

bool CFlvStream::RebuildBody(FrameInfo& frame, uint64_t offset, std::vector<uint8_t>& out) const {
    out.clear();
    TagHead head;
    // The frame's raw data must be exactly one tag, whose header size matches the frame's data
    // length.
    if (frame.pFrameData == nullptr || frame.nFrameDataLen < static_cast<uint32_t>(kTagHeaderSize) ||
        !ReadTagHead(frame.pFrameData, head) || head.dataSize != frame.nFrameDataLen - kTagHeaderSize)
        return false;
    const uint8_t* payload = frame.pFrameData + kTagHeaderSize;
    const uint32_t size = head.dataSize;
    std::lock_guard<std::mutex> lock(m_configLock);
    auto append = [&out](const uint8_t* p, uint32_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    };
    // With no AVC configuration in force, an empty one is used, so no parameter sets are
    // prepended.
    if (head.type == kTagVideo && (payload[0] & 0x0F) == kCodecAvc && size >= kAvcPacketHeader) {
        const AvcConfig none;
        const AvcConfig* config = InForce(m_avcChanges, offset);
        ConvertAvc(config != nullptr ? *config : none, (payload[0] >> 4) == kFrameTypeKey,
                   payload + kAvcPacketHeader, size - kAvcPacketHeader, append);
    } else if (head.type == kTagAudio && (payload[0] >> 4) == kSoundAac && size >= kAacPacketHeader) {
        uint8_t adts[kAdtsHeaderSize];
        const uint32_t rawLength = size - kAacPacketHeader;
        const AacConfig* config = InForce(m_aacChanges, offset);
        // AAC needs a configuration in force at this offset, because the ADTS header is built from
        // it.
        if (config == nullptr || !BuildAdtsHeader(*config, rawLength, adts)) return false;
        append(adts, kAdtsHeaderSize);
        append(payload + kAacPacketHeader, rawLength);
    } else {
        return false;
    }
    // The frame body now points into out, so out must stay unchanged while the frame is used.
    frame.pFrameBody = out.data();
    frame.nFrameBodyLen = static_cast<uint32_t>(out.size());
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
