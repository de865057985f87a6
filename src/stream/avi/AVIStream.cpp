/*
 * Cuts an AVI byte stream that arrives in pieces into video and audio frames. Run first finishes
 * any chunk skip left over from the previous call. FindHeader then finds the header lists, or a
 * movi list or frame chunk, and records the first video and audio formats. CutFrames walks the
 * chunks, passing index and junk chunks, and hands each frame chunk to DeliverFrame, which fills
 * in timing and format and outputs it. State kept between calls (pending skip, header flag, end of
 * movie, clocks, counts) lets a chunk span calls. Each pass ends in data.KeepFrom with the offset
 * where the unfinished part begins. FlushBuffer makes a last pass with atEnd set.
 */
#include "stream/avi/AVIStream.h"

#include <algorithm>
#include <cstring>

#include "es/ESParserFactory.h"
#include "es/MPEGAudioHeader.h"
#include "rodir/Log.h"
#include "stream/avi/AVICodecTables.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace RIFF;

// Bytes of the avih main header copied into m_mainHeader.
constexpr uint32_t kMainHeaderSize = 56;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr int32_t kRiffHeadNeeded = 24;          // RIFF head and the head of the list after it
constexpr int32_t kFollowCheck = 8;              // bytes after a frame that the check reads
// Each AAC frame is timed as 1024 samples.
constexpr uint32_t kAacSamplesPerFrame = 1024;
constexpr double kMsPerSecond = 1000.0;
// Last two characters of a frame chunk code: uncompressed video, compressed video, audio.
constexpr uint8_t kSuffixVideoUncompressed[2] = {'d', 'b'};
constexpr uint8_t kSuffixVideoCompressed[2] = {'d', 'c'};
constexpr uint8_t kSuffixAudio[2] = {'w', 'b'};
// A sample size above 64 bits, not a multiple of 8, or not positive is reported as 16.
constexpr int32_t kMaxBitsPerSample = 64;
constexpr int32_t kDefaultBitsPerSample = 16;
constexpr uint32_t kPcmBits8 = 8;
constexpr uint32_t kPcmBits16 = 16;
constexpr uint32_t kHeaderProbe = 1024;  // bytes of a video frame its codec headers are read from

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Two decimal digits (the stream number) first.
bool HasStreamNumber(uint32_t code) { return IsDigit(code >> 24) && IsDigit((code >> 16) & 0xFF); }

// Characters three and four are the two low bytes of the code.
bool SuffixIs(uint32_t code, const uint8_t (&suffix)[2]) {
    return ((code >> 8) & 0xFF) == suffix[0] && (code & 0xFF) == suffix[1];
}

// Finds a four-character code in the bytes left in the reader, byte by byte; a reader after it.
bool FindCode(ByteReader& reader, uint32_t code) {
    // Every offset is tried in turn. On a match the reader stands just after the code; on failure
    // it stops within three bytes of its end.
    while (reader.remaining() >= 4) {
        const uint8_t* p = reader.current();
        if (LoadU32BE(p) == code) return reader.Skip(4);
        if (!reader.Skip(1)) return false;
    }
    return false;
}

// The fields are read in strh order. fccType and fccHandler are big-endian so that they compare
// with the four-character constants; the rest are little-endian as stored.
bool ReadStreamHeader(ByteReader& r, CAVIStream::StreamHeader& h) {
    return r.ReadU32BE(h.fccType) && r.ReadU32BE(h.fccHandler) && r.ReadU32LE(h.dwFlags) &&
           r.ReadU16LE(h.wPriority) && r.ReadU16LE(h.wLanguage) && r.ReadU32LE(h.dwInitialFrames) &&
           r.ReadU32LE(h.dwScale) && r.ReadU32LE(h.dwRate) && r.ReadU32LE(h.dwStart) && r.ReadU32LE(h.dwLength) &&
           r.ReadU32LE(h.dwSuggestedBufferSize) && r.ReadU32LE(h.dwQuality) && r.ReadU32LE(h.dwSampleSize);
}

