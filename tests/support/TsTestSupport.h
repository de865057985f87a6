// Shared pieces of the MPEG container tests (transport and program streams): fixtures with
// their ffprobe packet lists, a sink that copies frames, and a CRC-32 to compare bodies with
// the lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/LogicData.h"
#include "core/IStreamAnalzyer.h"
#include "rodir/Log.h"
#include "support/CapturedLog.h"

namespace Quolex {
namespace Testing {

using StreamParser::FrameInfo;

// A fixture file of tests/data/<dir>/.
inline std::vector<uint8_t> ReadTsFixture(const std::string& name, const std::string& dir = "ts") {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + dir + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CRC-32 as ffprobe's data hash "CRC32" (reflected 0xEDB88320, inverted in and out).
inline uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct ProbePacket {
    bool key = false;
    int64_t pts = 0;  // -1: the packet has none
    uint32_t size = 0;
    uint32_t crc = 0;
    int64_t pos = -1;  // -1: split by ffprobe's parser off the packet before it
};

struct ProbeStream {
    int index = 0;
    bool video = false;
    uint32_t program = 0;
    uint32_t channel = 0;  // position among the program's streams of the same kind
    std::vector<ProbePacket> packets;
};

// Reads <dir>/<name>.<list> (see tests/data/README.md).
inline std::vector<ProbeStream> ReadProbeList(const std::string& name, const std::string& dir = "ts",
                                              const std::string& list = "packets") {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + dir + "/" + name + "." + list);
    std::vector<ProbeStream> streams;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string first, kind;
        row >> first;
        if (first == "stream") {
            ProbeStream s;
            row >> s.index >> kind >> s.program;
            s.video = kind == "video";
            for (const ProbeStream& other : streams)
                if (other.program == s.program && other.video == s.video) ++s.channel;
            streams.push_back(s);
            continue;
        }
        ProbePacket p;
        int key = 0;
        std::string crc;
        row >> kind >> key >> p.pts >> p.size >> crc >> p.pos;
        p.key = key != 0;
        p.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
        streams.at(static_cast<size_t>(std::stoi(first))).packets.push_back(p);
    }
    return streams;
}

// ffprobe's decoded-frame list <dir>/<name>.frames (see tests/data/fixtures.d/rate.sh): the
// video stream's duration and the presentation time stamps (90 kHz) of its frames.
struct ProbeVideoFrames {
    double duration = 0;
    std::vector<int64_t> pts;
};

inline ProbeVideoFrames ReadProbeVideoFrames(const std::string& name, const std::string& dir) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/" + dir + "/" + name + ".frames");
    ProbeVideoFrames video;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string first, kind;
        row >> first;
        if (first == "stream") {
            std::string index, rate;
            double duration = 0;
            row >> index >> kind >> rate >> duration;
            if (kind == "video") video.duration = duration;
            continue;
        }
        int key = 0;
        int64_t pts = 0;
        row >> kind >> key >> pts;
        if (kind == "video") video.pts.push_back(pts);
    }
    return video;
}

// What a test looks at of one delivered frame (copied: the record's pointers die with the
// next parse call).
struct TsFrame {
    uint32_t frameType = 0;
    uint32_t subType = 0;
    uint32_t encodeType = 0;
    uint32_t streamType = 0;
    uint32_t program = 0;
    uint32_t programCount = 0;
    uint32_t totalChannels = 0;
    uint32_t curChannel = 0;
    uint32_t timeStamp = 0;
    int32_t seq = 0;
    uint32_t valid = 0;
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samplesPerSec = 0;
    int32_t channels = 0;
    uint32_t picStructure = 0;
    std::vector<uint8_t> body;
    uint32_t dataLen = 0;
    uint32_t dataCrc = 0;
    int32_t year = 0;
    int32_t second = 0;
    int32_t month = 0, day = 0, hour = 0, minute = 0, millisecond = 0;
    int32_t bitsPerSample = 0;
    uint32_t bitsPerSec = 0;
    uint32_t deinterlace = 0;

