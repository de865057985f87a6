// Pieces shared by the benchmarks that drive a container parser directly, without a handle: a
// sink that counts what it is given, and one pass of a buffer through a parser in blocks, as
// the stream front feeds it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/IStreamAnalzyer.h"
#include "core/LogicData.h"

namespace Quolex {
namespace Bench {

class CountingSink : public StreamParser::IFrameCallBack {
public:
    uint32_t OnFrame(StreamParser::FrameInfo* frame, StreamParser::ExtKXAVIFrameInfo*) override {
        ++frames;
        bytes += frame->nFrameDataLen;
        damaged += frame->nValid != 0;
        return 0;
    }
    size_t frames = 0;
    size_t bytes = 0;
    size_t damaged = 0;
};

// Hands input to parser in blocks of blockSize (the last one shorter) through one logical
// buffer, then flushes when asked. The input is not const: some parsers decrypt in place.
inline void ParseInBlocks(StreamParser::IStreamAnalzyer& parser, std::vector<uint8_t>& input, size_t blockSize,
                          CountingSink& sink, bool flush = true) {
    StreamParser::CLogicData data;
    data.Reserve();
    for (size_t pos = 0; pos < input.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, input.size() - pos);
        data.SetData(input.data() + pos, static_cast<uint32_t>(n));
        benchmark::DoNotOptimize(parser.ParseData(data, &sink));
    }
    if (flush) parser.FlushBuffer(data, &sink);
}

}  // namespace Bench
}  // namespace Quolex