// Only the first six fields are read. Width and height are read unsigned and then cast, so a
// negative height keeps its sign.
bool ReadBitmapHeader(ByteReader& r, CAVIStream::BitmapHeader& b) {
    uint32_t width = 0, height = 0;
    const bool ok = r.ReadU32LE(b.biSize) && r.ReadU32LE(width) && r.ReadU32LE(height) && r.ReadU16LE(b.biPlanes) &&
                    r.ReadU16LE(b.biBitCount) && r.ReadU32LE(b.biCompression);
    b.biWidth = static_cast<int32_t>(width);
    b.biHeight = static_cast<int32_t>(height);
    return ok;
}

// Absolute value that maps INT32_MIN to INT32_MAX rather than overflowing.
int32_t Magnitude(int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

// The elementary-stream parser's encode type for an AVI video encode type.
uint32_t ParserEncodeType(uint32_t videoEncodeType) {
    // The parser gets plain H.264 for this variant, while the frames keep the AVI encode type.
    return videoEncodeType == ENC_VIDEO_H264_KX2 ? uint32_t{ENC_VIDEO_H264} : videoEncodeType;
}

}  // namespace

// For example, "00dc" and "00db" are video, "01wb" is audio, and "idx1" or "00pc" give None.
CAVIStream::ChunkKind CAVIStream::KindOf(uint32_t code) {
    if (!HasStreamNumber(code)) return ChunkKind::None;
    if (SuffixIs(code, kSuffixVideoUncompressed) || SuffixIs(code, kSuffixVideoCompressed)) return ChunkKind::Video;
    if (SuffixIs(code, kSuffixAudio)) return ChunkKind::Audio;
    return ChunkKind::None;
}

// In a non-OpenDML file, CutFrames treats idx1 as the end of the movie before it ever asks this.
bool CAVIStream::IsSkippedChunk(uint32_t code, bool openDml) {
    if (code == kIx00 || code == kIx01 || code == kJunk) return true;
    if (code == kIdx1) return openDml;
    // Other chunks of a stream ("##pc" palette changes, "##tx" text) are not frames.
    return HasStreamNumber(code) && KindOf(code) == ChunkKind::None;
}

bool CAVIStream::MatchStartCode(uint32_t window) {
    if (!IsStartCode(window)) return false;
    m_matchedStartCode = window;
    return true;
}

bool CAVIStream::IsStartCode(uint32_t window) { return KindOf(window) != ChunkKind::None; }

// The sink is kept in m_sink for OutputFrame during the pass.
uint32_t CAVIStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    m_sink = sink;
    return Run(data, false);
}

uint32_t CAVIStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    static uint8_t empty[1];
    uint32_t result = data.SetData(empty, 0);  // commits what the last parse kept
    if (result != ERR_SUCCESS) return result;
    m_sink = sink;
    result = Run(data, true);
    // After the last pass nothing is kept for a later call.
    if (result == ERR_SUCCESS) result = data.KeepFrom(data.GetSize());
    return result;
}

uint32_t CAVIStream::Run(CLogicData& data, bool atEnd) {
    // m_bodies holds the ADTS bodies that FillAudio builds during this pass.
    m_bodies.Reset();
    const int32_t size = data.GetSize();
    // Once a non-OpenDML idx1 has been seen, all later data is dropped.
    if (m_endOfMovie) return data.KeepFrom(size);
    int32_t pos = 0;
    // This finishes a skipped chunk that ran past the previous data. With 1000 bytes still to skip
    // and 600 here, 400 remain for the next call; with 1200 bytes here, the walk starts at 1000.
    if (m_pendingSkip > 0) {
        if (m_pendingSkip >= static_cast<uint32_t>(size)) {
            m_pendingSkip -= static_cast<uint32_t>(size);
            return data.KeepFrom(size);
        }
        pos = static_cast<int32_t>(m_pendingSkip);
        m_pendingSkip = 0;
    }
    if (!m_headerParsed) {
        int32_t keep = 0;
        // Until a header is found, FindHeader's keep decides what stays for the next call.
        if (!FindHeader(data, pos, keep)) return data.KeepFrom(keep);
    }
    const int32_t keep = CutFrames(data, pos, atEnd);
    return data.KeepFrom(std::min(keep, size));
}

