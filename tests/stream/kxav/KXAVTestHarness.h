// Drives CKXAVStream directly through CLogicData and a sink that copies everything it is
// handed (the record pointers die with the next parse).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LogicData.h"
#include "stream/kxav/KXAVStream.h"
#include "support/KXAVWriter.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

struct SeenKXAV {
    FrameInfo frame{};
    ExtKXAVIFrameInfo ext{};
    bool hasExt = false;
    Bytes data, body, sign, b0, b1;
    uint64_t frameOffset = 0;
};

class KXAVSink : public IFrameCallBack {
public:
    explicit KXAVSink(const CLogicData& data) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override {
        SeenKXAV seen;
        seen.frame = *frame;
        if (frame->pFrameData) seen.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        if (frame->pFrameBody) seen.body.assign(frame->pFrameBody, frame->pFrameBody + frame->nFrameBodyLen);
        if (ext) {
            seen.hasExt = true;
            seen.ext = *ext;
            if (ext->pSignEncDec) seen.sign.assign(ext->pSignEncDec, ext->pSignEncDec + ext->nSignEncDecLen);
            if (ext->pB0Data) seen.b0.assign(ext->pB0Data, ext->pB0Data + ext->nB0DataLen);
            if (ext->pB1Data) seen.b1.assign(ext->pB1Data, ext->pB1Data + ext->nB1DataLen);
        }
        uint64_t bodyOffset = 0;
        m_data.GetIndex(bodyOffset, seen.frameOffset);
        frames.push_back(std::move(seen));
        return 0;
    }
    std::vector<SeenKXAV> frames;

private:
    const CLogicData& m_data;
};

class KXAVHarness {
public:
    explicit KXAVHarness(std::unique_ptr<CKXAVStream> parser = std::make_unique<CKXAVStream>())
        : parser(std::move(parser)) {
        EXPECT_EQ(data.Reserve(), 0u);
    }
    // Feeds the stream in blocks of blockSize. Each block is its own allocation, freed as
    // soon as the next one is attached (as a caller may do), so that a pointer kept across
    // parses shows up under AddressSanitizer.
    void Feed(const Bytes& stream, size_t blockSize = SIZE_MAX) {
        for (size_t pos = 0; pos < stream.size();) {
            const size_t n = std::min(blockSize, stream.size() - pos);
            auto block = std::make_unique<Bytes>(stream.begin() + static_cast<long>(pos),
                                                 stream.begin() + static_cast<long>(pos + n));
            ASSERT_EQ(data.SetData(block->data(), static_cast<uint32_t>(n)), 0u);
            m_block = std::move(block);
            ASSERT_EQ(parser->ParseData(data, &sink), 0u);
            pos += n;
        }
    }
    std::vector<SeenKXAV>& Frames() { return sink.frames; }

    CLogicData data;
    std::unique_ptr<CKXAVStream> parser;
    KXAVSink sink{data};

private:
    std::unique_ptr<Bytes> m_block;
};

// A copy of a field of the packed records, so that test assertions never bind a reference
// to a misaligned field.
template <typename T>
T V(T value) {
    return value;
}

// Parses a stream in one block and returns what was delivered.
inline std::vector<SeenKXAV> ParseKXAV(const Bytes& stream) {
    KXAVHarness h;
    h.Feed(stream);
    return h.Frames();
}

// Followed by a frame that pushes the 48-byte minimum and the trailer past everything
// before it, so that the frames of interest are all parsed.
inline Bytes WithTail(const Bytes& stream) {
    return Cat({stream, KXAVWriter(0xF1, 1).Seq(0xFFFF).Body(PatternBody(40)).Build()});
}

// Parses one frame (followed by a tail frame, so that even short frames are complete) and
// returns it.
inline SeenKXAV ParseOne(const Bytes& frame) {
    const auto frames = ParseKXAV(WithTail(frame));
    EXPECT_EQ(frames.size(), 2u);
    return frames.empty() ? SeenKXAV{} : frames[0];
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
