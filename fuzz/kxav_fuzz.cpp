// KXAV stream parser under arbitrary input and arbitrary block splits, with and without
// decryption keys. Byte 0: bit 0 sets the kind-1 key, bit 1 the kind-8 key, bits 4..7 the
// number of block-size bytes that follow; the rest is the stream. The frames found in one
// block and in the chosen split must be identical.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/LogicData.h"
#include "stream/kxav/KXAVStream.h"

using namespace Quolex::StreamParser;

namespace {

const uint8_t kAesKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// One identified kind-8 key record: marker 1, identifier, key.
std::vector<uint8_t> Kind8Record() {
    std::vector<uint8_t> record(49, 0x33);
    record[0] = 1;
    for (int i = 1; i <= 16; ++i) record[i] = static_cast<uint8_t>(i);
    return record;
}

struct Seen {
    uint32_t valid, type, subType, seq, dataLen, bodyLen, dataCrc, bodyCrc, decrypted, extCrc;
    uint64_t offset;
    bool operator==(const Seen& o) const {
        return valid == o.valid && type == o.type && subType == o.subType && seq == o.seq && dataLen == o.dataLen &&
               bodyLen == o.bodyLen && dataCrc == o.dataCrc && bodyCrc == o.bodyCrc && decrypted == o.decrypted &&
               extCrc == o.extCrc && offset == o.offset;
    }
};

uint32_t Crc(const uint8_t* p, uint32_t n) { return p ? static_cast<uint32_t>(crc32(0, p, n)) : 0xFFFFFFFF; }

class Sink : public IFrameCallBack {
public:
    explicit Sink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* f, ExtKXAVIFrameInfo* e) override {
        Seen s{};
        s.valid = f->nValid;
        s.type = f->nFrameType;
        s.subType = f->nFrameSubType;
        s.seq = static_cast<uint32_t>(f->nFrameSeq);
        s.dataLen = f->nFrameDataLen;
        s.bodyLen = f->nFrameBodyLen;
        s.dataCrc = Crc(f->pFrameData, f->nFrameDataLen);
        s.bodyCrc = Crc(f->pFrameBody, f->nFrameBodyLen);
        s.decrypted = f->bDecrypted;
        if (e) {
            s.extCrc = Crc(e->pSignEncDec, e->nSignEncDecLen) ^ Crc(e->pB0Data, e->nB0DataLen) ^
                       Crc(e->pB1Data, e->nB1DataLen) ^ e->nSliceWidth ^ e->nIFrameSeq;
            // Every range the ext record names must lie inside the frame data.
            if (e->nBlockTableLen && uint32_t{e->nBlockTableOffset} + e->nBlockTableLen > f->nFrameDataLen) abort();
        }
        uint64_t body = 0;
        m_data.GetIndex(body, s.offset);
        frames.push_back(s);
        return 0;
    }
    std::vector<Seen> frames;

private:
    const CLogicData& m_data;
};

std::vector<Seen> Parse(const std::vector<uint8_t>& stream, uint8_t keys, const uint8_t* sizes, size_t sizeCount) {
    CLogicData data;
    if (data.Reserve() != 0) abort();
    CKXAVStream parser;
    if (keys & 1) parser.SetDecryptKey(1, kAesKey, 16);
    if (keys & 2) {
        const auto record = Kind8Record();
        parser.SetDecryptKey(8, record.data(), 49);
    }
    Sink sink(data);
    std::vector<uint8_t> copy = stream;  // decrypted in place
    size_t pos = 0, turn = 0;
    while (pos < copy.size()) {
        size_t n = sizeCount ? 1 + sizes[turn++ % sizeCount] * 7 : copy.size();
        if (n > copy.size() - pos) n = copy.size() - pos;
        if (data.SetData(copy.data() + pos, static_cast<uint32_t>(n)) != 0) abort();
        if (parser.ParseData(data, &sink) != 0) abort();
        pos += n;
    }
    // Frames held in memory: the stream as one frame.
    FrameInfo info{};
    info.pFrameData = copy.data();
    info.nFrameDataLen = static_cast<uint32_t>(copy.size());
    if (!copy.empty() && parser.ParseFrameInMemory(&parser, &info) == 0) {
        if (info.pFrameBody < copy.data() || info.pFrameBody + info.nFrameBodyLen > copy.data() + copy.size()) abort();
    }
    return sink.frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const uint8_t keys = input[0] & 3;
    const size_t sizeCount = input[0] >> 4;
    if (size < 1 + sizeCount) return 0;
    const std::vector<uint8_t> stream(input + 1 + sizeCount, input + size);
    const std::vector<Seen> whole = Parse(stream, keys, nullptr, 0);
    if (sizeCount > 0 && Parse(stream, keys, input + 1, sizeCount) != whole) abort();
    return 0;
}
