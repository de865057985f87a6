#include "core/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace {

size_t NaivePair(const uint8_t* p, size_t n, uint8_t first, uint8_t second) {
    for (size_t i = 0; i + 1 < n; ++i)
        if (p[i] == first && p[i + 1] == second) return i;
    return n;
}

// The vector search steps 32 bytes at a time and finishes byte by byte: every length
// around those steps, every start alignment, and a pair planted at every position (also
// across a step boundary and as the last two bytes) must give the first match, as the plain
// loop does. Bytes are drawn from a small alphabet so that half-pairs abound.
TEST(ByteSearch, PairSearchFindsTheFirstPairAtEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<uint8_t> buffer(300 + 64);
    const struct {
        uint8_t first;
        uint8_t second;
    } kPairs[] = {{0x00, 0x00}, {0x00, 0x01}, {0x47, 0x40}};
    for (const auto& pair : kPairs) {
        for (size_t length : {0, 1, 2, 3, 31, 32, 33, 34, 63, 64, 65, 66, 127, 128, 129, 200, 300}) {
            for (size_t align = 0; align < 4; ++align) {
                for (size_t planted = 0; planted <= length; ++planted) {
                    for (auto& b : buffer) b = static_cast<uint8_t>(pair.first + random() % 2);
                    // No pair before the planted one (a first byte never followed by second).
                    for (size_t i = 0; i < buffer.size(); ++i)
                        if (buffer[i] == pair.second && pair.first != pair.second) buffer[i] = pair.first ^ 0x80;
                    uint8_t* p = buffer.data() + align;
                    if (pair.first == pair.second)
                        for (size_t i = 1; i < length; i += 2) p[i] = 0x55;
                    if (planted + 1 < length) {
                        p[planted] = pair.first;
                        p[planted + 1] = pair.second;
                    }
                    const size_t expected = NaivePair(p, length, pair.first, pair.second);
                    ASSERT_EQ(FindBytePair(p, length, pair.first, pair.second), expected)
                        << "length " << length << " align " << align << " planted " << planted;
                }
            }
        }
    }
}

// Random bytes with frequent zeros: the search agrees with the plain loop from every start.
TEST(ByteSearch, PairSearchAgreesWithThePlainLoopOnRandomData) {
    std::mt19937 random(11);
    std::vector<uint8_t> data(4096);
    for (auto& b : data) b = (random() % 4 == 0) ? 0 : static_cast<uint8_t>(random());
    for (size_t from = 0; from < data.size(); from += 37) {
        const uint8_t* p = data.data() + from;
        const size_t n = data.size() - from;
        EXPECT_EQ(FindBytePair(p, n, 0, 0), NaivePair(p, n, 0, 0)) << from;
    }
}

// The end of a run: a run of the byte of every length around the 32-byte steps, at every
// alignment, ended by another byte or by the end of the data.
TEST(ByteSearch, OtherThanFindsTheEndOfARunAtEveryLengthAndAlignment) {
    std::vector<uint8_t> buffer(300 + 8);
    for (uint8_t run : {0x00, 0xFF, 0x55}) {
        for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200, 300}) {
            for (size_t align = 0; align < 4; ++align) {
                for (size_t end : {length, length > 0 ? length - 1 : 0, length / 2}) {
                    std::fill(buffer.begin(), buffer.end(), run);
                    uint8_t* p = buffer.data() + align;
                    if (end < length) p[end] = static_cast<uint8_t>(run ^ 1);
                    ASSERT_EQ(FindByteOtherThan(p, length, run), end)
                        << "run " << int{run} << " length " << length << " align " << align;
                }
            }
        }
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
