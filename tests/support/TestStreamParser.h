// A container parser with a trivial frame format, for testing the scanning base and the
// stream front without any real container:
//
//   00 00 01 F0 | check (0xA5 = sound, anything else = damaged header) | body length u16 BE | body
//
// A damaged header has no trustworthy length; the base measures it up to the next start code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/StreamParseBase.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

constexpr uint32_t kTestStartCode = 0x000001F0;
constexpr uint8_t kTestHeaderCheck = 0xA5;
constexpr int32_t kTestHeaderSize = 7;

// Builds one frame of the test format.
std::vector<uint8_t> MakeTestFrame(const std::vector<uint8_t>& body, uint8_t check = kTestHeaderCheck);

// How the parser describes its start codes to the scanning base: not at all (byte-at-a-time
// window), by its lead byte, by its first two bytes, or by several possible lead bytes.
enum class LeadMode { None, Byte, Pair, Several };

class TestStreamParser : public CStreamParseBase {
public:
    explicit TestStreamParser(LeadMode lead = LeadMode::Pair, uint32_t streamType = 200)
        : m_lead(lead), m_streamType(streamType) {}
    uint32_t GetStreamType() override { return m_streamType; }

protected:
    LeadBytes StartCodeLeadBytes() const override;
    bool MatchStartCode(uint32_t window) override;
    bool IsStartCode(uint32_t window) override { return window == kTestStartCode; }
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    LeadMode m_lead;
    uint32_t m_streamType;
    int32_t m_sequence = 0;
};

// What a sink saw of one frame: copies, since the record's pointers die with the next parse.
struct SeenFrame {
    std::vector<uint8_t> data;
    std::vector<uint8_t> body;
    uint32_t valid = 0;
    int32_t sequence = 0;
    uint64_t frameOffset = 0;
    uint64_t bodyOffset = 0;

    bool operator==(const SeenFrame& o) const {
        return data == o.data && body == o.body && valid == o.valid && frameOffset == o.frameOffset &&
               bodyOffset == o.bodyOffset;
    }
};

class CollectingSink : public IFrameCallBack {
public:
    explicit CollectingSink(const CLogicData* data = nullptr) : m_data(data) {}
    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    std::vector<SeenFrame> frames;

private:
    const CLogicData* m_data;
};

// Feeds `stream` to a fresh parser in blocks of the given sizes (cycled), returning every
// delivered frame; the call results must all be 0.
std::vector<SeenFrame> ParseInBlocks(const std::vector<uint8_t>& stream, const std::vector<size_t>& blockSizes,
                                     LeadMode lead = LeadMode::Pair);

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
