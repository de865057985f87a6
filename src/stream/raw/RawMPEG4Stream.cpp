/*
 * Splits a raw MPEG-4 Part 2 stream into video frames and interleaved audio frames. ParseHeader
 * chooses by the start code value. An audio frame is sized from its own header and then checked by
 * VerifyFrame for a start code right behind it. A video frame runs to the next frame start code
 * after its VOP, and WalkHeaders gives its picture fields. Width, height and rate are kept in
 * members across calls, so a frame without a VOL takes the last values seen.
 */
#include "stream/raw/RawMPEG4Stream.h"

#include <algorithm>

#include "core/ByteReader.h"
#include "es/StartCodeScan.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Start code values (ISO/IEC 14496-2 Table 6-3) and the audio frame's.
constexpr uint8_t kVideoObject0 = 0x00;
constexpr uint8_t kVideoObject1 = 0x01;
constexpr uint8_t kVisualObjectSequence = 0xB0;
constexpr uint8_t kUserData = 0xB2;
constexpr uint8_t kGroupOfVop = 0xB3;
constexpr uint8_t kVop = 0xB6;
constexpr uint8_t kAudio = 0xF0;
constexpr size_t kStartCodeSize = 4;

// The headers before a VOP are looked for in this many bytes of a video frame.
constexpr int32_t kHeaderBytes = 100;
constexpr int32_t kDefaultFrameRate = 25;
// Indexed by vop_coding_type, the top two bits of the byte after the VOP start code; the value 3
// is reported as P.
constexpr uint32_t kVopSubType[4] = {SUB_TYPE_I, SUB_TYPE_P, SUB_TYPE_B, SUB_TYPE_P};
// Indexed by the audio header's rate index; an index of 14 or more falls back to entry 0. For
// example, index 8 gives 44100.
constexpr int32_t kSampleRates[14] = {8000,  4000,  8000,  11025,  16000,  20000,  22050,
                                      32000, 44100, 48000, 96000, 128000, 192000, 64000};

// VOL, GOV and user data codes are not in this set, so they stay inside the frame of the start
// code before them.
bool IsFrameCode(uint8_t code) {
    return code == kVideoObject0 || code == kVideoObject1 || code == kVisualObjectSequence || code == kVop ||
           code == kAudio;
}

// Frame rate byte of device user data: 1..100 as it is, 255 for 1, anything else 25.
int32_t UserDataFrameRate(uint8_t value) {
    if (value >= 1 && value <= 100) return value;
    return value == 255 ? 1 : kDefaultFrameRate;
}

}  // namespace

// The window holds four bytes, big-endian: 0x000001B6 (a VOP) passes, while 0x000001B3 (a GOV)
// does not.
bool CRawMPEG4Stream::IsStartCode(uint32_t window) {
    return (window >> 8) == 0x000001 && IsFrameCode(static_cast<uint8_t>(window));
}

bool CRawMPEG4Stream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo&) {
    // The byte after the three-byte prefix is the start code value.
    if (data.GetByte(framePos + 3) == kAudio) return ParseAudio(data, framePos, frame);
    return ParseVideo(data, framePos, frame);
}

bool CRawMPEG4Stream::ParseAudio(CLogicData& data, int32_t framePos, FrameInfo& frame) {
    const int32_t available = data.GetSize() - framePos;
    if (available < m_audioHeaderSize) return false;
    // Little-endian: bytes 0x40 0x01 give 320, so with the 8-byte header the frame is 328 bytes.
    const int32_t payload = data.GetByte(framePos + 6) | (data.GetByte(framePos + 7) << 8);
    const int32_t length = m_audioHeaderSize + payload;
    // The next start code must be visible too.
    if (available - 4 < length) return false;
    uint8_t* p = data.GetPointer(framePos, length);
    if (p == nullptr) return false;
    // Start code, audio encode type, sample-rate index, payload length (little-endian).
    ByteReader header(p, static_cast<size_t>(length));
    uint8_t encodeType = 0;
    uint8_t rateIndex = 0;
    if (!header.Skip(kStartCodeSize) || !header.ReadU8(encodeType) || !header.ReadU8(rateIndex)) return false;
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nStreamType = STREAM_TYPE_AUDIO;
    frame.nEncodeType = encodeType;
    frame.nSamplesPerSec = kSampleRates[rateIndex < 14 ? rateIndex : 0];
    frame.nChannels = 1;
    // Only the two PCM8 encode types are 8-bit; every other type is taken as 16-bit.
    frame.nBitsPerSample = (encodeType == ENC_AUDIO_PCM8 || encodeType == ENC_AUDIO_PCM8_SIGNED) ? 8 : 16;
    frame.pFrameData = p;
    frame.nFrameDataLen = static_cast<uint32_t>(length);
    // pFrameData covers header and payload, while pFrameBody covers the payload alone.
    frame.pFrameBody = p + m_audioHeaderSize;
    frame.nFrameBodyLen = static_cast<uint32_t>(payload);
    return true;
}

