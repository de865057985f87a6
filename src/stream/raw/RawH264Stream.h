// Raw H.264 Annex B stream (stream type 22): one frame per coded picture or field pair, with
// the parameter sets, SEI and delimiters that precede the picture at the front of its frame.
// Nothing is delivered before the first SPS or IDR slice.
#pragma once

#include <cstdint>

#include "es/H264ESParser.h"
#include "stream/raw/RawNalStream.h"

namespace Quolex {
namespace StreamParser {

class CRawH264Stream : public CRawNalStream {
public:
    CRawH264Stream() : CRawNalStream(STREAM_TYPE_H264, ENC_VIDEO_H264) {}

protected:
    uint32_t NalHeaderSize(uint8_t) const override { return 1; }
    NalRole Classify(const NalHead& head) const override;
    bool Synchronises(const NalHead& head) const override;
    bool Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) override;
    void FillPicture(FrameInfo& frame, uint32_t typeBits) override;
    // A start code and an SPS header: the SPS ends the last frame.
    uint32_t FlushBytes(const uint8_t*& bytes) const override;

private:
    CH264ESParser m_es;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
