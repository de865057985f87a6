// The MPEG-4, MPEG-2, SVAC, H.263, FLV1 and JPEG header parsers on arbitrary data. The first
// byte picks the parser; the parsers persist across inputs so that their kept state (last
// sequence header, SPS values, sub-type) meets hostile data too. The rest of the input is
// copied into a block of exactly its size so that any read past it is reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "es/FLV1ESParser.h"
#include "es/H263ESParser.h"
#include "es/JPEGESParser.h"
#include "es/MPEG2ESParser.h"
#include "es/MPEG4ESParser.h"
#include "es/SvacESParser.h"

using namespace Quolex::StreamParser;

namespace {

CMPEG4ESParser g_mpeg4;
CMPEG2ESParser g_mpeg2;
CSvacESParser g_svac;
CH263ESParser g_h263;
CFLV1ESParser g_flv1;
CJPEGESParser g_jpeg;

volatile int64_t g_sink;

void RunBase(CESParser& parser, const uint8_t* data, uint32_t length) {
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
    if (size < 1) return 0;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
    std::memcpy(exact.get(), input + 1, length);
    const uint8_t* data = length ? exact.get() : nullptr;
    PicSize size2;
    switch (input[0] % 6) {
        case 0: {
            RunBase(g_mpeg4, data, length);
            g_sink = g_mpeg4.GetPicSize(data, length, size2) + int64_t{size2.nWidth};
            bool fromVol = false;
            g_sink = CMPEG4ESParser::GetVOLFrameRate(data, length, fromVol);
            break;
        }
        case 1:
            RunBase(g_mpeg2, data, length);
            break;
        case 2: {
            RunBase(g_svac, data, length);
            SvacSpsInfo sps{};
            SvacSliceInfo slice{};
            g_sink = g_svac.ParseSPS(data, length, sps) + int64_t{sps.nWidth} + sps.nHeight + sps.nFrameRate;
            g_sink = g_svac.ParseSlice(data, length, slice) + int64_t{slice.nFirstMb} + slice.nSliceType;
            break;
        }
        case 3:
            RunBase(g_h263, data, length);
            break;
        case 4:
            RunBase(g_flv1, data, length);
            break;
        default:
            RunBase(g_jpeg, data, length);
            g_sink = g_jpeg.GetPicSize(data, length, size2) + size2.nHeight;
            break;
    }
    return 0;
}