void CRawMPEG4Stream::VerifyFrame(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo&) {
    if (frame.nFrameType != FRAME_TYPE_AUDIO) return;
    const int32_t next = framePos + static_cast<int32_t>(frame.nFrameDataLen);
    uint32_t window = 0;
    // ParseAudio already required these four bytes after the frame to be present.
    for (int32_t k = 0; k < 4; ++k) window = (window << 8) | data.GetByte(next + k);
    if (IsStartCode(window)) return;
    // The payload length is not trusted: the frame shrinks to its four start-code bytes.
    frame.nValid = kValidDamagedHeader;
    frame.nFrameDataLen = 4;
}

bool CRawMPEG4Stream::ParseVideo(CLogicData& data, int32_t framePos, FrameInfo& frame) {
    const int32_t available = data.GetSize() - framePos;
    // WalkHeaders looks in the first 100 bytes, so a shorter head waits unless the input has
    // ended.
    if (available < kHeaderBytes && !m_atEnd) return false;
    const int32_t end = FindPictureFrameEnd(data, framePos, kVop, IsFrameCode);
    if (end < 0) return false;
    const int32_t length = end - framePos;
    // Past the hold limit, true is returned without any frame fields being filled here.
    if (PastHoldLimit(data, length, frame)) return true;
    uint8_t* p = data.GetPointer(framePos, length);
    if (p == nullptr) return false;
    FillVideoFrame(frame, p, static_cast<uint32_t>(length));
    WalkHeaders(p, static_cast<uint32_t>(std::min(length, kHeaderBytes)), frame);
    frame.nWidth = m_width;
    frame.nHeight = m_height;
    // A rate of 0 means neither a VOL nor device user data has given one yet.
    frame.nFrameRate = m_frameRate > 0 ? m_frameRate : kDefaultFrameRate;
    return true;
}

void CRawMPEG4Stream::WalkHeaders(const uint8_t* head, uint32_t length, FrameInfo& frame) {
    // A rate the VOL states (fixed_vop_rate) replaces the sentinel -1.
    FrameInfo vol;
    ClearFrame(vol);
    vol.nFrameRate = -1;
    m_es.ParseFrameInfo(head, length, vol);
    // Only a positive size replaces the kept one, so frames without a VOL keep the last size.
    if (vol.nWidth > 0 && vol.nHeight > 0) {
        m_width = vol.nWidth;
        m_height = vol.nHeight;
    }
    // A rate from this frame's VOL also stops the user data below from overriding it.
    const bool volGaveRate = vol.nFrameRate > 0;
    if (volGaveRate) m_frameRate = vol.nFrameRate;

    bool vopSeen = false;
    // The search resumes 3 bytes past each start code; the walk ends once the returned position is
    // not below length.
    for (uint32_t pos = StreamParser::FindStartCode(head, length, 0); pos < length;
         pos = StreamParser::FindStartCode(head, length, pos + 3)) {
        // The unit: its start code's last byte, then the bytes up to the end of the head.
        ByteReader unit(head, length);
        uint8_t code = 0;
        // Skip fails when the code byte lies beyond the head, which ends the walk.
        if (!unit.Skip(pos + kStartCodePrefixSize) || !unit.ReadU8(code)) break;
        uint8_t b0 = 0, b1 = 0, b2 = 0;
        if (code == kUserData && !volGaveRate) {
            constexpr size_t kRateByte = 6;
            // The rate byte is the seventh after the code: 30 gives 30, 255 gives 1, and 0 gives
            // 25.
            if (unit.Skip(kRateByte) && unit.ReadU8(b0)) m_frameRate = UserDataFrameRate(b0);
        } else if (code == kGroupOfVop) {
            // For example, bytes 0x0A 0x2A 0x40 give 1 h, 17 min and 41 s; the mask 15 drops the
            // marker bit.
            if (unit.ReadU8(b0) && unit.ReadU8(b1) && unit.ReadU8(b2)) {
                // time_code: hours (5 bits), minutes (6), marker, seconds (6).
                frame.struTime.nHour = b0 >> 3;
                frame.struTime.nMinute = ((b0 & 7) << 3) | (b1 >> 5);
                frame.struTime.nSecond = ((b1 & 15) << 2) | (b2 >> 6);
            }
        } else if (code == kVop && unit.ReadU8(b0)) {
            // b0 >> 6 is 0..3, always inside the table. Headers after the first VOP are not looked
            // at.
            frame.nFrameSubType = kVopSubType[b0 >> 6];
            vopSeen = true;
            break;
        }
    }
    if (!vopSeen) {
        // Without a VOP in the head, the ES parser judges the whole frame, and a negative answer
        // gives P.
        const int32_t subType = m_es.GetFrameSubType(frame.pFrameData, frame.nFrameDataLen);
        frame.nFrameSubType = subType >= 0 ? static_cast<uint32_t>(subType) : SUB_TYPE_P;
    }
}

uint32_t CRawMPEG4Stream::FlushBytes(const uint8_t*& bytes) const {
    static const uint8_t kAudioStart[] = {0x00, 0x00, 0x01, kAudio};
    bytes = kAudioStart;
    return sizeof(kAudioStart);
}

}  // namespace StreamParser
}  // namespace Quolex