bool CAVIStream::FindHeader(CLogicData& data, int32_t& pos, int32_t& keep) {
    const int32_t size = data.GetSize();
    uint8_t scratch[kListHeadSize];
    // Each byte offset is tried as the start of a code.
    for (int32_t p = pos; p <= size - 4; ++p) {
        const uint8_t* code4 = data.Peek(p, 4, scratch);
        const uint32_t code = LoadU32BE(code4);
        if (code == kRiff) {
            // The list size stands 16 bytes in, and both heads need 24 bytes; with fewer, the data
            // is kept from p and the search waits.
            if (size - p < kRiffHeadNeeded) return keep = p, false;
            const uint32_t listSize = LoadU32LE(data.Peek(p + kListHeadSize + 4, 4, scratch));
            // continue moves on by one byte.
            if (listSize > kMaxChunkSize) continue;  // damaged: look further
            // The RIFF head, the LIST chunk head and the list body. For example, a listSize of
            // 0x2000 needs 0x2014 bytes from p before anything is parsed.
            const int64_t total = int64_t{kListHeadSize} + kChunkHeadSize + listSize;
            if (size - p < total) return keep = p, false;
            const int32_t listLength = static_cast<int32_t>(kChunkHeadSize + listSize);
            const uint8_t* list = data.GetPointer(p + static_cast<int32_t>(kListHeadSize), listLength);
            if (list == nullptr) return keep = p, false;
            ParseHeaderList(ByteReader(list, static_cast<size_t>(listLength)));
            m_headerParsed = true;
            pos = p + static_cast<int32_t>(total);
            return true;
        }
        // A LIST found without a RIFF head before it.
        if (code == kList) {
            if (size - p < static_cast<int32_t>(kListHeadSize)) return keep = p, false;
            const uint8_t* head = data.Peek(p, kListHeadSize, scratch);
            const uint32_t listSize = LoadU32LE(head + 4);
            const uint32_t type = LoadU32BE(head + 8);
            // The frames of a movi list begin after its 12-byte head; no format is read.
            if (type == kMovi) {
                m_headerParsed = true;
                pos = p + static_cast<int32_t>(kListHeadSize);
                return true;
            }
            // Here continue slides just one byte, so the search goes on into the list's own body.
            if ((type != kHdrl && type != kStrl) || listSize > kMaxChunkSize) continue;  // stepped into
            const int64_t total = int64_t{kChunkHeadSize} + listSize;
            if (size - p < total) return keep = p, false;
            const uint8_t* list = data.GetPointer(p, static_cast<int32_t>(total));
            if (list == nullptr) return keep = p, false;
            ByteReader reader(list, static_cast<size_t>(total));
            if (type == kHdrl) {
                ParseHeaderList(reader);
                m_headerParsed = true;
                pos = p + static_cast<int32_t>(total);
                return true;
            }
            // A lone strl is parsed and then passed over: total - 1 plus the loop's ++p lands just
            // after it, and the search goes on for hdrl, movi or a frame.
            if (reader.Skip(kListHeadSize)) ParseStreamList(reader);
            p += static_cast<int32_t>(total) - 1;
            continue;
        }
        // A frame chunk with no header before it: the header counts as found with no format read,
        // and the walk starts at this chunk.
        if (KindOf(code) != ChunkKind::None) {
            m_headerParsed = true;
            pos = p;
            return true;
        }
    }
    // Nothing before the last three bytes can begin a code any more.
    keep = std::max(pos, size - 3);
    return false;
}

