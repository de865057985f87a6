// Base of the container parsers that find frames by a 4-byte start code.
//
// ParseData scans the logical input with a 32-bit window. At each window the derived class
// accepts (MatchStartCode), ParseHeader fills the frame record (false: the frame is not
// complete yet, everything from its start is kept), VerifyFrame checks it, a damaged header
// (nValid 2) is re-measured by Resync up to the next start code, and the frame is delivered
// through OutputFrame. Scanning resumes right after the frame. At the end the last four
// scanned bytes are kept, so a start code cut by the block boundary is found next time.
//
// Bounded holding: a frame whose end has not arrived is kept across calls only up to the hold
// limit (HoldLimit: the logical input's limit, at least 16 MiB, or the longest frame the
// format's own length fields allow). A frame that passes it, whether still open or complete
// at last, is dropped with one warning, and scanning resynchronises at the next start code;
// of a frame still open only the last bytes stay, for a start code they may begin. Kept
// bytes are never copied again (CLogicData::KeepFrom), so holding costs O(1) per byte.
//
// Speed: a parser that names the bytes its start codes can begin with (StartCodeLeadBytes)
// is scanned with memchr over the contiguous parts of the input, testing the exact window
// only where a lead byte stands. Results are identical to the byte-at-a-time window.
#pragma once

#include <cstdint>

#include "core/IStreamAnalzyer.h"

namespace Quolex {
namespace StreamParser {

class CStreamParseBase : public IStreamAnalzyer {
public:
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;

protected:
    // Up to four bytes that every window accepted by MatchStartCode or IsStartCode begins
    // with (its most significant byte). A parser that names none is scanned one byte at a
    // time.
    // With hasSecond, every accepted window also has `second` as its second byte (e.g.
    // 00 00 for MPEG start codes), which lets the search skip far more of typical data.
    struct LeadBytes {
        uint8_t count = 0;
        uint8_t bytes[4] = {0, 0, 0, 0};
        bool hasSecond = false;
        uint8_t second = 0;
    };
    virtual LeadBytes StartCodeLeadBytes() const { return {}; }
    // Lead bytes of start codes that all begin with the pair (first, second), e.g. 00 00 01.
    static LeadBytes LeadPair(uint8_t first, uint8_t second) {
        LeadBytes lead;
        lead.count = 1;
        lead.bytes[0] = first;
        lead.hasSecond = true;
        lead.second = second;
        return lead;
    }

    // The longest frame the format's own length fields allow, when that is more than the
    // logical input's hold limit (0: none). Such frames are awaited whole.
    virtual uint32_t LongestFrame() const { return 0; }
    // Bytes this parser may hold for one frame that has not ended.
    uint32_t HoldLimit(const CLogicData& data) const {
        const uint32_t longest = LongestFrame();
        return longest > data.HoldLimit() ? longest : data.HoldLimit();
    }
    // Logs a frame that passed the hold limit and is dropped (stillOpen: its end has not
    // arrived). Each dropped frame is logged once.
    static void LogDroppedFrame(const CLogicData& data, int32_t framePos, int64_t length, uint32_t limit,
                                bool stillOpen);

    // Where scanning begins in the logical data: 0, unless the parser kept bytes before the
    // point it had reached (bytes before it are neither scanned nor part of the window).
    virtual int32_t ScanStart(const CLogicData& /*data*/) { return 0; }

    virtual bool MatchStartCode(uint32_t window) = 0;
    virtual bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame,
                             ExtKXAVIFrameInfo& ext) = 0;
    virtual void VerifyFrame(CLogicData& data, int32_t framePos, FrameInfo& frame,
                             ExtKXAVIFrameInfo& ext) = 0;
    virtual bool IsStartCode(uint32_t window) = 0;
    virtual void OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext);
    virtual void OnParseBegin() {}
    // Length from the frame start to the first byte of the start code that ends at codeEndPos.
    virtual int32_t GetLengthToCode(int32_t framePos, uint32_t code, int32_t codeEndPos,
                                    FrameInfo& frame);
    virtual void OnParseEnd() {}
    // Measures a frame with a damaged header up to the next start code; false when the end
    // of the data comes first.
    virtual bool Resync(CLogicData& data, int32_t framePos, FrameInfo& frame);

    IFrameCallBack* m_sink = nullptr;
    uint32_t m_matchedStartCode = 0;

private:
    class CandidateFinder;
    enum class FrameResult { Delivered, Dropped, Incomplete, Rejected };
    template <typename Accept>
    static int32_t FindWindow(const CLogicData& data, int32_t from, int32_t size, int32_t resetAt,
                              CandidateFinder& finder, Accept accept, uint32_t& window);
    FrameResult HandleFrame(CLogicData& data, int32_t framePos, int32_t size, int32_t& resumeAt);

    // How far Resync searched for the end of the damaged frame at stream offset m_resyncFrame.
    uint64_t m_resyncFrame = UINT64_MAX;
    uint64_t m_resyncEnd = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
