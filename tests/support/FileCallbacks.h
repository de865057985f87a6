// Records what the exported file parser hands to its callbacks on its own thread: every
// per-frame call (record and bytes copied, since the record's pointers die with the call), the
// end notice and the summary, and lets a test wait for the end notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "StreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

struct FileCall {
    bool end = false;
    void* parser = nullptr;
    SP_FRAME_INFO frame{};
    std::vector<uint8_t> data;
    std::vector<uint8_t> body;
    indexInfo entry{};
    uint32_t progress = 0;
    bool afterSummary = false;
};

struct FileCallCollector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FileCall> calls;
    int ends = 0;
    int summaries = 0;
    FileInfo info{};

    static uint32_t OnIndex(void* parser, SP_FRAME_INFO* frame, indexInfo* entry, uint32_t progress, void* user) {
        auto* self = static_cast<FileCallCollector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        FileCall call;
        call.parser = parser;
        call.progress = progress;
        call.afterSummary = self->summaries > 0;
        call.end = frame == nullptr;
        if (frame != nullptr) {
            call.frame = *frame;
            if (frame->pFrameData) call.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
            if (frame->pFrameBody) call.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
        }
        if (entry != nullptr) call.entry = *entry;
        if (call.end) ++self->ends;
        self->calls.push_back(std::move(call));
        self->changed.notify_all();
        return 0;
    }
    static uint32_t OnInfo(void* /*parser*/, FileInfo* info, void* user) {
        auto* self = static_cast<FileCallCollector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->info = *info;
        ++self->summaries;
        return 0;
    }
    bool WaitForEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return ends > 0; });
    }
    std::vector<FileCall> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<FileCall> frames;
        for (const FileCall& c : calls)
            if (!c.end) frames.push_back(c);
        return frames;
    }
};

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
