// The exported stream functions driven like a real caller: arbitrary bytes pushed in arbitrary
// block sizes, every frame drained (and its bytes read) after each block, flush, drain and
// destroy at the end. The first byte picks the path: auto-detection, the test container
// forced by type, or a variant of it whose frames describe themselves as KXAV frames (sub-type,
// sequence number, encryption mark position and key-frame record taken from the body), so
// that key-frame filing and the decryption-mark rewrite run on hostile values.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "StreamParser.h"
#include "stream/detect/FileTypeDetector.h"
#include "support/TestStreamParser.h"

using namespace Quolex::StreamParser;

namespace {

constexpr uint32_t kTestType = 200;
constexpr uint32_t kSelfDescribingType = 205;

class SelfDescribingParser : public Testing::TestStreamParser {
public:
    SelfDescribingParser() : TestStreamParser(Testing::LeadMode::Pair, STREAM_TYPE_KXAV) {}

protected:
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override {
        if (!TestStreamParser::ParseHeader(data, framePos, frame, ext)) return false;
        if (frame.pFrameBody == nullptr || frame.nFrameBodyLen < 12) return true;
        const uint8_t* b = frame.pFrameBody;
        frame.nFrameType = 1 + b[0] % 3;
        frame.nFrameSubType = b[1] % 24;
        frame.nFrameSeq = static_cast<int8_t>(b[2]);
        frame.nEncryptType = b[3] & 9;
        frame.bDecrypted = b[4] & 1;
        frame.nEncryptFlagPos1 = frame.nEncryptFlagPos8 = static_cast<uint32_t>(b[5] << 8 | b[6]);
        frame.nEncryptLen = b[7];
        ext.nIFrameSeq = static_cast<uint32_t>(static_cast<int8_t>(b[8]));
        ext.nCarrierSubType = b[9] % 24;
        ext.nRefFrameSeq = b[10];
        ext.nFogThMode = b[11];
        return true;
    }
};

IStreamAnalzyer* CreateParser(uint32_t type) {
    if (type == kTestType) return new Testing::TestStreamParser(Testing::LeadMode::Pair, kTestType);
    if (type == kSelfDescribingType) return new SelfDescribingParser();
    return nullptr;
}

void Read(const unsigned char* p, uint32_t n) {
    if (p == nullptr || n == 0) return;
    volatile unsigned char first = p[0];
    volatile unsigned char last = p[n - 1];
    (void)first;
    (void)last;
}

void Drain(SP_HANDLE h) {
    SP_FRAME_INFO frame;
    while (SP_GetOneFrame(h, &frame) == SP_SUCCESS) {
        Read(frame.pFrameData, frame.nFrameDataLen);
        Read(frame.pFrameBody, frame.nFrameBodyLen);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static const bool installed = (CFileTypeDetector::SetExtraStreamParserFactory(&CreateParser), true);
    (void)installed;
    if (size < 2) return 0;
    const uint8_t mode = input[0];
    const size_t sizeCount = 1 + input[1] % 8;
    if (size < 2 + sizeCount) return 0;
    const uint8_t* sizes = input + 2;
    // The caller's blocks must stay alive until the next parse: one copy holds them all.
    std::vector<unsigned char> stream(input + 2 + sizeCount, input + size);

    SP_HANDLE h = 0;
    switch (mode % 3) {
        case 0: h = SP_CreateStreamParser(0); break;
        case 1: h = SP_CreateStreamParserEx(kTestType, 0); break;
        default: h = SP_CreateStreamParserEx(kSelfDescribingType, 0); break;
    }
    if (h == 0) abort();
    if (mode & 0x08) SP_StreamEncryptKey(h, (mode & 0x10) ? 8 : 1, stream.data(), static_cast<uint32_t>(stream.size()));
    if (mode & 0x20) {
        SP_RTP_PARAM rtp = {};
        uint32_t rtpSize = sizeof(rtp);
        SP_SetParam(h, 0, &rtp, sizeof(rtp));
        SP_GetParam(h, 0, &rtp, &rtpSize);
    }

    size_t pos = 0, turn = 0;
    while (pos < stream.size()) {
        size_t n = 1 + sizes[turn++ % sizeCount] * 4;
        if (n > stream.size() - pos) n = stream.size() - pos;
        const uint32_t result = SP_ParseData(h, stream.data() + pos, static_cast<uint32_t>(n));
        if (mode % 3 != 0 && result != SP_SUCCESS) abort();  // a known type with a parser parses
        Drain(h);
        if (mode & 0x40) {
            const unsigned char* remain = nullptr;
            uint32_t remainLength = 0;
            if (SP_GetRemainData(h, &remain, &remainLength) != SP_SUCCESS) abort();
            Read(remain, remainLength);
        }
        if ((mode & 0x80) && turn == 3) SP_ClearBuffer(h);
        pos += n;
    }
    SP_FlushBuffer(h);
    Drain(h);
    if (SP_Destroy(h) != SP_SUCCESS) abort();
    return 0;
}
