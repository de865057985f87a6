// Scanning loop shared by the raw streams of NAL-unit codecs (H.264, H.265, SVAC): Annex B
// start codes 00 00 01 and 00 00 00 01, each followed by a NAL header.
//
// The loop finds each start code, hands the NAL unit that it ends to the codec (Examine:
// parameter sets and slice headers) and then decides by the new unit's role whether the
// frame being collected ends before it:
//  - a non-picture unit that begins an access unit (parameter set, SEI, delimiter) ends a
//    frame that already holds a slice, and otherwise joins the frame in front of its
//    picture, so parameter sets and SEI travel with the picture that follows them; after a
//    first field it is held back in front of the next picture, which may be the partner;
//  - a slice that begins a picture (first_mb_in_slice 0) ends a frame holding a complete
//    picture (a frame picture, or both fields with the same frame_num); a second field joins
//    the first; a lone field of another frame_num is delivered alone with nValid 11.
// A frame is delivered only once it holds a slice. A frame that passes the hold limit
// (CStreamParseBase::HoldLimit) is dropped; after one still open is dropped, the first slice
// of any picture (or a synchronising unit, with the units in front of it) begins the next.
// A run of zeros of kZeroTail bytes or more after the last unit (zero padding after a unit, or
// the never-written tail of a pre-allocated recording) ends the frame where the zeros begin,
// whether a start code follows in the same call or not: it is delivered without them, the
// zeros are not kept, and the next picture begins a frame again. Positions are logical and
// rebased on the data kept for the next call, so the scan never revisits bytes it has passed.
#pragma once

#include <cstdint>

#include "stream/raw/RawStreamBase.h"

namespace Quolex {
namespace StreamParser {

class CRawNalStream : public CRawStreamBase {
public:
    CRawNalStream(uint32_t streamType, uint32_t encodeType) : CRawStreamBase(streamType, encodeType) {}
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;

protected:
    enum class NalRole : uint8_t {
        Skip,      // passed over: its bytes belong to the unit before it
        Other,     // stays in the frame being collected
        Boundary,  // begins an access unit: ends a frame that holds a slice
        Slice,     // coded picture data
    };
    // Sub-type bits collected from slices.
    static constexpr uint32_t kHasIntra = 1;
    static constexpr uint32_t kHasBi = 2;
    static constexpr uint32_t kHasPredicted = 4;
    // A slice as Examine reports it.
    struct SliceNote {
        uint32_t nStructure = PIC_FRAME;
        uint32_t nFrameNum = 0;
        uint32_t nTypeBits = 0;
    };
    // Up to three header bytes and the first payload byte of a NAL unit.
    struct NalHead {
        uint8_t bytes[4] = {0, 0, 0, 0};
        uint32_t headerSize = 1;
    };

    // Number of NAL header bytes, given the first one.
    virtual uint32_t NalHeaderSize(uint8_t first) const = 0;
    virtual NalRole Classify(const NalHead& head) const = 0;
    // Whether the unit may begin the first frame (the stream is skipped up to it).
    virtual bool Synchronises(const NalHead& head) const = 0;
    // The finished unit [start, end) of the given head; returns true and fills note for a
    // slice.
    virtual bool Examine(CLogicData& data, int32_t start, int32_t end, const NalHead& head, SliceNote& note) = 0;
    // Codec picture fields of a frame about to be delivered (the common fields are set).
    virtual void FillPicture(FrameInfo& frame, uint32_t typeBits) = 0;

    // Base-loop operations: the NAL streams run their own loop and deliver through ParseHeader.
    bool MatchStartCode(uint32_t window) override { return window == 0x00000001; }
    bool IsStartCode(uint32_t window) override { return window == 0x00000001; }
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

    // Sub-type by the H.264 rule: any intra slice makes an I frame, else any B slice a B
    // frame, else P.
    static uint32_t SubTypeOfBits(uint32_t typeBits);

private:
    void OnNal(CLogicData& data, int32_t start, const NalHead& head);
    void StartPicture(CLogicData& data, int32_t start);
    // A unit that begins an access unit arrived while the frame holds a slice.
    void EndAccessUnit(CLogicData& data, int32_t start);
    // Delivers the frame up to its last picture with nValid 11; that picture stays.
    void SplitOffLastPicture(CLogicData& data);
    void NoteSlice(const SliceNote& note);
    void ExamineCurrent(CLogicData& data, int32_t end);
    void Deliver(CLogicData& data, int32_t end, uint32_t valid, uint32_t typeBits);
    void StartFrame(int32_t start);
    // At the end of input: the last unit is finished and a frame holding a slice delivered.
    void FinishAtEnd(CLogicData& data, int32_t end);
    void Restart();
    // Forgets the open frame (it passed the hold limit, or was delivered at a zero tail).
    void DropOpenFrame();
    // Delivers the open frame when the data ends in kZeroTail zeros or more after its last unit.
    void EndFrameAtZeroTail(CLogicData& data, int32_t size);
    // The same when kZeroTail zeros or more precede the start code at codePos.
    void EndFrameBeforeZeros(CLogicData& data, int32_t codePos);
    void EndFrameAt(CLogicData& data, int32_t zeroStart);

    static constexpr int32_t kZeroTail = 64 * 1024;
    static constexpr int32_t kMinUnitBytes = 4;  // a 3-byte start code and a header byte
    static constexpr int32_t kStartCodePrefixZeros = 2;

    int32_t m_scanPos = 0;      // where the start-code search resumes
    int32_t m_frameStart = -1;  // -1: not synchronised
    int32_t m_leadStart = -1;   // before synchronisation: delimiters and SEI that may open the first frame
    int32_t m_nalStart = -1;    // the unit being collected
    int32_t m_picStart = -1;    // first slice of the last picture of the frame
    int32_t m_pendingLead = -1; // units held back after a first field, in front of the next picture
    NalHead m_nalHead;
    bool m_hasSlice = false;
    bool m_resync = false;      // an open frame was dropped: a picture's first slice resynchronises
    int32_t m_tailFrom = 0;     // where this call's new bytes begin
    int32_t m_zeroFrom = -1;    // start of the zeros that ended the data last time, or -1
    uint32_t m_flags = 0;       // structures of the pictures joined so far
    uint32_t m_lastStructure = 0;
    uint32_t m_lastFrameNum = 0;
    bool m_sameStructure = false;
    bool m_frameNumChanged = false;
    uint32_t m_frameBits = 0;   // sub-type bits of the joined pictures
    uint32_t m_picBits = 0;     // sub-type bits of the last picture
    // Set by Deliver for ParseHeader.
    uint32_t m_deliverLength = 0;
    uint32_t m_deliverBits = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
