// Program-stream and transport-stream files through the exported file functions. The first
// byte picks the type (bit 0: 7 or 12) and a slice parse (bit 1; then two 16-bit values give
// the slice's start and count); the rest is written to a file and parsed on the library's
// thread. Every frame handed out is read byte by byte, and every entry read back must give
// the bytes and the body handed out during the parse.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"

namespace {

constexpr uint8_t kTypeBit = 0x01;
constexpr uint8_t kSliceBit = 0x02;
constexpr size_t kSliceFields = 4;

struct Delivered {
    std::vector<uint8_t> data;
    std::vector<uint8_t> body;
};

struct Parse {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::vector<Delivered> frames;
};

uint32_t OnIndex(void*, SP_FRAME_INFO* frame, indexInfo* entry, uint32_t progress, void* user) {
    auto* parse = static_cast<Parse*>(user);
    std::lock_guard<std::mutex> lock(parse->mutex);
    if (frame == nullptr) {
        if (entry != nullptr || progress != 100) std::abort();
        parse->ended = true;
        parse->changed.notify_all();
        return 0;
    }
    if (progress >= 100 || entry == nullptr || entry->nIndexNumber != parse->frames.size()) std::abort();
    Delivered d;
    if (frame->nFrameDataLen > 0) d.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
    if (frame->nFrameBodyLen > 0) d.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
    parse->frames.push_back(std::move(d));
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const uint32_t type = (selector & kTypeBit) ? SP_STREAM_TYPE_TS : SP_STREAM_TYPE_PS;
    size_t skip = 1;
    int64_t start = -1, count = 0;
    if (selector & kSliceBit) {
        if (size < 1 + kSliceFields) return 0;
        start = (data[1] << 8) | data[2];
        count = (data[3] << 8) | data[4];
        skip += kSliceFields;
    }
    const std::string& path = FuzzSupport::WriteInputFile("psts", data + skip, size - skip);
    if (path.empty()) return 0;

    Parse parse;
    const SP_HANDLE h = SP_CreateFileHandle(type, path.c_str());
    if (h == 0) return 0;
    if (start >= 0) {
        // The slice front probes the type; the fixed type goes through the whole-file parse.
        SP_Destroy(h);
        const SP_HANDLE slice = SP_CreateSliceParser(path.c_str(), &OnIndex, &parse, start, count);
        if (slice == 0) return 0;
        std::unique_lock<std::mutex> lock(parse.mutex);
        parse.changed.wait(lock, [&] { return parse.ended; });
        lock.unlock();
        SP_Destroy(slice);
        return 0;
    }
    if (SP_FileParser(h, &OnIndex, nullptr, &parse) == SP_SUCCESS) {
        std::unique_lock<std::mutex> lock(parse.mutex);
        parse.changed.wait(lock, [&] { return parse.ended; });
    }
    uint32_t total = 0;
    SP_GetIndexCount(h, 0xFFFFFFFF, &total);
    if (total != parse.frames.size()) std::abort();
    for (uint32_t i = 0; i <= total; ++i) {  // one past the end as well
        indexInfo entry{};
        entry.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        const uint32_t result = SP_GetFrameByIndex(h, &entry, &frame);
        if (i == total) {
            if (result == SP_SUCCESS) std::abort();
            continue;
        }
        if (result != SP_SUCCESS) std::abort();
        const Delivered& d = parse.frames[i];
        if ((frame.pFrameData == nullptr && frame.nFrameDataLen > 0) ||
            (frame.pFrameBody == nullptr && frame.nFrameBodyLen > 0))
            std::abort();  // an entry whose bytes cannot be found in the file again
        const std::vector<uint8_t> data(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen);
        const std::vector<uint8_t> body(frame.pFrameBody, frame.pFrameBody + frame.nFrameBodyLen);
        if (data != d.data || body != d.body) std::abort();
    }
    SP_Destroy(h);
    return 0;
}
