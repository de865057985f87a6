// H.264 and H.265 header parsers under arbitrary data. The first byte picks the parser (bit 0)
// and the operations (bits 1-2); the parsers persist across inputs so that the state one
// input leaves (SPS values, last picture) meets the next. Results outside their ranges abort.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "es/H264ESParser.h"
#include "es/H265ESParser.h"

using namespace Quolex::StreamParser;

namespace {

CH264ESParser& H264() {
    static CH264ESParser parser;
    return parser;
}
CH265ESParser& H265() {
    static CH265ESParser parser;
    return parser;
}

void Check(bool ok) {
    if (!ok) abort();
}

bool IsSubType(int32_t subType) { return subType >= -1 && subType <= 2; }

void RunBase(CESParser& parser, const uint8_t* data, uint32_t size, bool frameInfo, bool queries) {
    if (frameInfo) {
        FrameInfo frame;
        ClearFrame(frame);
        const int32_t result = parser.ParseFrameInfo(data, size, frame);
        Check(result == 0 || result == -1);
        Check(IsSubType(static_cast<int32_t>(frame.nFrameSubType)) && frame.nPicStructure <= 3);
    }
    if (queries) {
        Check(IsSubType(parser.GetFrameSubType(data, size)));
        const bool picture = parser.HasPicture(data, size);
        const bool start = parser.IsFrameStart(data, size);
        (void)picture;
        (void)start;
    }
}

void RunH264(const uint8_t* data, uint32_t size, unsigned ops) {
    CH264ESParser& parser = H264();
    RunBase(parser, data, size, ops != 2, ops != 1);
    if (ops == 0 || ops == 2) {
        Check(parser.GetPicStruct(data, size) <= 3);
        PicSize picSize;
        parser.GetPicSize(data, size, picSize);
    }
    if (ops == 0 || ops == 3) {
        // The NAL-level operations on the whole input as one unit of each kind.
        H264AccessUnit unit;
        for (uint32_t type : {1u, 5u, 7u}) Check(parser.ParseNalUnit(data, size, type, unit) == 0);
        Check(IsSubType(unit.summary.nSubType) && unit.summary.nStructure <= 3);
        H264SpsInfo sps;
        parser.ParseSPS(data, size, sps);
        H264SliceInfo slice;
        Check(parser.ParseSlice(data, size, slice) == 0 && slice.nStructure >= 1 && slice.nStructure <= 3);
    }
}

void RunH265(const uint8_t* data, uint32_t size, unsigned ops) {
    CH265ESParser& parser = H265();
    RunBase(parser, data, size, ops != 2, ops != 1);
    if (ops != 1) {
        PicSize picSize;
        parser.GetPicSize(data, size, picSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = input[0];
    const uint8_t* data = input + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    const unsigned ops = (selector >> 1) & 3;  // 0 all, 1 frame info, 2 queries, 3 NAL level
    if (selector & 1)
        RunH265(data, length, ops);
    else
        RunH264(data, length, ops);
    return 0;
}
