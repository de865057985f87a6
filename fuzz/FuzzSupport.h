// Shared by the fuzz targets: reading every byte a parser hands out (so that a stale or short
// pointer shows under AddressSanitizer), and the block-split input layout of the container
// targets with its run through the exported stream functions.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace FuzzSupport {

// Keeps the sums alive so the reads are not optimised away.
inline volatile uint32_t g_sink = 0;

inline uint32_t Touch(const unsigned char* p, uint32_t n) {
    uint32_t sum = 0;
    if (p == nullptr) return 0;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

inline void Keep(uint32_t value) { g_sink = g_sink + value; }

// Takes every waiting frame with SP_GetOneFrame and reads its data and body.
inline void Drain(SP_HANDLE h) {
    SP_FRAME_INFO frame;
    while (SP_GetOneFrame(h, &frame) == SP_SUCCESS)
        Keep(Touch(frame.pFrameData, frame.nFrameDataLen) + Touch(frame.pFrameBody, frame.nFrameBodyLen));
}

// Input: mode byte, count byte, 1 + count % 8 block-size bytes, then the stream.
struct BlockedInput {
    uint8_t mode = 0;
    const uint8_t* sizes = nullptr;
    size_t sizeCount = 0;
    // One copy holds every block: the caller's blocks must stay alive until the next parse.
    std::vector<unsigned char> stream;

    size_t BlockSize(size_t turn, size_t scale) const { return 1 + sizes[turn % sizeCount] * scale; }
};

// False when the input is too short for the layout.
inline bool SplitBlockedInput(const uint8_t* input, size_t size, BlockedInput& out) {
    if (size < 2) return false;
    out.mode = input[0];
    out.sizeCount = 1 + input[1] % 8;
    if (size < 2 + out.sizeCount) return false;
    out.sizes = input + 2;
    out.stream.assign(input + 2 + out.sizeCount, input + size);
    return true;
}

// Feeds the stream to h in blocks of BlockSize(turn, scale), draining every frame after each
// block (and clearing the buffer after the third when mode bit 7 is set), then flushes,
// drains and destroys h. Aborts on a result no input may cause.
inline void FeedThroughApi(SP_HANDLE h, BlockedInput& in, size_t scale) {
    if (h == 0) abort();
    size_t pos = 0, turn = 0;
    while (pos < in.stream.size()) {
        size_t n = in.BlockSize(turn++, scale);
        if (n > in.stream.size() - pos) n = in.stream.size() - pos;
        if (SP_ParseData(h, in.stream.data() + pos, static_cast<uint32_t>(n)) == SP_ERROR_STREAM_TYPE) abort();
        Drain(h);
        if ((in.mode & 0x80) && turn == 3) SP_ClearBuffer(h);
        pos += n;
    }
    SP_FlushBuffer(h);
    Drain(h);
    if (SP_Destroy(h) != SP_SUCCESS) abort();
}

// Writes the bytes to a temporary file made once per process for the file-API targets (named
// after the target, e.g. "mp4") and returns its path; empty when the file cannot be written.
inline const std::string& WriteInputFile(const char* target, const uint8_t* data, size_t size) {
    static const std::string path = [target] {
        std::string pattern = std::string("/tmp/sp_") + target + "_fuzz_XXXXXX";
        const int fd = mkstemp(&pattern[0]);
        if (fd >= 0) close(fd);
        return fd >= 0 ? pattern : std::string();
    }();
    static const std::string none;
    if (path.empty()) return none;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return none;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written ? path : none;
}

}  // namespace FuzzSupport
