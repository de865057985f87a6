// The transport stream parser driven through the exported functions like a real caller
// (stream type 12, arbitrary block sizes, every frame's bytes read after each block, clear,
// flush, destroy), and the PES helpers and the frame assembler on the same bytes.
//
// Input: mode byte, count byte, up to 8 block-size bytes, then the stream.
// Seeds: the streams of tests/data/ts (188-byte packets, and the 192-byte units of *.m2ts and
// the 204-byte units of *_204.ts, so that the layout choice is reached), their first few
// kilobytes behind a header such as 00 02 2F 03 C8.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"
#include "stream/assembly/ESFrameAssembler.h"
#include "stream/assembly/PESParser.h"

using namespace Quolex::StreamParser;

namespace {

using FuzzSupport::Drain;
using FuzzSupport::Keep;
using FuzzSupport::Touch;

class TouchingSink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        Keep(Touch(frame->pFrameBody, frame->nFrameBodyLen));
        return 0;
    }
};

// PES helpers over the stream cut into pieces, each piece also handed to an assembler.
void RunPesHelpers(const std::vector<unsigned char>& stream, const uint8_t* sizes, size_t sizeCount, uint8_t mode) {
    TouchingSink sink;
    CESFrameAssembler assembler;
    assembler.SetSink(&sink);
    static const uint32_t kTypes[] = {ENC_VIDEO_H264, ENC_VIDEO_H265, ENC_VIDEO_MPEG2, ENC_VIDEO_MPEG4,
                                      ENC_VIDEO_SVAC, 100, 0, ENC_VIDEO_JPEG};
    assembler.SetEncodeType(kTypes[(mode >> 3) & 7]);
    uint64_t lastPts = 0;
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        size_t n = 1 + sizes[turn % sizeCount] * 4;
        if (n > stream.size() - pos) n = stream.size() - pos;
        const uint8_t* p = stream.data() + pos;
        const uint32_t len = static_cast<uint32_t>(n);
        PESHeaderInfo header;
        CPESParser::ParsePESHeader(p, len, header);
        uint64_t pts = 0;
        CPESParser::GetPTS(p, len, pts);
        CPESParser::GetRateFromPTS(p, len, lastPts);
        const uint8_t* payload = nullptr;
        uint32_t payloadLen = 0;
        CPESParser::GetPESPayload(p, len, payload, payloadLen);
        Keep(Touch(payload, payloadLen));
        PESPayload one;
        if (CPESParser::GetPayloadForOnePES(p, len, one)) Keep(Touch(one.pPayload, one.nPayloadLen));
        PESPayload piece;
        const uint32_t used = CPESParser::GetPayloadWithParse(p, len, piece);
        if (used > len) abort();
        Keep(Touch(piece.pPayload, piece.nPayloadLen));
        if (piece.pPayload != nullptr) assembler.AddPayload(piece);
        if (turn % 7 == 6) assembler.SetEncodeType(kTypes[(turn / 7 + mode) & 7]);
        pos += n;
        ++turn;
    }
    assembler.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzSupport::BlockedInput in;
    if (!FuzzSupport::SplitBlockedInput(input, size, in)) return 0;
    if (in.mode & 0x01) {
        RunPesHelpers(in.stream, in.sizes, in.sizeCount, in.mode);
        return 0;
    }
    // Sizes scaled so that blocks from 1 byte to several packets occur.
    FuzzSupport::FeedThroughApi(SP_CreateStreamParserEx(SP_STREAM_TYPE_TS, 0), in, (in.mode & 0x02) ? 16 : 1);
    return 0;
}