    bool operator==(const TsFrame& o) const {
        return frameType == o.frameType && subType == o.subType && encodeType == o.encodeType &&
               program == o.program && curChannel == o.curChannel && timeStamp == o.timeStamp && seq == o.seq &&
               valid == o.valid && frameRate == o.frameRate && width == o.width && height == o.height &&
               body == o.body && dataLen == o.dataLen && dataCrc == o.dataCrc;
    }
};

template <typename Record>
TsFrame CopyTsFrame(const Record& f) {
    TsFrame t;
    t.frameType = f.nFrameType;
    t.subType = f.nFrameSubType;
    t.encodeType = f.nEncodeType;
    t.streamType = f.nStreamType;
    t.program = f.nProgramNumber;
    t.programCount = f.nProgramCount;
    t.totalChannels = f.nTotalChannels;
    t.curChannel = f.nCurChannel;
    t.timeStamp = f.nTimeStamp;
    t.seq = static_cast<int32_t>(f.nFrameSeq);
    t.valid = f.nValid;
    t.frameRate = static_cast<int32_t>(f.nFrameRate);
    t.width = static_cast<int32_t>(f.nWidth);
    t.height = static_cast<int32_t>(f.nHeight);
    t.samplesPerSec = static_cast<int32_t>(f.nSamplesPerSec);
    t.channels = static_cast<int32_t>(f.nChannels);
    t.picStructure = f.nPicStructure;
    const uint8_t* body = f.pFrameBody;
    if (body != nullptr) t.body.assign(body, body + f.nFrameBodyLen);
    t.dataLen = f.nFrameDataLen;
    const uint8_t* data = f.pFrameData;
    if (data != nullptr) t.dataCrc = Crc32(data, f.nFrameDataLen);
    t.year = f.struTime.nYear;
    t.second = f.struTime.nSecond;
    t.month = f.struTime.nMonth;
    t.day = f.struTime.nDay;
    t.hour = f.struTime.nHour;
    t.minute = f.struTime.nMinute;
    t.millisecond = f.struTime.nMillisecond;
    t.bitsPerSample = static_cast<int32_t>(f.nBitsPerSample);
    t.bitsPerSec = f.nBitsPerSec;
    t.deinterlace = f.nDeinterlace;
    return t;
}

class TsFrameSink : public StreamParser::IFrameCallBack {
public:
    uint32_t OnFrame(FrameInfo* frame, StreamParser::ExtKXAVIFrameInfo*) override {
        frames.push_back(CopyTsFrame(*frame));
        return 0;
    }
    std::vector<TsFrame> frames;
};

class CapturedTsLog : public CapturedLog {
public:
    // Lines whose message (after the prefix) ends with `text`.
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& r : records)
            if (r.message.size() >= text.size() && r.message.compare(r.message.size() - text.size(), text.size(), text) == 0)
                ++n;
        return n;
    }
    int Count(int level, const std::string& text) const {
        int n = 0;
        for (const auto& r : records)
            if (r.level == level && r.message.size() >= text.size() &&
                r.message.compare(r.message.size() - text.size(), text.size(), text) == 0)
                ++n;
        return n;
    }
};

// Frames and per-call results of one run of a container parser.
struct ContainerRun {
    std::vector<TsFrame> frames;
    std::vector<uint32_t> results;
};

// Feeds stream to parser in blocks of blockSize through one logical buffer, as the stream
// front does, then flushes (unless told not to).
inline ContainerRun RunContainerParser(StreamParser::IStreamAnalzyer& parser, const std::vector<uint8_t>& stream,
                                       size_t blockSize, bool flush = true) {
    StreamParser::CLogicData data;
    EXPECT_EQ(data.Reserve(), 0u);
    TsFrameSink sink;
    ContainerRun run;
    std::vector<uint8_t> copy = stream;  // blocks must outlive the parse calls
    for (size_t pos = 0; pos < copy.size(); pos += blockSize) {
        const size_t n = copy.size() - pos < blockSize ? copy.size() - pos : blockSize;
        EXPECT_EQ(data.SetData(copy.data() + pos, static_cast<uint32_t>(n)), 0u);
        run.results.push_back(parser.ParseData(data, &sink));
    }
    if (flush) run.results.push_back(parser.FlushBuffer(data, &sink));
    run.frames = sink.frames;
    return run;
}

}  // namespace Testing
}  // namespace Quolex
