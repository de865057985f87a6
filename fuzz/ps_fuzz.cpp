// The program stream parser driven like a real caller through the exported functions
// (stream type 7, arbitrary block sizes, every frame's bytes read after each block, clear,
// flush, destroy), or directly with the parameters the exported functions cannot set and
// with the HIK media-header wrapper (type 145).
//
// Input: mode byte, count byte, up to 8 block-size bytes, then the stream.
//   mode bit 0: direct parser instead of the exported functions
//   mode bit 1: block sizes scaled by 64 (packs of several KB per block)
//   mode bit 2: (direct) "drop_frames_before_i"; bit 3: "auto_detect_video_encode_type"
//   mode bit 4: (direct) the HIK wrapper; bit 7: (exported) SP_ClearBuffer after block 3
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "StreamParser.h"
#include "core/LogicData.h"
#include "stream/HikPsStream.h"
#include "stream/PSStream.h"

using namespace Quolex::StreamParser;

namespace {

// Touches every byte, so that a stale or short pointer shows under AddressSanitizer.
uint32_t Touch(const unsigned char* p, uint32_t n) {
    uint32_t sum = 0;
    if (p == nullptr) return 0;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

volatile uint32_t g_sink = 0;

void Drain(SP_HANDLE h) {
    SP_FRAME_INFO frame;
    while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) {
        g_sink = g_sink + Touch(frame.pFrameData, frame.nFrameDataLen) + Touch(frame.pFrameBody, frame.nFrameBodyLen);
    }
}

// Keeps the records of one call and reads their bytes after it, as the stream front's
// caller does.
class CollectingSink : public IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        frames.push_back(*frame);
        return 0;
    }
    void TouchAll() {
        for (const FrameInfo& f : frames)
            g_sink = g_sink + Touch(f.pFrameData, f.nFrameDataLen) + Touch(f.pFrameBody, f.nFrameBodyLen);
        frames.clear();
    }
    std::vector<FrameInfo> frames;
};

size_t BlockSize(const uint8_t* sizes, size_t count, size_t turn, uint8_t mode) {
    return 1 + sizes[turn % count] * ((mode & 0x02) ? 64u : 1u);
}

void RunDirect(std::vector<unsigned char>& stream, const uint8_t* sizes, size_t count, uint8_t mode) {
    CLogicData data;
    if (data.Reserve() != 0) return;
    CPSStream ps;
    CHikPsStream hik;
    IStreamAnalzyer& parser = (mode & 0x10) ? static_cast<IStreamAnalzyer&>(hik) : ps;
    parser.SetParam("drop_frames_before_i", (mode >> 2) & 1);
    parser.SetParam("auto_detect_video_encode_type", (mode >> 3) & 1);
    CollectingSink sink;
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        size_t n = BlockSize(sizes, count, turn++, mode);
        if (n > stream.size() - pos) n = stream.size() - pos;
        if (data.SetData(stream.data() + pos, static_cast<uint32_t>(n)) != 0) abort();
        parser.ParseData(data, &sink);
        sink.TouchAll();
        pos += n;
    }
    parser.FlushBuffer(data, &sink);
    sink.TouchAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = input[0];
    const size_t sizeCount = 1 + input[1] % 8;
    if (size < 2 + sizeCount) return 0;
    const uint8_t* sizes = input + 2;
    // The caller's blocks must stay alive until the next parse: one copy holds them all.
    std::vector<unsigned char> stream(input + 2 + sizeCount, input + size);

    if (mode & 0x01) {
        RunDirect(stream, sizes, sizeCount, mode);
        return 0;
    }
    SP_HANDLE h = SP_CreateStreamParserEx(SP_STREAM_TYPE_PS, 0);
    if (h == 0) abort();
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        size_t n = BlockSize(sizes, sizeCount, turn++, mode);
        if (n > stream.size() - pos) n = stream.size() - pos;
        if (SP_ParseData(h, stream.data() + pos, static_cast<uint32_t>(n)) == SP_ERROR_STREAM_TYPE) abort();
        Drain(h);
        if ((mode & 0x80) && turn == 3) SP_ClearBuffer(h);
        pos += n;
    }
    SP_FlushBuffer(h);
    Drain(h);
    if (SP_Destroy(h) != SP_SUCCESS) abort();
    return 0;
}
