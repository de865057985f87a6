#include "stream/raw/RawMPEG2Stream.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Start code values (ISO/IEC 13818-2 Table 6-1).
constexpr uint8_t kPicture = 0x00;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kGroupOfPictures = 0xB8;
constexpr int32_t kMinFrameBytes = 100;

bool BeginsFrame(uint8_t code) { return code == kPicture || code == kSequenceHeader || code == kGroupOfPictures; }

}  // namespace

bool CRawMPEG2Stream::IsStartCode(uint32_t window) {
    return (window >> 8) == 0x000001 && BeginsFrame(static_cast<uint8_t>(window));
}

bool CRawMPEG2Stream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo&) {
    // Under 100 bytes the frame waits for more data, unless the input has ended.
    if (data.GetSize() - framePos < kMinFrameBytes && !m_atEnd) return false;
    const int32_t end = FindPictureFrameEnd(data, framePos, kPicture, BeginsFrame);
    if (end < 0) return false;
    const int32_t length = end - framePos;
    if (PastHoldLimit(data, length, frame)) return true;
    uint8_t* p = data.GetPointer(framePos, length);
    if (p == nullptr) return false;
    FillVideoFrame(frame, p, static_cast<uint32_t>(length));
    frame.nFrameSubType = SUB_TYPE_I;
    if (m_es.ParseFrameInfo(p, static_cast<uint32_t>(length), frame) != 0) frame.nValid = kValidBadPictureHeader;
    Complete(frame);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
