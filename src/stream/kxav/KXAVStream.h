// Stream parser of the KXAV container: cuts a live byte stream into KXAV frames, checks
// them, fills the frame record and the extended key-frame record, decrypts encrypted bodies
// in place, carries key-frame properties over to the predicted frames of the same SVC level,
// and delivers every frame (damaged ones marked through nValid) to the sink.
//
// Validity codes (nValid, named in core/FrameInfo.h) set here:
//   2  damaged header (checksum, length, trailer, extension area); skipped by 4 bytes
//   3  header checksum wrong at verification        4  body check (item 0x88) failed
//   5  a stray trailer code "kxav" where a frame should start; skipped by 4 bytes
//   7  lost-frame report: a gap in the video sequence numbers (an extra record, no ext)
//   8  picture header check failed                  11 trailer length differs from the header
//   13 decryption failed
//
// Record pointers (frame data, body, and the payloads of items 0x9C, 0xB0, 0xB1) borrow the
// input and stay valid until the next ParseData, like every frame pointer. Key-frame
// properties handed to later frames point into copies the parser owns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/StreamParseBase.h"
#include "crypto/SPAes.h"
#include "crypto/SPDecrypt.h"
#include "es/ESParser.h"
#include "stream/kxav/KXAVFrameHeader.h"
#include "stream/kxav/KXAVItems.h"

namespace Quolex {
namespace StreamParser {

class CKXAVStream : public CStreamParseBase {
public:

    CKXAVStream() = default;
    ~CKXAVStream() override = default;
    CKXAVStream(const CKXAVStream&) = delete;
    CKXAVStream& operator=(const CKXAVStream&) = delete;

    uint32_t GetStreamType() override { return STREAM_TYPE_KXAV; }
    // Type 1: the AES key of kind-1 frames; type 8: identified keys or key material for
    // kind-8 frames. 0 when the decryptor took the key, 6 when it refused it or for other
    // types.
    uint32_t SetDecryptKey(uint32_t keyType, const uint8_t* key, uint32_t length) override;

    // For a caller that already holds one whole frame (pFrameData, nFrameDataLen set): fills
    // the types, the item fields and the body. 0, or 6 for a missing context or record, a
    // frame shorter than its header, a wrong start code or an extension area that does not
    // fit.
    virtual uint32_t ParseFrameInMemory(const void* context, FrameInfo* frame);

    // Decrypts the encrypted range of a frame parsed earlier and read back whole (pFrameBody
    // and the encryption fields as recorded then) with the key given by SetDecryptKey. True
    // when it was decrypted; on failure the bytes and the record stay as they were.
    bool DecryptFrame(FrameInfo& frame);

protected:
    LeadBytes StartCodeLeadBytes() const override;
    // A frame states its length (below kMaxFrameLength): it is awaited whole.
    uint32_t LongestFrame() const override { return KXAV::kMaxFrameLength; }
    bool MatchStartCode(uint32_t window) override;
    bool IsStartCode(uint32_t window) override;
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    // A damaged header keeps the length of 4 that ParseHeader gave it: scanning resumes
    // right after the bad start code.
    bool Resync(CLogicData&, int32_t, FrameInfo&) override { return true; }
    void OnParseBegin() override;

    // Picture size of a key frame from its elementary stream (a seam for tests).
    virtual bool GetElementaryPicSize(uint32_t encodeType, const uint8_t* data, uint32_t length, PicSize& size);

private:
    // Owned copies of the item payloads of a cached key frame.
    struct Payloads {
        std::vector<uint8_t> sign, b0, b1;
    };
    struct KeyFrameEntry {
        FrameInfo frame;
        ExtKXAVIFrameInfo ext;
        std::shared_ptr<const Payloads> payloads;
    };

    void FillFrame(const KXAV::FrameHeader& header, uint8_t* whole, FrameInfo& frame, ExtKXAVIFrameInfo& ext);
    void DecryptBody(FrameInfo& frame);
    void DecryptRegion(FrameInfo& frame);
    void FillPicSize(FrameInfo& frame, const ExtKXAVIFrameInfo& ext);
    void CarryOver(FrameInfo& frame, ExtKXAVIFrameInfo& ext);
    void StoreKeyFrame(const FrameInfo& frame, const ExtKXAVIFrameInfo& ext);
    void HandleBodyPrefix(FrameInfo& frame);
    void TakeStreamKey(const FrameInfo& frame);
    void CheckSequence(CLogicData& data, int32_t framePos, const FrameInfo& frame);
    bool BodyCheckOk(const KXAV::FrameHeader& header, const FrameInfo& frame) const;
    void CheckPicture(FrameInfo& frame);

    static constexpr uint32_t kNoSequence = 0xFFFFFFFF;

    uint32_t m_lastVideoSeq = kNoSequence;
    std::map<int, KeyFrameEntry> m_keyFrames;  // by SVC level
    FrameInfo m_curKeyFrame{};
    ExtKXAVIFrameInfo m_curKeyExt{};
    std::shared_ptr<const Payloads> m_curPayloads;
    bool m_hasCurKeyFrame = false;
    // Payload copies replaced during this parse; frames delivered earlier in the same parse
    // may still point into them.
    std::vector<std::shared_ptr<const Payloads>> m_retired;
    KXAV::FrameHeader m_header;  // of the frame being parsed
    KXAV::FrameTrailer m_trailer;
    KXAV::ItemState m_items;     // of the frame being parsed
    CSPAes m_aes;
    CSPDecrypt m_kind8;
};

}  // namespace StreamParser
}  // namespace Quolex
