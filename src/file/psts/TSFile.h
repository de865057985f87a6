// Transport-stream files (stream type 12): the file goes through the transport-stream parser,
// and each frame keeps the file ranges of the 188-byte packets of its PID that carried its
// payload (packets that follow one another stored as one range). A frame starts at the first
// such packet; its body start is the first payload byte, after the PES header.
#pragma once

#include <cstdint>
#include <vector>

#include "file/psts/MpegFileBase.h"
#include "stream/ts/TsPacket.h"

namespace Quolex {
namespace StreamParser {

class CTSFile : public CMpegFileBase {
public:
    CTSFile();

protected:
    uint64_t RangeStart(uint64_t carrierOffset) override { return carrierOffset; }
    uint8_t UnitFlags(const uint8_t*, uint32_t) override { return 0; }
    uint64_t SplitUnit() const override { return kTsPacketSize; }
    bool AppendPayload(const SP_POSRANGE& range, const uint8_t* bytes, uint32_t length,
                       std::vector<uint8_t>& es) const override;
};

}  // namespace StreamParser
}  // namespace Quolex