// Takes the reader by value. After avih it walks the chunks: JUNK and LIST chunks of other types
// are passed, each LIST strl is parsed, and any other chunk id ends the walk.
void CAVIStream::ParseHeaderList(ByteReader list) {
    // LIST head, then the main header's chunk head and the main header.
    if (!list.Skip(kListHeadSize + kChunkHeadSize) || !list.CopyBytes(m_mainHeader, kMainHeaderSize)) return;
    while (list.remaining() >= kChunkHeadSize) {
        uint32_t id = 0, size = 0;
        if (!list.ReadU32BE(id) || !list.ReadU32LE(size)) return;
        ByteReader chunk;
        // A size beyond the list is clipped to what is left.
        if (!list.SubReader(std::min<size_t>(size, list.remaining()), chunk)) return;
        // RIFF chunks are padded to an even size; the pad byte is passed over.
        if ((size & 1) != 0 && list.remaining() > 0) (void)list.Skip(1);
        if (id == kJunk) continue;
        if (id != kList) return;
        uint32_t type = 0;
        if (!chunk.ReadU32BE(type)) return;
        if (type == kStrl) ParseStreamList(chunk);
    }
}

// The reader starts after the strl type, and strh must come first. A strh size other than 56 is
// only logged; the 56 bytes of fields are read as they stand.
void CAVIStream::ParseStreamList(ByteReader strl) {
    uint32_t id = 0, size = 0;
    if (!strl.ReadU32BE(id) || !strl.ReadU32LE(size) || id != kStrh) return;
    if (size != kStreamHeaderSize)
        SP_LOG_WARN("strh.dwSize is wrong, %d->%u\n", static_cast<int>(kStreamHeaderSize), size);
    StreamHeader header;
    if (!ReadStreamHeader(strl, header)) return;
    if (header.fccType != kVids && header.fccType != kAuds) return;
    // strf is found by a byte search from the end of the strh fields, so any extra strh bytes are
    // passed over.
    if (!FindCode(strl, kStrf) || !strl.ReadU32LE(size)) return;
    ByteReader strf;
    if (!strl.SubReader(std::min<size_t>(size, strl.remaining()), strf)) return;
    if (header.fccType == kVids) ReadVideoFormat(header, strf);
    else ReadAudioFormat(header, strf);
    // An indx after strf marks the file as OpenDML, so CutFrames skips idx1 instead of ending the
    // movie there.
    if (FindCode(strl, kIndx)) m_openDml = true;
}

// Only the first video stream is taken. The rate is dwRate / dwScale rounded to the nearest,
// capped at INT32_MAX, and 0 when dwScale is 0; 30000/1001 gives (30000 + 500) / 1001 = 30.
void CAVIStream::ReadVideoFormat(const StreamHeader& header, ByteReader strf) {
    if (m_haveVideo) return;  // the first video stream is the one delivered
    BitmapHeader bitmap;
    // 40 bytes are required even though only the first 24 are read.
    if (strf.remaining() < kBitmapHeaderSize || !ReadBitmapHeader(strf, bitmap)) return;
    m_haveVideo = true;
    m_videoHeader = header;
    m_bitmap = bitmap;
    m_videoEncodeType = AVI::VideoEncodeType(bitmap.biCompression);
    m_frameRate = header.dwScale != 0
                      ? static_cast<int32_t>(std::min<uint64_t>(
                            (uint64_t{header.dwRate} + header.dwScale / 2) / header.dwScale, INT32_MAX))
                      : 0;
}

void CAVIStream::ReadAudioFormat(const StreamHeader& header, ByteReader strf) {
    if (m_haveAudio) return;
    WaveFormat wave;
    if (!ReadWaveFormat(strf, wave)) return;
    uint32_t encodeType = AVI::AudioEncodeType(wave.wFormatTag);
    // PCM gets an encode type only for 8 bits (PCM8) and 16 bits; any other sample size gets none.
    if (encodeType == ENC_AUDIO_PCM16 && wave.wBitsPerSample == kPcmBits8) encodeType = ENC_AUDIO_PCM8;
    else if (encodeType == ENC_AUDIO_PCM16 && wave.wBitsPerSample != kPcmBits16) encodeType = AVI::kEncodeNone;
    const uint8_t* codec = nullptr;
    // cbSize is clipped to the bytes that strf holds.
    const size_t codecLength = std::min<size_t>(wave.cbSize, strf.remaining());
    if (!strf.ReadBytes(codecLength, codec)) return;
    // The audio config is written under the lock that BuildAacBody reads it under.
    std::lock_guard<std::mutex> lock(m_configLock);
    m_haveAudio = true;
    m_audioHeader = header;
    m_wave = wave;
    m_audioEncodeType = encodeType;
    m_codecData.assign(codec, codec + codecLength);
    // Without a parsed AAC config, AAC frames get no ADTS header.
    m_haveAacConfig = encodeType == ENC_AUDIO_AAC && ParseAacConfig(codec, codecLength, m_aacConfig);
}

