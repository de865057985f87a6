/*
 * Tests CJPEGESParser. A fixture picture shows that only GetPicSize reports a size, while
 * ParseFrameInfo returns -1 and leaves the frame as it was. A table of hand-built marker sequences
 * then checks how GetPicSize walks segments from SOI to the first frame header and which layouts
 * it rejects. Segment and Join build those inputs, and every case gets a fresh parser.
 */
#include "es/JPEGESParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/OtherESFixtures.h"

namespace Quolex {
namespace StreamParser {
namespace {

TEST(JPEGESParser, FixturePictureSizeAndFixedAnswers) {
    const auto data = Testing::ReadEsFixture("picture_320x240.jpg");
    ASSERT_FALSE(data.empty());
    const uint32_t length = static_cast<uint32_t>(data.size());
    CJPEGESParser parser;
    PicSize size;
    ASSERT_TRUE(parser.GetPicSize(data.data(), length, size));
    EXPECT_EQ(size.nWidth, 320);
    EXPECT_EQ(size.nHeight, 240);
    // The preset 9 reappears as nFrameRate below, showing that ParseFrameInfo leaves it untouched.
    FrameInfo frame = Testing::BlankFrame(9);
    EXPECT_EQ(parser.ParseFrameInfo(data.data(), length, frame), -1);
    // Unary + makes a prvalue, since gtest cannot bind references to the packed record's fields.
    EXPECT_EQ(+frame.nWidth, 0);
    EXPECT_EQ(+frame.nFrameRate, 9);
    EXPECT_EQ(parser.GetFrameSubType(data.data(), length), 0);
    EXPECT_TRUE(parser.HasPicture(data.data(), length));
    EXPECT_TRUE(parser.IsFrameStart(data.data(), length));
    EXPECT_EQ(parser.GetEncodeType(), 3u);
}

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& body) {
    // The length field counts its own two bytes and is big-endian, so a 14-byte body gives 00 10.
    const size_t length = body.size() + 2;
    std::vector<uint8_t> out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    for (uint8_t byte : body) out.push_back(byte);
    return out;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(JPEGESParser, PictureSizeFromTheFrameHeader) {
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    const std::vector<uint8_t> app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    const std::vector<uint8_t> dqt = Segment(0xDB, std::vector<uint8_t>(65, 1));
    const std::vector<uint8_t> dht = Segment(0xC4, std::vector<uint8_t>(20, 0));  // not a frame header
    const std::vector<uint8_t> sos = Segment(0xDA, {1, 1, 0, 0, 63, 0});
    // Writes precision 8, then height and width big-endian, and one component with id 1, sampling
    // 0x11 and table 0.
    auto sof = [](uint8_t marker, uint16_t width, uint16_t height) {
        return Segment(marker, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
    };
    struct Case {
        const char* intent;
        std::vector<uint8_t> data;
        bool bResult;
        int32_t nWidth, nHeight;
    };
    // DHT (0xC4) and DAC (0xCC) lie among the frame-header markers but must be skipped. Failing
    // cases also expect the size to read 0 by 0.
    const Case kCases[] = {
        {"baseline", Join({soi, app0, dqt, dht, sof(0xC0, 1920, 1080), sos}), true, 1920, 1080},
        {"progressive", Join({soi, sof(0xC2, 640, 480), sos}), true, 640, 480},
        {"lossless arithmetic", Join({soi, sof(0xCF, 65535, 1), sos}), true, 65535, 1},
        {"prefix before SOI", Join({{0x00, 0xFF, 0x00, 0x12}, soi, sof(0xC0, 352, 288)}), true, 352, 288},
        {"fill bytes before a marker", Join({soi, {0xFF, 0xFF}, sof(0xC1, 704, 576)}), true, 704, 576},
        {"DAC is not a frame header", Join({soi, Segment(0xCC, {0, 0x11}), sof(0xC0, 8, 8)}), true, 8, 8},
        {"height 0 (set by a DNL later)", Join({soi, sof(0xC0, 640, 0), sos}), false, 0, 0},
        {"scan before any frame header", Join({soi, sos, sof(0xC0, 640, 480)}), false, 0, 0},
        {"end of image", Join({soi, {0xFF, 0xD9}, sof(0xC0, 640, 480)}), false, 0, 0},
        {"no SOI", Join({app0, sof(0xC0, 640, 480)}), false, 0, 0},
        {"segment length beyond the data", Join({soi, {0xFF, 0xE1, 0xFF, 0xF0, 0}}), false, 0, 0},
        {"segment length below 2", Join({soi, {0xFF, 0xE1, 0x00, 0x01}, sof(0xC0, 640, 480)}), false, 0, 0},
        {"garbage between segments", Join({soi, {0x12}, sof(0xC0, 640, 480)}), false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        CJPEGESParser parser;
        PicSize size;
        EXPECT_EQ(parser.GetPicSize(c.data.data(), static_cast<uint32_t>(c.data.size()), size), c.bResult);
        EXPECT_EQ(size.nWidth, c.nWidth);
        EXPECT_EQ(size.nHeight, c.nHeight);
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
