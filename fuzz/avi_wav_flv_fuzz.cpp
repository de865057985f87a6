// The AVI, WAV and FLV parsers on arbitrary bytes. Input: the block-split layout of
// FuzzSupport; the mode byte picks the type (mode % 3: AVI, WAV, FLV) and the API (bit 2: the
// file parser over a temporary file, whose every index entry is read back and must equal the
// frame of the parse; otherwise the exported stream functions in the given blocks, and the
// frames of the parse in those blocks must equal those of one block).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"
#include "file/FileParserFactory.h"
#include "file/IFileAnalzyer.h"
#include "support/ContainerTestSupport.h"

using namespace Quolex::StreamParser;

namespace {

constexpr uint32_t kTypes[] = {STREAM_TYPE_AVI, STREAM_TYPE_WAV, STREAM_TYPE_FLV};

class Sink : public IIndexCallBack {
public:
    uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        entries.push_back(*entry);
        const uint8_t* whole = frame->pFrameData;  // the record is packed: no references into it
        const uint8_t* body = frame->pFrameBody;
        data.push_back(std::vector<uint8_t>(whole, whole + frame->nFrameDataLen));
        bodies.push_back(std::vector<uint8_t>(body, body + frame->nFrameBodyLen));
        return 0;
    }
    uint32_t OnFileInfo(FileInfo*) override { return 0; }
    std::vector<indexInfo> entries;
    std::vector<std::vector<uint8_t>> data, bodies;
};

void ThroughFile(uint32_t type, const std::vector<unsigned char>& bytes) {
    const std::string& written = FuzzSupport::WriteInputFile("avi_wav_flv", bytes.data(), bytes.size());
    if (written.empty()) return;
    const char* path = written.c_str();
    {
        std::unique_ptr<IFileAnalzyer> parser(CreateFileParser(type));
        FilePtr file = CreateFileManipulate(path, kModeRead);
        Sink sink;
        parser->ParseFile(file, &sink);
        for (size_t i = 0; i < sink.entries.size(); ++i) {
            indexInfo entry = sink.entries[i];
            FrameInfo frame{};
            ExtKXAVIFrameInfo ext{};
            if (parser->GetFrameByIndex(&entry, &frame, &ext) != 0) abort();
            if (std::vector<uint8_t>(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen) != sink.data[i] ||
                std::vector<uint8_t>(frame.pFrameBody, frame.pFrameBody + frame.nFrameBodyLen) != sink.bodies[i])
                abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzSupport::BlockedInput in;
    if (!FuzzSupport::SplitBlockedInput(input, size, in)) return 0;
    const uint32_t type = kTypes[in.mode % 3];
    if (in.mode & 0x04) {
        ThroughFile(type, in.stream);
        return 0;
    }
    const size_t scale = (in.mode & 0x08) ? 64 : 1;
    std::vector<size_t> blocks;
    for (size_t i = 0; i < in.sizeCount; ++i) blocks.push_back(in.BlockSize(i, scale));
    if (Testing::ParseContainer(type, in.stream, blocks) != Testing::ParseContainer(type, in.stream)) abort();
    FuzzSupport::FeedThroughApi(SP_CreateStreamParserEx(type, 0), in, scale);
    return 0;
}