// A frame counts as sound when the eight bytes after it start, at offset 0 or 1, with a frame,
// index, junk, LIST or RIFF code, or when they are all zero. Offset 1 covers the pad byte after an
// odd-sized chunk.
bool CAVIStream::FollowsFrame(const uint8_t* after, int32_t available, bool atEnd) const {
    if (available < kFollowCheck) return atEnd;  // the input ends here
    for (int32_t shift = 0; shift <= 1; ++shift) {
        const uint32_t code = LoadU32BE(after + shift);
        if (KindOf(code) != ChunkKind::None || code == kJunk || code == kIx00 || code == kIx01 || code == kIdx1 ||
            code == kList || code == kRiff)
            return true;
    }
    return LoadU32BE(after) == 0 && LoadU32BE(after + 4) == 0;
}

int32_t CAVIStream::CutFrames(CLogicData& data, int32_t pos, bool atEnd) {
    const int32_t size = data.GetSize();
    uint8_t scratch[kListHeadSize];
    // A chunk head takes 8 bytes. The walk returns the offset of the first byte not yet used.
    while (pos <= size - static_cast<int32_t>(kChunkHeadSize)) {
        const uint8_t* head = data.Peek(pos, kChunkHeadSize, scratch);
        const uint32_t code = LoadU32BE(head);
        const uint32_t chunkSize = LoadU32LE(head + 4);
        // The whole data counts as used, and Run drops everything after this.
        if (code == kIdx1 && !m_openDml) {
            m_endOfMovie = true;
            return size;
        }
        if (IsSkippedChunk(code, m_openDml) && chunkSize <= kMaxChunkSize) {
            const int64_t target = int64_t{pos} + kChunkHeadSize + chunkSize;
            // The rest of the skip goes to Run's next call. For example, pos 100, chunkSize 5000
            // and size 2000 leave 5108 - 2000 = 3108 bytes to skip.
            if (target > size) {
                m_pendingSkip = static_cast<uint32_t>(target - size);
                return size;
            }
            pos = static_cast<int32_t>(target);
            continue;
        }
        // Only the 12-byte head is passed, so the chunks inside are walked next.
        if (code == kRiff || code == kList) {  // a movie list or a further RIFF: step in
            if (size - pos < static_cast<int32_t>(kListHeadSize)) break;
            pos += kListHeadSize;
            continue;
        }
        if (KindOf(code) == ChunkKind::None || chunkSize > kMaxChunkSize) {
            ++pos;  // not a chunk this walk knows, or a damaged one: slide on
            continue;
        }
        const int64_t end = int64_t{pos} + kChunkHeadSize + chunkSize;
        // Without atEnd, a frame also waits for the 8 bytes after it that FollowsFrame reads. A
        // chunk ending at 1000 in 1004 bytes waits for the next call.
        if (end > size || (!atEnd && end + kFollowCheck > size)) break;  // wait for the rest
        const int32_t frameEnd = static_cast<int32_t>(end);
        uint8_t after[kFollowCheck] = {};
        const int32_t available = std::min<int32_t>(kFollowCheck, size - frameEnd);
        // When Peek returns null, the zero-filled after buffer is checked instead.
        const uint8_t* next = data.Peek(frameEnd, available, after);
        // A damaged frame is still delivered, but with its nValid marked.
        const bool damaged = !FollowsFrame(next != nullptr ? next : after, available, atEnd);
        DeliverFrame(data, pos, code, chunkSize, damaged);
        pos = frameEnd;
    }
    return pos;
}

