// Scanning engine under arbitrary input and arbitrary block splits: the first bytes choose the
// block sizes, the rest is the stream. Frames found with and without lead-byte skipping, and in
// one block versus split, must be identical.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/TestStreamParser.h"

using namespace Quolex::StreamParser;

namespace {

// One frame as compared between runs: its bytes, its valid flag and the stream offset the logic
// data reports while the frame is handed out.
struct Seen {
    std::vector<uint8_t> data;
    uint32_t valid;
    uint64_t offset;
    bool operator==(const Seen& o) const { return data == o.data && valid == o.valid && offset == o.offset; }
};

class Sink : public IFrameCallBack {
public:
    explicit Sink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        Seen seen;
        if (frame->pFrameData) seen.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        // Reading the last body byte lets the sanitizers catch a body that ends outside live
        // memory, even though the body is not compared.
        if (frame->pFrameBody && frame->nFrameBodyLen) {
            volatile uint8_t last = frame->pFrameBody[frame->nFrameBodyLen - 1];
            (void)last;
        }
        seen.valid = frame->nValid;
        uint64_t body = 0;
        // Only the offset is kept; the body value GetIndex also fills is ignored.
        m_data.GetIndex(body, seen.offset);
        frames.push_back(std::move(seen));
        return 0;
    }
    std::vector<Seen> frames;

private:
    const CLogicData& m_data;
};

std::vector<Seen> Parse(std::vector<uint8_t> stream, const uint8_t* sizes, size_t sizeCount, Testing::LeadMode lead) {
    CLogicData data;
    if (data.Reserve() != 0) abort();
    Testing::TestStreamParser parser(lead);
    Sink sink(data);
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        // Sizes cycle through the size bytes as 1 + byte * 3, so sizes {0, 2} give blocks 1, 7, 1,
        // 7 and so on; the last block is clipped to what is left.
        size_t n = sizeCount ? 1 + sizes[turn++ % sizeCount] * 3 : stream.size();
        if (n > stream.size() - pos) n = stream.size() - pos;
        if (data.SetData(stream.data() + pos, static_cast<uint32_t>(n)) != 0) abort();
        if (parser.ParseData(data, &sink) != 0) abort();
        pos += n;
    }
    return sink.frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    // Up to 15 size bytes; with none, every run parses the stream as one block.
    const size_t sizeCount = input[0] % 16;
    if (size < 1 + sizeCount) return 0;
    const uint8_t* sizes = input + 1;
    std::vector<uint8_t> stream(input + 1 + sizeCount, input + size);
    // The reference run uses one block and no lead mode; each lead mode with the chosen split must
    // reproduce it exactly.
    const std::vector<Seen> whole = Parse(stream, nullptr, 0, Testing::LeadMode::None);
    for (auto lead : {Testing::LeadMode::None, Testing::LeadMode::Byte, Testing::LeadMode::Pair,
                      Testing::LeadMode::Several})
        if (Parse(stream, sizes, sizeCount, lead) != whole) abort();
    return 0;
}
