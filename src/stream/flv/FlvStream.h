// Stream parser of FLV (stream type 18): walks the tags one at a time. A tag starts at a type
// byte of 8 (audio), 9 (video) or 18 (script data) with a non-zero data size of at most
// kMaxTagData bytes and a zero stream id; anything else is slid over byte by
// byte. A tag is read when its data and the previous-tag-size after it are there; a
// previous-tag-size other than data size + 11 marks the frame damaged (nValid 2). Script tags
// are not delivered.
//
// Video: Sorenson H.263 through the FLV1 parser; AVC packets turned from length-prefixed NAL
// units into start-code form (the decoder configuration's parameter sets before every key
// frame) and read by the H.264 parser, time stamp = tag time + composition time. Audio: the
// tag's sound format and rate index (5500, 11000, 22000, 44000 Hz); AAC packets get an ADTS
// header built from the AAC configuration. Converted bodies lie in a buffer of the parser,
// valid until the next parse call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/FrameArena.h"
#include "core/StreamParseBase.h"
#include "es/AacConfig.h"
#include "es/AvcConfig.h"
#include "es/ESParser.h"
#include "es/FLV1ESParser.h"

namespace Quolex {
namespace StreamParser {

class CFlvStream : public CStreamParseBase {
public:
    static constexpr uint8_t kTagAudio = 8;
    static constexpr uint8_t kTagVideo = 9;
    static constexpr uint8_t kTagScript = 18;
    static constexpr int32_t kTagHeaderSize = 11;
    static constexpr int32_t kPreviousTagSize = 4;
    // A tag that claims more data than this is damaged: not waited for, slid over.
    static constexpr uint32_t kMaxTagData = 0x1400000;

    CFlvStream();
    ~CFlvStream() override;
    CFlvStream(const CFlvStream&) = delete;
    CFlvStream& operator=(const CFlvStream&) = delete;

    uint32_t GetStreamType() override { return STREAM_TYPE_FLV; }
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

    // The body of a frame read back from a file: `frame` holds the whole tag (pFrameData,
    // nFrameDataLen) as the parse recorded it, found at stream offset `offset`; AVC and AAC
    // bodies are converted again into `out` with the configuration that was in force there.
    // False when the tag does not convert. Safe to call from another thread while the parse
    // runs.
    bool RebuildBody(FrameInfo& frame, uint64_t offset, std::vector<uint8_t>& out) const;

    // Configurations kept for read-back; a stream that changes them more often keeps using
    // the last one kept for its later frames.
    static constexpr size_t kMaxConfigChanges = 4096;

protected:
    bool MatchStartCode(uint32_t window) override;
    bool IsStartCode(uint32_t window) override;
    bool ParseHeader(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override { return false; }
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    struct TagHead {
        uint8_t type = 0;
        uint32_t dataSize = 0;
        uint32_t time = 0;
        uint32_t streamId = 0;
    };
    static bool ReadTagHead(const uint8_t* p, TagHead& head);
    static bool IsTagHead(const TagHead& head);

    uint32_t Run(CLogicData& data);
    // Fills and delivers one tag; `tag` points at its header.
    void HandleTag(CLogicData& data, int32_t pos, uint8_t* tag, const TagHead& head, bool damaged);
    bool FillVideo(FrameInfo& frame, const TagHead& head, uint8_t* payload, uint32_t size);
    bool FillAudio(FrameInfo& frame, const TagHead& head, uint8_t* payload, uint32_t size);
    bool FillAvc(FrameInfo& frame, const TagHead& head, uint8_t* payload, uint32_t size);
    bool FillAac(FrameInfo& frame, uint8_t* payload, uint32_t size);

    std::unique_ptr<CESParser> m_h264;
    std::unique_ptr<CESParser> m_mpeg4;
    CFLV1ESParser m_flv1;
    template <typename Config>
    struct Change {
        uint64_t offset;  // stream offset of the configuration's tag
        Config config;
    };
    template <typename Config>
    static const Config* InForce(const std::vector<Change<Config>>& changes, uint64_t offset);

    AvcConfig m_avcConfig;
    AacConfig m_aacConfig;
    bool m_haveAacConfig = false;
    mutable std::mutex m_configLock;  // the histories against RebuildBody
    std::vector<Change<AvcConfig>> m_avcChanges;
    std::vector<Change<AacConfig>> m_aacChanges;
    uint64_t m_tagOffset = 0;  // stream offset of the tag being read
    CFrameArena m_bodies;  // converted bodies of this parse call
    int32_t m_frameCount = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
