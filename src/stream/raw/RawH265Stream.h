// Raw H.265 Annex B stream (stream type 23): one frame per coded picture, with the parameter
// sets, delimiter and prefix SEI that precede the picture at the front of its frame.
#pragma once

#include <cstdint>

#include "es/H265ESParser.h"
#include "stream/raw/RawNalStream.h"

namespace Quolex {
namespace StreamParser {

class CRawH265Stream : public CRawNalStream {
public:
    CRawH265Stream() : CRawNalStream(STREAM_TYPE_H265, ENC_VIDEO_H265) {}

protected:
    uint32_t NalHeaderSize(uint8_t) const override { return 2; }
    NalRole Classify(const NalHead& head) const override;
    bool Synchronises(const NalHead&) const override { return true; }
    bool Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) override;
    // Sub-type, size and rate from the whole frame, then completion from the last I frame.
    void FillPicture(FrameInfo& frame, uint32_t typeBits) override;
    uint32_t FlushBytes(const uint8_t*& bytes) const override;

private:
    CH265ESParser m_es;
};

}  // namespace StreamParser
}  // namespace Quolex
