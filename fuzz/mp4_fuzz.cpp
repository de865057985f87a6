// MP4 files through the exported file functions: the input is written to a file and parsed as
// stream type 15 on the library's thread; then every index query and the read-back of every
// entry (and one past the end) run against the result. Seeds: tests/data/mp4/*.mp4, .mov, .3gp.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"

namespace {

struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

uint32_t OnIndex(void*, SP_FRAME_INFO* frame, indexInfo* entry, uint32_t progress, void* user) {
    auto* done = static_cast<Done*>(user);
    if (frame == nullptr) {
        if (entry != nullptr || progress != 100) std::abort();
        std::lock_guard<std::mutex> lock(done->mutex);
        done->ended = true;
        done->changed.notify_all();
        return 0;
    }
    if (progress >= 100) std::abort();
    FuzzSupport::Keep(FuzzSupport::Touch(frame->pFrameData, frame->nFrameDataLen) +
                      FuzzSupport::Touch(frame->pFrameBody, frame->nFrameBodyLen));
    return 0;
}

uint32_t OnInfo(void*, FileInfo* info, void*) {
    if (info == nullptr) std::abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzSupport::WriteInputFile("mp4", data, size);
    if (path.empty()) return 0;

    Done done;
    const SP_HANDLE h = SP_CreateFileParserEx1(SP_STREAM_TYPE_MP4, path.c_str(), &OnIndex, &OnInfo, &done);
    if (h == 0) return 0;
    {
        std::unique_lock<std::mutex> lock(done.mutex);
        done.changed.wait(lock, [&] { return done.ended; });
    }
    uint32_t progress = 0;
    SP_GetProcess(h, &progress);
    uint32_t count = 0;
    for (uint32_t mask : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u}) SP_GetIndexCount(h, mask, &count);
    SP_GetIndexCount(h, 0xFFFFFFFF, &count);
    std::vector<indexInfo> entries(count + 1);
    uint32_t copied = 0;
    SP_GetAllIndex(h, 0xFFFFFFFF, entries.data(), nullptr, count, &copied);
    if (copied > count) std::abort();
    for (uint32_t i = 0; i <= copied; ++i) {
        indexInfo entry{};
        entry.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        if (SP_GetFrameByIndex(h, &entry, &frame) == SP_SUCCESS) {
            if (frame.pFrameData == nullptr || frame.nFrameDataLen == 0) std::abort();
            FuzzSupport::Keep(FuzzSupport::Touch(frame.pFrameData, frame.nFrameDataLen));
        }
        SP_GetOneIndex(h, i, &entry, nullptr);
    }
    SP_Destroy(h);
    return 0;
}
