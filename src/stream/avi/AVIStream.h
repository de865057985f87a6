// Stream parser of AVI (stream type 14): reads the header list (main header, the first video
// and the first audio stream list) and then walks the movie data chunk by chunk. Frame chunks
// ("##db", "##dc" video, "##wb" audio) are delivered; index and padding chunks are skipped by
// their size, never scanned; any other bytes are slid over one at a time until a chunk id is
// met again. Without an OpenDML super index ("indx") the legacy index "idx1" ends the movie:
// nothing after it is delivered.
//
// Every chunk size is checked against kMaxChunkSize before it is waited for; a frame chunk
// that claims more is damaged and scanning resumes one byte later. A frame is complete when
// its data and the eight bytes after it are there (at the end of input, when its data is).
//
// AAC audio gets a 7-byte ADTS header built from the stream's AAC configuration; the body of
// such a frame lies in a buffer of the parser (valid until the next parse call).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/FrameArena.h"
#include "core/StreamParseBase.h"
#include "es/AacConfig.h"
#include "es/ESParser.h"
#include "stream/avi/RiffChunks.h"

namespace Quolex {
namespace StreamParser {

class CAVIStream : public CStreamParseBase {
public:
    CAVIStream() = default;
    ~CAVIStream() override = default;
    CAVIStream(const CAVIStream&) = delete;
    CAVIStream& operator=(const CAVIStream&) = delete;

    uint32_t GetStreamType() override { return STREAM_TYPE_AVI; }
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    // Delivers the last frame, which no chunk follows, and drops what cannot be completed.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

    // The body of an AAC frame read back from a file: ADTS header and payload into `out`.
    // False when the audio is not AAC with an AAC configuration, or the payload does not
    // fit an ADTS frame. Safe to call from another thread while the parse runs.
    bool BuildAacBody(const uint8_t* payload, uint32_t length, std::vector<uint8_t>& out) const;

    bool IsOpenDml() const { return m_openDml; }
    bool IsEndOfMovie() const { return m_endOfMovie; }

    // The main header, stream headers and format headers as read.
    struct StreamHeader {  // "strh", 56 bytes
        uint32_t fccType = 0, fccHandler = 0, dwFlags = 0;
        uint16_t wPriority = 0, wLanguage = 0;
        uint32_t dwInitialFrames = 0, dwScale = 0, dwRate = 0, dwStart = 0, dwLength = 0;
        uint32_t dwSuggestedBufferSize = 0, dwQuality = 0, dwSampleSize = 0;
    };
    struct BitmapHeader {  // "strf" of a video stream, 40 bytes
        uint32_t biSize = 0;
        int32_t biWidth = 0, biHeight = 0;
        uint16_t biPlanes = 0, biBitCount = 0;
        uint32_t biCompression = 0;
    };

protected:
    // The chunk ids that start a frame (also what the frame checks accept after a frame).
    bool MatchStartCode(uint32_t window) override;
    bool IsStartCode(uint32_t window) override;
    // The chunk walk is this parser's own; the scanning base's frame hooks are not used.
    bool ParseHeader(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override { return false; }
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    enum class ChunkKind { None, Video, Audio };

    uint32_t Run(CLogicData& data, bool atEnd);
    // Looks for the header list; true with pos at the first byte after it (or at the first
    // frame chunk), false with keep at the first byte to keep.
    bool FindHeader(CLogicData& data, int32_t& pos, int32_t& keep);
    void ParseHeaderList(ByteReader list);
    void ParseStreamList(ByteReader strl);
    void ReadVideoFormat(const StreamHeader& header, ByteReader strf);
    void ReadAudioFormat(const StreamHeader& header, ByteReader strf);
    // The walk over the movie data; returns the position to keep from.
    int32_t CutFrames(CLogicData& data, int32_t pos, bool atEnd);
    bool FollowsFrame(const uint8_t* after, int32_t available, bool atEnd) const;
    void DeliverFrame(CLogicData& data, int32_t pos, uint32_t code, uint32_t chunkSize, bool damaged);
    void FillVideo(FrameInfo& frame);
    void FillAudio(FrameInfo& frame);
    double AudioDurationMs(const uint8_t* payload, uint32_t length) const;

    static ChunkKind KindOf(uint32_t code);
    static bool IsSkippedChunk(uint32_t code, bool openDml);

    bool m_headerParsed = false;
    bool m_endOfMovie = false;
    bool m_openDml = false;
    uint8_t m_mainHeader[56] = {};
    bool m_haveVideo = false;
    StreamHeader m_videoHeader;
    BitmapHeader m_bitmap;
    uint32_t m_videoEncodeType = 0;
    int32_t m_frameRate = 0;
    bool m_haveAudio = false;
    StreamHeader m_audioHeader;
    RIFF::WaveFormat m_wave;
    uint32_t m_audioEncodeType = 0;
    std::vector<uint8_t> m_codecData;
    AacConfig m_aacConfig;
    bool m_haveAacConfig = false;
    mutable std::mutex m_configLock;  // m_codecData, m_aacConfig against BuildAacBody

    std::unique_ptr<CESParser> m_es;
    bool m_esCreated = false;
    double m_videoClock = 0;
    double m_audioClock = 0;
    int32_t m_videoCount = 0;
    int32_t m_audioCount = 0;
    uint32_t m_pendingSkip = 0;  // bytes of a skipped chunk still to come
    CFrameArena m_bodies;  // ADTS header + payload of the AAC frames of this parse call
};

}  // namespace StreamParser
}  // namespace Quolex
