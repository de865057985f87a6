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

#include "FuzzSupport.h"
#include "StreamParser.h"
#include "core/LogicData.h"
#include "stream/ps/HikPsStream.h"
#include "stream/ps/PSStream.h"

using namespace Quolex::StreamParser;

namespace {

using FuzzSupport::Drain;
using FuzzSupport::Keep;
using FuzzSupport::Touch;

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
            Keep(Touch(f.pFrameData, f.nFrameDataLen) + Touch(f.pFrameBody, f.nFrameBodyLen));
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
    FuzzSupport::BlockedInput in;
    if (!FuzzSupport::SplitBlockedInput(input, size, in)) return 0;
    if (in.mode & 0x01) {
        RunDirect(in.stream, in.sizes, in.sizeCount, in.mode);
        return 0;
    }
    FuzzSupport::FeedThroughApi(SP_CreateStreamParserEx(SP_STREAM_TYPE_PS, 0), in, (in.mode & 0x02) ? 64 : 1);
    return 0;
}
