// Drives the exported file-parser functions like a caller: the input (after one selector
// byte) is written to a file, whose type is probed or fixed by the selector; the file is
// parsed on the library's thread, then every index query and the read-back of every entry
// run against the result.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"
#include "file/FileParseBase.h"
#include "file/FileParserFactory.h"
#include "support/TestStreamParser.h"

using namespace Quolex::StreamParser;

namespace {

constexpr uint32_t kTestFileType = 200;

IFileAnalzyer* CreateTestFile(uint32_t streamType) {
    if (streamType != kTestFileType) return nullptr;
    return new (std::nothrow) CFileParseBase(new Testing::TestStreamParser(Testing::LeadMode::Pair, kTestFileType));
}

// 0 = probe; the others are fixed types (those without a file parser in this build fail
// creation, which is exercised too).
constexpr uint32_t kTypes[] = {0, SP_STREAM_TYPE_KXAV, SP_STREAM_TYPE_H264, SP_STREAM_TYPE_H265,
                               SP_STREAM_TYPE_MPEG4, SP_STREAM_TYPE_MPEG2, kTestFileType};

struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    uint32_t frames = 0;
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
    // Touch every byte handed out: the sanitizers check that they are inside live memory.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < frame->nFrameDataLen; ++i) sum = static_cast<uint8_t>(sum + frame->pFrameData[i]);
    if (progress >= 100) std::abort();
    ++done->frames;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        SetExtraFileParserFactory(&CreateTestFile);
        return true;
    }();
    (void)installed;
    if (size < 1) return 0;
    const uint32_t type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const std::string& path = FuzzSupport::WriteInputFile("file", data + 1, size - 1);
    if (path.empty()) return 0;

    Done done;
    const SP_HANDLE h = SP_CreateFileHandle(type, path.c_str());
    if (h == 0) return 0;
    uint32_t probed = 0;
    SP_GetFileStreamType(h, &probed);
    if (SP_FileParser(h, &OnIndex, nullptr, &done) == SP_SUCCESS) {
        std::unique_lock<std::mutex> lock(done.mutex);
        done.changed.wait(lock, [&] { return done.ended; });
    }
    uint32_t progress = 0;
    SP_GetProcess(h, &progress);
    uint32_t count = 0;
    for (uint32_t mask : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0xFFFFFFFFu}) SP_GetIndexCount(h, mask, &count);
    SP_GetIndexCount(h, 0xFFFFFFFF, &count);
    std::vector<indexInfo> entries(count + 1);
    uint32_t copied = 0;
    SP_GetAllIndex(h, 0xFFFFFFFF, entries.data(), nullptr, count, &copied);
    if (copied > count) std::abort();
    for (uint32_t i = 0; i <= copied; ++i) {  // one past the end as well
        indexInfo entry{};
        entry.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        if (SP_GetFrameByIndex(h, &entry, &frame) == SP_SUCCESS) {
            volatile uint8_t sum = 0;
            for (uint32_t j = 0; j < frame.nFrameDataLen; ++j) sum = static_cast<uint8_t>(sum + frame.pFrameData[j]);
            if (frame.nFrameBodyLen > 0 && frame.pFrameBody != nullptr) sum = frame.pFrameBody[0];
        }
        SP_GetOneIndex(h, i, &entry, nullptr);
    }
    SP_Destroy(h);
    return 0;
}
