// Running the raw elementary-stream parsers over a byte stream in blocks, and what a test
// compares of their frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/LogicData.h"
#include "stream/detect/FileTypeDetector.h"
#include "support/FeedParser.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

using Bytes = std::vector<uint8_t>;

// One delivered frame, unpacked and with its bytes copied.
struct RawFrame {
    uint64_t offset = 0;
    Bytes data;
    uint32_t frameType = 0, subType = 0, encodeType = 0, streamType = 0, valid = 0;
    int32_t seq = 0, width = 0, height = 0, rate = 0;
    uint32_t bodyOffset = 0, bodyLength = 0;  // body relative to the frame data
    int32_t hour = 0, minute = 0, second = 0, samplesPerSec = 0, bitsPerSample = 0;

    bool operator==(const RawFrame& o) const {
        return offset == o.offset && data == o.data && frameType == o.frameType && subType == o.subType &&
               encodeType == o.encodeType && streamType == o.streamType && valid == o.valid && seq == o.seq &&
               width == o.width && height == o.height && rate == o.rate && bodyOffset == o.bodyOffset &&
               bodyLength == o.bodyLength;
    }
};

inline std::ostream& operator<<(std::ostream& out, const RawFrame& f) {
    return out << "{@" << f.offset << " len " << f.data.size() << " type " << f.frameType << "/" << f.subType
               << " seq " << f.seq << " " << f.width << "x" << f.height << "@" << f.rate << " valid " << f.valid
               << "}";
}

class RawFrameSink : public IFrameCallBack {
public:
    explicit RawFrameSink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        RawFrame f;
        uint64_t body = 0;
        m_data.GetIndex(body, f.offset);
        f.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        f.frameType = frame->nFrameType;
        f.subType = frame->nFrameSubType;
        f.encodeType = frame->nEncodeType;
        f.streamType = frame->nStreamType;
        f.valid = frame->nValid;
        f.seq = frame->nFrameSeq;
        f.width = frame->nWidth;
        f.height = frame->nHeight;
        f.rate = frame->nFrameRate;
        f.bodyOffset = static_cast<uint32_t>(frame->pFrameBody - frame->pFrameData);
        f.bodyLength = frame->nFrameBodyLen;
        f.hour = frame->struTime.nHour;
        f.minute = frame->struTime.nMinute;
        f.second = frame->struTime.nSecond;
        f.samplesPerSec = frame->nSamplesPerSec;
        f.bitsPerSample = frame->nBitsPerSample;
        frames.push_back(f);
        return 0;
    }
    std::vector<RawFrame> frames;

private:
    const CLogicData& m_data;
};

// Parses stream with a fresh parser of the type in blocks of blockSize (0: one block), then
// flushes when asked.
inline std::vector<RawFrame> ParseRaw(uint32_t streamType, const Bytes& stream, size_t blockSize = 0,
                                      bool flush = true) {
    std::vector<size_t> blocks;
    if (blockSize != 0) blocks.push_back(blockSize);
    return FeedParser<RawFrameSink>(streamType, stream, std::move(blocks), flush);
}

inline Bytes ReadTestData(const std::string& relative) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "<offset> <I|P|B>" per picture.
struct GoldenPicture {
    uint64_t offset;
    uint32_t subType;
};

// ffprobe counts the zero_byte of a four-byte start code to the packet before it; the parsers
// count it to the unit it introduces (ISO/IEC 14496-10 Annex B), so golden offsets are moved
// onto such a zero.
inline std::vector<GoldenPicture> ReadGolden(const std::string& relative, const Bytes& stream) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + relative);
    EXPECT_TRUE(in.good()) << relative;
    std::vector<GoldenPicture> rows;
    uint64_t offset = 0;
    char letter = 0;
    while (in >> offset >> letter) {
        if (offset >= 1 && offset + 3 <= stream.size() && stream[offset - 1] == 0 && stream[offset] == 0 &&
            stream[offset + 1] == 0 && stream[offset + 2] == 1)
            --offset;
        rows.push_back({offset, letter == 'I' ? 0u : (letter == 'P' ? 1u : 2u)});
    }
    return rows;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
