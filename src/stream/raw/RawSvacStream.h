// Raw SVAC stream (stream type 26): NAL units behind 00 00 01 start codes, cut like H.264
// into one frame per picture; every unit that is not a slice begins a new access unit.
#pragma once

#include <cstdint>

#include "es/SvacESParser.h"
#include "stream/raw/RawNalStream.h"

namespace Quolex {
namespace StreamParser {

class CRawSvacStream : public CRawNalStream {
public:
    CRawSvacStream() : CRawNalStream(STREAM_TYPE_SVAC, ENC_VIDEO_SVAC) {}

protected:
    // Bit 0 of the first header byte announces a second one.
    uint32_t NalHeaderSize(uint8_t first) const override { return 1u + (first & 1u); }
    NalRole Classify(const NalHead& head) const override;
    bool Synchronises(const NalHead&) const override { return true; }
    bool Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) override;
    void FillPicture(FrameInfo& frame, uint32_t typeBits) override;
    uint32_t FlushBytes(const uint8_t*& bytes) const override;

private:
    CSvacESParser m_es;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameRate = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
