// Shared base of the raw elementary-stream parsers: video streams without any container,
// cut into one frame per picture at the codec's own start codes.
//
// Raw streams carry no time stamps: nTimeStamp stays 0 and frames are numbered by the video
// counter of CFrameHelper. Frames point into the logical input and stay valid until the next
// parsing call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/FrameHelper.h"
#include "core/StreamParseBase.h"

namespace Quolex {
namespace StreamParser {

class CRawStreamBase : public CStreamParseBase, public CFrameHelper {
public:
    CRawStreamBase(uint32_t streamType, uint32_t encodeType)
        : m_streamType(streamType), m_encodeType(encodeType) {}

    uint32_t GetStreamType() override { return m_streamType; }
    // End of input: the codec's closing bytes (FlushBytes) are parsed as one more block, and
    // a frame still open at the end of the data is delivered as ending there.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

protected:
    // Bytes appended at the end of input; none by default.
    virtual uint32_t FlushBytes(const uint8_t*& bytes) const;

    // Every MPEG-style start code begins 00 00.
    LeadBytes StartCodeLeadBytes() const override;

    // The fields every raw video frame shares: data = body = [p, p + length), video, the
    // parser's stream and encode type, deinterlace 2.
    void FillVideoFrame(FrameInfo& frame, uint8_t* p, uint32_t length);
    // Numbers the frame (video and audio counted apart) as it is delivered: a frame parsed
    // again after waiting for more data keeps its number.
    void OutputFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;

    // Up to kPeekBytes bytes at pos for header parsing, without joining the two parts of the
    // data: a range across their boundary is copied into scratch. Joining here could grow
    // the kept part a second time in one call and free the storage of a frame already
    // delivered. Null when the range is not inside the data.
    static constexpr int32_t kPeekBytes = 256;
    static const uint8_t* PeekBytes(const CLogicData& data, int32_t pos, int32_t len, uint8_t (&scratch)[kPeekBytes]);

    // For ParseHeader: a frame of `length` bytes past the hold limit is not joined; the record
    // carries only its length, and the scanning base drops it.
    bool PastHoldLimit(const CLogicData& data, int32_t length, FrameInfo& frame) const {
        if (static_cast<uint32_t>(length) <= HoldLimit(data)) return false;
        frame.nFrameDataLen = static_cast<uint32_t>(length);
        return true;
    }

    // Logical position of the first 00 00 01 at or after `from` lying wholly before `end`,
    // or -1. Searched as the byte pair 00 01 over the contiguous parts of the data.
    static int32_t FindStartCode(const CLogicData& data, int32_t from, int32_t end);

    // Remembers how far the end of a frame that is still incomplete was searched, so that
    // the next call continues there instead of rescanning the frame from its start (blocks
    // of a few bytes would otherwise make the scan quadratic). Positions are logical.
    struct FrameEndSearch {
        int32_t resumeAt;  // where the search continues
        bool seenPicture;  // the frame's picture start code lies before resumeAt
    };
    FrameEndSearch ResumeSearch(const CLogicData& data, int32_t framePos) const;
    void RememberSearch(const CLogicData& data, int32_t framePos, const FrameEndSearch& search);

    // FindFrameEnd for formats whose frame holds one picture: the frame ends at the first
    // start code after its picture start code (value pictureCode) for which endsFrame(code).
    template <typename EndsFrame>
    int32_t FindPictureFrameEnd(const CLogicData& data, int32_t framePos, uint8_t pictureCode, EndsFrame endsFrame) {
        const bool startsWithPicture = data.GetByte(framePos + 3) == pictureCode;
        return FindFrameEnd(data, framePos, startsWithPicture, [&](uint8_t code, FrameEndSearch& search) {
            if (search.seenPicture) return endsFrame(code);
            if (code == pictureCode) search.seenPicture = true;
            return false;
        });
    }

    // Walks the start codes 00 00 01 xx of the frame at framePos from where the last search
    // stopped; isEnd(code, search) tells whether the code with value xx ends the frame (it
    // may note the picture in search.seenPicture). Returns the logical position of the
    // ending start code, or -1 after remembering how far the walk came. At the end of input
    // the frame runs to the end of the data before the appended bytes.
    template <typename IsEnd>
    int32_t FindFrameEnd(const CLogicData& data, int32_t framePos, bool startsWithPicture, IsEnd isEnd) {
        const int32_t size = data.GetSize();
        FrameEndSearch search = ResumeSearch(data, framePos);
        if (search.resumeAt == framePos + 4) search.seenPicture = startsWithPicture;
        int32_t q = search.resumeAt;
        for (;;) {
            const int32_t code = FindStartCode(data, q, size);
            if (code < 0 || code + 3 >= size) {
                q = code < 0 ? std::max(q, size - 3) : code;
                break;
            }
            if (isEnd(data.GetByte(code + 3), search)) return code;
            q = code + 3;
        }
        if (m_atEnd) return std::max(size - m_appended, framePos);
        search.resumeAt = q;
        RememberSearch(data, framePos, search);
        return -1;
    }

    // True while FlushBuffer parses the last data: frames without a visible end run to the
    // end of the data.
    bool m_atEnd = false;
    // While m_atEnd: how many bytes FlushBytes appended at the end of the data.
    int32_t m_appended = 0;

private:
    uint32_t m_streamType;
    uint32_t m_encodeType;
    uint8_t m_flushBlock[8] = {};
    uint64_t m_searchFrame = UINT64_MAX;  // absolute offset of the frame being searched
    uint64_t m_searchResume = 0;
    bool m_searchSeenPicture = false;
};

}  // namespace StreamParser
}  // namespace Quolex
