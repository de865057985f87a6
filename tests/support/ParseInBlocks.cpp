/*
 * Feeds a stream to a TestStreamParser in blocks of the given sizes, expecting 0 from each call,
 * and returns the frames the sink collected.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

std::vector<SeenFrame> ParseInBlocks(const std::vector<uint8_t>& stream, const std::vector<size_t>& blockSizes,
                                     LeadMode lead) {
    CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    TestStreamParser parser(lead);
    CollectingSink sink(&data);
    std::vector<uint8_t> copy = stream;  // the parser may write into its blocks
    size_t pos = 0;
    size_t turn = 0;
    while (pos < copy.size()) {
        // Sizes repeat in turn, and the last block is cut to what is left: 10 bytes with sizes
        // {3,4} go as 3, 4, 3. blockSizes must not be empty.
        size_t n = std::min(blockSizes[turn++ % blockSizes.size()], copy.size() - pos);
        EXPECT_EQ(data.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        EXPECT_EQ(parser.ParseData(data, &sink), 0u) << "block at " << pos << " size " << n;
        pos += n;
    }
    return sink.frames;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