void CAVIStream::DeliverFrame(CLogicData& data, int32_t pos, uint32_t code, uint32_t chunkSize, bool damaged) {
    // pFrameData covers the chunk head and the body; pFrameBody covers the body only.
    const int32_t length = static_cast<int32_t>(kChunkHeadSize + chunkSize);
    uint8_t* whole = data.GetPointer(pos, length);
    if (whole == nullptr) return;
    FrameInfo frame;
    ClearFrame(frame);
    frame.nStreamType = STREAM_TYPE_AVI;
    frame.nDeinterlace = 2;
    frame.pFrameData = whole;
    frame.nFrameDataLen = static_cast<uint32_t>(length);
    frame.pFrameBody = whole + kChunkHeadSize;
    frame.nFrameBodyLen = chunkSize;
    if (damaged || chunkSize == 0) frame.nValid = kValidDamagedHeader;
    if (KindOf(code) == ChunkKind::Video) {
        frame.nFrameType = FRAME_TYPE_VIDEO;
        // "##dc" starts as P and "##db" as I; FillVideo may replace this with the sub type that
        // the codec parser reads.
        frame.nFrameSubType = SuffixIs(code, kSuffixVideoCompressed) ? SUB_TYPE_P : SUB_TYPE_I;
        FillVideo(frame);
    } else {
        frame.nFrameType = FRAME_TYPE_AUDIO;
        FillAudio(frame);
    }
    data.SetIndex(pos + static_cast<int32_t>(kChunkHeadSize), pos);
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    OutputFrame(frame, ext);
}

void CAVIStream::FillVideo(FrameInfo& frame) {
    // The parser is created at most once, on the first video frame, and stays absent when none
    // exists for the type.
    if (!m_esCreated) {
        m_esCreated = true;
        if (HasESParser(ParserEncodeType(m_videoEncodeType))) m_es = CreateESParser(ParserEncodeType(m_videoEncodeType));
    }
    // A frame with the damaged mark, or any other nValid than kValidSound, bypasses the parser.
    const bool damaged = frame.nValid != kValidSound;
    if (m_es && !damaged) {
        // The headers stand at the start of the frame: the parser reads a prefix, the whole
        // frame only when the prefix holds no picture header.
        uint32_t probe = std::min(frame.nFrameBodyLen, kHeaderProbe);
        // A 50000-byte frame is probed with its first 1024 bytes; the whole frame is parsed only
        // when no sub type is found there.
        int32_t subType = m_es->GetFrameSubType(frame.pFrameBody, probe);
        if (subType < 0 && probe < frame.nFrameBodyLen) {
            probe = frame.nFrameBodyLen;
            subType = m_es->GetFrameSubType(frame.pFrameBody, probe);
        }
        if (subType >= 0) frame.nFrameSubType = static_cast<uint32_t>(subType);
        m_es->ParseFrameInfo(frame.pFrameBody, probe, frame);
        if (frame.nFrameSubType == SUB_TYPE_I && (frame.nWidth == 0 || frame.nHeight == 0)) {
            frame.nWidth = m_bitmap.biWidth;
            frame.nHeight = Magnitude(m_bitmap.biHeight);
        }
    } else {
        frame.nFrameSubType = SUB_TYPE_I;
        frame.nWidth = m_bitmap.biWidth;
        frame.nHeight = Magnitude(m_bitmap.biHeight);
    }
    frame.nEncodeType = m_videoEncodeType;
    frame.nFrameRate = m_frameRate;
    // dwRate and dwScale are cut to 16 bits here.
    frame.nRateValue = static_cast<uint16_t>(m_videoHeader.dwRate);
    frame.nRateDenominator = static_cast<uint16_t>(m_videoHeader.dwScale);
    // The clock is kept in milliseconds as a double; for 30000/1001 each frame adds 1000 * 1001 /
    // 30000 = 33.37 ms.
    frame.nTimeStamp = static_cast<uint32_t>(m_videoClock);
    // The exact rate dwRate / dwScale, so that 30000/1001 does not drift by 0.1 %.
    if (m_videoHeader.dwRate != 0) m_videoClock += kMsPerSecond * m_videoHeader.dwScale / m_videoHeader.dwRate;
    frame.nFrameSeq = m_videoCount++;
}

