// The raw elementary-stream parsers on arbitrary bytes. The first input byte picks the parser
// (MPEG-4, its 16-byte-audio variant, H.264, H.265, MPEG-2, SVAC, H.263), the second the
// block sizes; the rest is parsed in those blocks and flushed, every frame's bytes are read,
// and the frames must equal those of the same data parsed as one block.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/LogicData.h"
#include "support/RawStreamSelect.h"

using namespace Quolex::StreamParser;

namespace {

struct Seen {
    std::vector<uint8_t> data;
    uint64_t offset;
    uint32_t frameType, subType, valid, bodyOffset, bodyLength;
    int32_t seq, width, height, rate;
    bool operator==(const Seen& o) const {
        return data == o.data && offset == o.offset && frameType == o.frameType && subType == o.subType &&
               valid == o.valid && bodyOffset == o.bodyOffset && bodyLength == o.bodyLength && seq == o.seq &&
               width == o.width && height == o.height && rate == o.rate;
    }
};

// Keeps the records with their pointers, as the stream front's queue does, and reads the
// frame bytes only after the parsing call returned (they must stay valid until the next one).
class Sink : public IFrameCallBack {
public:
    explicit Sink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* f, ExtKXAVIFrameInfo*) override {
        if (f->pFrameData == nullptr || f->pFrameBody < f->pFrameData ||
            f->pFrameBody + f->nFrameBodyLen > f->pFrameData + f->nFrameDataLen)
            abort();
        uint64_t body = 0, offset = 0;
        m_data.GetIndex(body, offset);
        m_pending.push_back({*f, offset});
        return 0;
    }
    void Collect() {
        for (const Pending& p : m_pending) {
            const FrameInfo& f = p.frame;
            Seen s;
            s.offset = p.offset;
            s.data.assign(f.pFrameData, f.pFrameData + f.nFrameDataLen);
            s.frameType = f.nFrameType;
            s.subType = f.nFrameSubType;
            s.valid = f.nValid;
            s.bodyOffset = static_cast<uint32_t>(f.pFrameBody - f.pFrameData);
            s.bodyLength = f.nFrameBodyLen;
            s.seq = f.nFrameSeq;
            s.width = f.nWidth;
            s.height = f.nHeight;
            s.rate = f.nFrameRate;
            frames.push_back(std::move(s));
        }
        m_pending.clear();
    }
    std::vector<Seen> frames;

private:
    struct Pending {
        FrameInfo frame;
        uint64_t offset;
    };
    const CLogicData& m_data;
    std::vector<Pending> m_pending;
};

std::vector<Seen> Run(uint8_t selector, std::vector<uint8_t> stream, uint8_t sizing) {
    std::unique_ptr<IStreamAnalzyer> parser = Testing::MakeRawStream(selector);
    CLogicData data;
    if (data.Reserve() != 0) abort();
    Sink sink(data);
    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        const size_t n = Testing::RawFuzzBlockSize(sizing, ++turn, stream.size() - pos);
        if (data.SetData(stream.data() + pos, static_cast<uint32_t>(n)) != 0) abort();
        if (parser->ParseData(data, &sink) != 0) abort();
        sink.Collect();
        pos += n;
    }
    if (parser->FlushBuffer(data, &sink) != 0) abort();
    sink.Collect();
    return sink.frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> stream(input + 2, input + size);
    const std::vector<Seen> whole = Run(input[0], stream, 0);
    if (input[1] != 0 && !(Run(input[0], stream, input[1]) == whole)) abort();
    return 0;
}
