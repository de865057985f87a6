// Helpers for the tests of the AVI, WAV and FLV parsers: a sink that copies every delivered
// frame with its absolute offsets, a parse in cycled block sizes, and ffprobe's packet lists
// (made by tests/data/fixtures.d/avi_wav_flv.sh).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/IStreamAnalzyer.h"
#include "stream/detect/FileTypeDetector.h"
#include "support/FeedParser.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

using MediaBytes = std::vector<uint8_t>;

struct MediaFrame {
    uint64_t offset = 0, bodyOffset = 0;  // absolute, from GetIndex
    MediaBytes data, body;
    uint32_t frameType = 0, subType = 0, encodeType = 0, streamType = 0, valid = 0, timeStamp = 0;
    int32_t seq = 0, width = 0, height = 0, rate = 0, samplesPerSec = 0, channels = 0, bitsPerSample = 0;

    bool operator==(const MediaFrame& o) const {
        return offset == o.offset && bodyOffset == o.bodyOffset && data == o.data && body == o.body &&
               frameType == o.frameType && subType == o.subType && encodeType == o.encodeType &&
               streamType == o.streamType && valid == o.valid && timeStamp == o.timeStamp && seq == o.seq &&
               width == o.width && height == o.height && rate == o.rate && samplesPerSec == o.samplesPerSec &&
               channels == o.channels && bitsPerSample == o.bitsPerSample;
    }
};

inline std::ostream& operator<<(std::ostream& out, const MediaFrame& f) {
    return out << "{@" << f.offset << " type " << f.frameType << "/" << f.subType << " enc " << f.encodeType
               << " len " << f.data.size() << "/" << f.body.size() << " ts " << f.timeStamp << " valid " << f.valid
               << "}";
}

class MediaFrameSink : public IFrameCallBack {
public:
    explicit MediaFrameSink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        MediaFrame f;
        m_data.GetIndex(f.bodyOffset, f.offset);
        if (frame->pFrameData) f.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        if (frame->pFrameBody) f.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
        f.frameType = frame->nFrameType;
        f.subType = frame->nFrameSubType;
        f.encodeType = frame->nEncodeType;
        f.streamType = frame->nStreamType;
        f.valid = frame->nValid;
        f.timeStamp = frame->nTimeStamp;
        f.seq = frame->nFrameSeq;
        f.width = frame->nWidth;
        f.height = frame->nHeight;
        f.rate = frame->nFrameRate;
        f.samplesPerSec = frame->nSamplesPerSec;
        f.channels = frame->nChannels;
        f.bitsPerSample = frame->nBitsPerSample;
        frames.push_back(std::move(f));
        return 0;
    }
    std::vector<MediaFrame> frames;

private:
    const CLogicData& m_data;
};

// Parses with a fresh parser of the type in the given block sizes (cycled; empty: one block),
// then flushes. Body bytes are copied at delivery, so bodies in the parser's buffers count.
inline std::vector<MediaFrame> ParseContainer(uint32_t streamType, const MediaBytes& stream,
                                              std::vector<size_t> blocks = {}, bool flush = true) {
    return FeedParser<MediaFrameSink>(streamType, stream, std::move(blocks), flush);
}

inline MediaBytes ReadMediaFile(const std::string& relative) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return MediaBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string MediaDataPath(const std::string& relative) { return std::string(SP_TEST_DATA_DIR) + "/" + relative; }

// One line of a .packets list.
struct ProbePacket {
    int stream = 0;
    std::string kind;  // video or audio
    bool key = false;
    int64_t pts = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
    int64_t pos = 0;
};

// The packets of <stem>.packets beside a fixture, in file order.
inline std::vector<ProbePacket> ReadProbePackets(const std::string& fixture) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + fixture.substr(0, fixture.rfind('.')) + ".packets");
    EXPECT_TRUE(in.good()) << fixture;
    std::vector<ProbePacket> packets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("stream", 0) == 0) continue;
        std::istringstream fields(line);
        ProbePacket p;
        int key = 0;
        std::string crc;
        fields >> p.stream >> p.kind >> key >> p.pts >> p.size >> crc >> p.pos;
        p.key = key != 0;
        p.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
        packets.push_back(p);
    }
    std::stable_sort(packets.begin(), packets.end(),
                     [](const ProbePacket& a, const ProbePacket& b) { return a.pos < b.pos; });
    return packets;
}

inline uint32_t Crc32Of(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