void CAVIStream::FillAudio(FrameInfo& frame) {
    frame.nEncodeType = m_audioEncodeType;
    const uint8_t* payload = frame.pFrameBody;
    const uint32_t payloadLength = frame.nFrameBodyLen;
    // With a config, the body becomes an ADTS header plus the payload, built in m_bodies. Without
    // one, or when building fails, the raw body is delivered.
    if (m_audioEncodeType == ENC_AUDIO_AAC && payloadLength > 0) {
        uint8_t adts[kAdtsHeaderSize];
        if (!m_haveAacConfig) {
            SP_LOG_ERROR("No Codec Data for aac!\n");
        } else if (BuildAdtsHeader(m_aacConfig, payloadLength, adts) &&
                   m_bodies.Append(adts, kAdtsHeaderSize) == ERR_SUCCESS &&
                   m_bodies.Append(payload, payloadLength) == ERR_SUCCESS) {
            frame.pFrameBody = m_bodies.Data();
            frame.nFrameBodyLen = m_bodies.Size();
            m_bodies.Publish();
        } else {
            m_bodies.Clear();
        }
    }
    frame.nSamplesPerSec = static_cast<int32_t>(std::min<uint32_t>(m_wave.nSamplesPerSec, INT32_MAX));
    frame.nChannels = m_wave.nChannels;
    // The byte rate is turned into bits per second.
    frame.nBitsPerSec = m_wave.nAvgBytesPerSec * 8u;
    const int32_t bits = m_wave.wBitsPerSample;
    // For example, 24 bits is kept, while 12 or 0 is reported as 16.
    frame.nBitsPerSample = (bits <= 0 || bits % 8 != 0 || bits > kMaxBitsPerSample) ? kDefaultBitsPerSample : bits;
    frame.nTimeStamp = static_cast<uint32_t>(m_audioClock);
    // The duration is taken from the chunk's own payload, not from the ADTS body.
    m_audioClock += AudioDurationMs(payload, payloadLength);
    frame.nFrameSeq = m_audioCount++;
}

// AAC counts 1024 samples per frame (21.33 ms at 48000 Hz), and MPEG audio counts the samples in
// its frames. Otherwise, or when no samples or rate are known, duration is bytes over
// nAvgBytesPerSec: 8000 bytes at 16000 B/s is 500 ms, and it is 0 without a byte rate.
double CAVIStream::AudioDurationMs(const uint8_t* payload, uint32_t length) const {
    const double rate = m_wave.nSamplesPerSec;
    switch (m_audioEncodeType) {
        case ENC_AUDIO_AAC:
            if (rate > 0) return kMsPerSecond * kAacSamplesPerFrame / rate;
            break;
        case AVI::kEncodeAudioMp3:
        case ENC_AUDIO_MPEG: {
            const uint64_t samples = CountMpegAudioSamples(payload, length);
            if (samples > 0 && rate > 0) return kMsPerSecond * static_cast<double>(samples) / rate;
            break;
        }
        default:
            break;
    }
    if (m_wave.nAvgBytesPerSec == 0) return 0;
    return kMsPerSecond * length / m_wave.nAvgBytesPerSec;
}

// Builds the ADTS header and payload into out under the config lock. It returns false and leaves
// out as it was when the stream is not AAC, there is no config, the payload is null, or the header
// cannot be built.
bool CAVIStream::BuildAacBody(const uint8_t* payload, uint32_t length, std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> lock(m_configLock);
    uint8_t adts[kAdtsHeaderSize];
    if (m_audioEncodeType != ENC_AUDIO_AAC || !m_haveAacConfig || payload == nullptr ||
        !BuildAdtsHeader(m_aacConfig, length, adts))
        return false;
    out.assign(adts, adts + kAdtsHeaderSize);
    out.insert(out.end(), payload, payload + length);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
