// Program-stream files (stream types 7 and 145): the file goes through the program-stream
// parser (the HIK wrapper for 145), and each frame keeps the file ranges of its PES packets.
// A frame's first range begins at its pack's header when its first PES packet is the first
// one of the pack that carries audio or video; the body start is the first payload byte.
#pragma once

#include <cstdint>
#include <vector>

#include "file/psts/MpegFileBase.h"

namespace Quolex {
namespace StreamParser {

class CPSStream;

class CPSFile : public CMpegFileBase {
public:
    // streamType 7 or 145.
    explicit CPSFile(uint32_t streamType);

protected:
    void OnParseBegin() override;
    uint64_t RangeStart(uint64_t carrierOffset) override;
    uint8_t UnitFlags(const uint8_t* unit, uint32_t length) override;
    bool AppendPayload(const SP_POSRANGE& range, const uint8_t* bytes, uint32_t length,
                       std::vector<uint8_t>& es) const override;

private:
    static constexpr uint8_t kFlagMpeg1 = 1;
    static constexpr uint64_t kNoPack = ~uint64_t{0};
    uint64_t m_claimedPack = kNoPack;  // the pack whose start a range has taken
};

}  // namespace StreamParser
}  // namespace Quolex
