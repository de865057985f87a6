// Every codec header parser under arbitrary data. Bit 0 of the first byte chooses the family:
// 1 = H.264/H.265 (bit 1 picks the codec, bits 2-3 the operations: all, frame info, queries,
// NAL level), 0 = MPEG-4, MPEG-2, SVAC, H.263, FLV1 or JPEG (the rest of the byte modulo 6).
// The parsers persist across inputs so that the state one input leaves (SPS values, last
// picture, last sequence header) meets the next. The data is copied into a block of exactly
// its size so that any read past it is reported; results outside their ranges abort.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "es/FLV1ESParser.h"
#include "es/H263ESParser.h"
#include "es/H264ESParser.h"
#include "es/H265ESParser.h"
#include "es/JPEGESParser.h"
#include "es/MPEG2ESParser.h"
#include "es/MPEG4ESParser.h"
#include "es/SvacESParser.h"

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



CMPEG4ESParser g_mpeg4;
CMPEG2ESParser g_mpeg2;
CSvacESParser g_svac;
CH263ESParser g_h263;
CFLV1ESParser g_flv1;
CJPEGESParser g_jpeg;

volatile int64_t g_sink;

void RunBaseDigest(CESParser& parser, const uint8_t* data, uint32_t length) {
    FrameInfo frame;
    ClearFrame(frame);
    int64_t digest = parser.ParseFrameInfo(data, length, frame);
    digest += int64_t{frame.nWidth} + frame.nHeight + frame.nFrameRate + frame.nFrameSubType + frame.nPicStructure;
    digest += parser.GetFrameSubType(data, length);
    digest += parser.GetEncodeType();
    digest += parser.HasPicture(data, length);
    digest += parser.IsFrameStart(data, length);
    g_sink = digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = input[0];
    const uint32_t length = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(exact.get(), input + 1, length);
    // The H.26x operations take a valid pointer even for empty data; the others also see null.
    const uint8_t* data = (length || (selector & 1)) ? exact.get() : nullptr;
    if (selector & 1) {
        const unsigned ops = (selector >> 2) & 3;
        if (selector & 2)
            RunH265(data, length, ops);
        else
            RunH264(data, length, ops);
        return 0;
    }
    PicSize size2;
    switch ((selector >> 1) % 6) {
        case 0: {
            RunBaseDigest(g_mpeg4, data, length);
            g_sink = g_mpeg4.GetPicSize(data, length, size2) + int64_t{size2.nWidth};
            bool fromVol = false;
            g_sink = CMPEG4ESParser::GetVOLFrameRate(data, length, fromVol);
            break;
        }
        case 1:
            RunBaseDigest(g_mpeg2, data, length);
            break;
        case 2: {
            RunBaseDigest(g_svac, data, length);
            SvacSpsInfo sps{};
            SvacSliceInfo slice{};
            g_sink = g_svac.ParseSPS(data, length, sps) + int64_t{sps.nWidth} + sps.nHeight + sps.nFrameRate;
            g_sink = g_svac.ParseSlice(data, length, slice) + int64_t{slice.nFirstMb} + slice.nSliceType;
            break;
        }
        case 3:
            RunBaseDigest(g_h263, data, length);
            break;
        case 4:
            RunBaseDigest(g_flv1, data, length);
            break;
        default:
            RunBaseDigest(g_jpeg, data, length);
            g_sink = g_jpeg.GetPicSize(data, length, size2) + size2.nHeight;
            break;
    }
    return 0;
}
