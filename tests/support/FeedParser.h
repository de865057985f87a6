// One pass of a byte stream through a container parser the way the stream front feeds it,
// shared by the parser tests: a fresh parser of the type from the factory, the stream handed
// over in blocks through one logical buffer, every call checked, then a flush when asked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/IStreamAnalzyer.h"
#include "core/LogicData.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

// The sink is made from the logical buffer (it may read the frames' offsets from it). Block
// sizes are cycled; none means one block. The stream is copied: parsers may write in place.
template <typename Sink>
std::vector<typename decltype(Sink::frames)::value_type> FeedParser(uint32_t streamType,
                                                                     const std::vector<uint8_t>& stream,
                                                                     std::vector<size_t> blocks, bool flush) {
    CFileTypeDetector factory;
    std::unique_ptr<IStreamAnalzyer> parser(factory.CreateStreamParser(streamType));
    EXPECT_NE(parser, nullptr) << streamType;
    if (!parser) return {};
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    Sink sink(data);
    std::vector<uint8_t> copy = stream;
    if (blocks.empty()) blocks.push_back(std::max<size_t>(copy.size(), 1));
    size_t turn = 0;
    for (size_t pos = 0; pos < copy.size();) {
        const size_t n = std::min(blocks[turn++ % blocks.size()], copy.size() - pos);
        EXPECT_EQ(data.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        EXPECT_EQ(parser->ParseData(data, &sink), 0u) << "block at " << pos;
        pos += n;
    }
    if (flush) {
        EXPECT_EQ(parser->FlushBuffer(data, &sink), 0u);
    }
    return sink.frames;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
