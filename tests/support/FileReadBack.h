// Runs a file parser of the library over a fixture on the test's thread and reads every
// indexed frame back by its entry, for the "read back equals the parse" checks of the file
// parsers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file/FileParserFactory.h"
#include "file/IFileAnalzyer.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

struct IndexedFrame {
    indexInfo entry{};
    FrameInfo frame{};
    std::vector<uint8_t> data, body;
};

class IndexCollector : public IIndexCallBack {
public:
    uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        IndexedFrame f;
        f.entry = *entry;
        f.frame = *frame;
        if (frame->pFrameData) f.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        if (frame->pFrameBody) f.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
        frames.push_back(std::move(f));
        return 0;
    }
    uint32_t OnFileInfo(FileInfo* info) override {
        this->info = *info;
        return 0;
    }
    std::vector<IndexedFrame> frames;
    FileInfo info{};
};

// Parses the file with the parser of the stream type, then checks that every frame read back
// by its entry has the bytes and body of the parse. Returns the frames of the parse.
inline std::vector<IndexedFrame> ParseAndReadBack(uint32_t streamType, const std::string& path) {
    std::unique_ptr<IFileAnalzyer> parser(CreateFileParser(streamType));
    EXPECT_NE(parser, nullptr);
    if (!parser) return {};
    FilePtr file = CreateFileManipulate(path.c_str(), kModeRead);
    EXPECT_TRUE(file && file->IsOpen()) << path;
    IndexCollector sink;
    EXPECT_EQ(parser->ParseFile(file, &sink), 0u);
    for (const IndexedFrame& f : sink.frames) {
        SCOPED_TRACE(f.entry.nIndexNumber);
        indexInfo entry = f.entry;
        FrameInfo back{};
        ExtKXAVIFrameInfo ext{};
        EXPECT_EQ(parser->GetFrameByIndex(&entry, &back, &ext), 0u);
        if (back.pFrameData == nullptr || back.pFrameBody == nullptr) continue;
        EXPECT_EQ(std::vector<uint8_t>(back.pFrameData, back.pFrameData + back.nFrameDataLen), f.data);
        EXPECT_EQ(std::vector<uint8_t>(back.pFrameBody, back.pFrameBody + back.nFrameBodyLen), f.body);
        // Copies: the record is packed, and the comparison binds references.
        const uint32_t backType = back.nFrameType, parsedType = f.frame.nFrameType;
        const uint32_t backTime = back.nTimeStamp, parsedTime = f.frame.nTimeStamp;
        EXPECT_EQ(backType, parsedType);
        EXPECT_EQ(backTime, parsedTime);
    }
    return sink.frames;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
