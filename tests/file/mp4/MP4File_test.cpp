// MP4, MOV and 3GP files: the fixtures of tests/data/mp4 against ffprobe's packet lists through
// the exported file functions, and box sets from the test builder for the table walk, the
// frame record, damaged boxes and files past 4 GiB.
#include "file/mp4/MP4File.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <chrono>
#include <thread>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "file/IndexList.h"
#include "support/AllocationCounter.h"
#include "support/ByteJoin.h"
#include "support/CaseName.h"
#include "support/FileCallbacks.h"
#include "support/Mp4Builder.h"
#include "support/TestFileParser.h"
#include "support/TsTestSupport.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::TempFile;
namespace Mp4 = Testing::Mp4;

// ---------------------------------------------------------------------------------------------
// Helpers

// A sink that keeps every frame with a copy of its bytes.
struct SeenFrame {
    // The record is copied as it was delivered, but its pFrameData pointer is never read after the
    // callback returns; the bytes the tests compare are the copies kept in data.
    FrameInfo frame;
    indexInfo entry;
    Bytes data;
};

class RecordingSink : public IIndexCallBack {
public:
    // Copies the entry and the record at once, and copies the sample bytes only when a data
    // pointer came with the frame, so a frame delivered with its length only leaves data empty.
    // The value returned is the test's chosen answer, which ParseBytes sets before the parse
    // starts.
    uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        SeenFrame seen{*frame, *entry, {}};
        if (frame->pFrameData != nullptr) seen.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        frames.push_back(std::move(seen));
        return answer;
    }
    // Keeps the latest summary and counts the calls, so a test can require exactly one summary or
    // none.
    uint32_t OnFileInfo(FileInfo* info) override {
        this->info = *info;
        ++summaries;
        return 0;
    }
    std::vector<SeenFrame> frames;
    FileInfo info{};
    int summaries = 0;
    // The value every OnIndex call returns; NegativeAnswerLeavesLaterVideoFramesWithLengthsOnly
    // sets it to 0xFFFFFFFF.
    uint32_t answer = 0;
};

// Parses `bytes` as an MP4 file with a parser of its own.
struct Parsed {
    // Declared before the parser, so the parser is destroyed first and the temporary file outlives
    // every read-back that goes through it.
    std::unique_ptr<TempFile> file;
    std::unique_ptr<CMP4File> parser;
    RecordingSink sink;
    uint32_t result = 0;
};

// Each call gets its own temporary file, parser and sink, and the returned object keeps all three
// alive, so a test can still query the parser after ParseFile has returned.
std::unique_ptr<Parsed> ParseBytes(const Bytes& bytes, uint32_t answer = 0) {
    auto p = std::make_unique<Parsed>();
    p->file = std::make_unique<TempFile>(bytes);
    p->parser = std::make_unique<CMP4File>();
    p->sink.answer = answer;
    FilePtr file = CreateFileManipulate(p->file->Path().c_str(), kModeRead);
    // result is ParseFile's return code: 0 for the lenient ends and 9 for the structure failures
    // listed in kDamage.
    p->result = p->parser->ParseFile(file, &p->sink);
    return p;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // Byte i is seed + 7 * i taken modulo 256, so Pattern(3, 250) is 250, 1, 8. Samples built with
    // different sizes or seeds therefore differ from each other.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// An H.264 sample: NAL units each with a 4-byte length.
Bytes AvcSample(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        // Each NAL is preceded by its size as written by Mp4::PutU32, and WithStartCodes reads
        // that field back big-endian. For example, AvcSample({kPps}) is 8 bytes: the length 4,
        // then the four PPS bytes.
        Mp4::PutU32(out, static_cast<uint32_t>(nal.size()));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// The NAL byte strings are 8, 4, 6 and 4 bytes long, which is what the worked size sums further
// down rely on.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x11};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};

// A video track of `count` samples with one stts run.
Mp4::Track VideoTrack(size_t count, uint32_t delta = 1000, uint32_t timeScale = 25000) {
    Mp4::Track t;
    t.timeScale = timeScale;
    t.stts = {{static_cast<uint32_t>(count), delta}};
    // Sample i has 40 + i bytes and seed i, so every sample differs in size and content. The
    // default delta of 1000 at 25000 Hz is 40 ms per frame, or 25 fps.
    for (size_t i = 0; i < count; ++i) t.samples.push_back(Pattern(40 + i, static_cast<uint8_t>(i)));
    return t;
}

Mp4::Track AudioTrack(size_t count) {
    Mp4::Track t;
    t.handler = "soun";
    t.code = "mp4a";
    t.timeScale = 48000;
    t.codecBox = Mp4::Esds(0x40, {0x11, 0x90});  // AAC-LC, 48000 Hz, 2 channels
    // 1024 units at 48000 Hz are 21.33 ms, so the millisecond times truncate to 0, 21, 42, 64, 85
    // and 106. Sample i has 20 + i bytes, seeded from 0x80 to keep them apart from the video
    // samples.
    t.stts = {{static_cast<uint32_t>(count), 1024}};
    for (size_t i = 0; i < count; ++i) t.samples.push_back(Pattern(20 + i, static_cast<uint8_t>(0x80 + i)));
    return t;
}

Bytes FileOf(std::vector<Mp4::Track> tracks) {
    Mp4::Movie movie;
    movie.tracks = std::move(tracks);
    return Mp4::File(movie);
}

// The offset of the first box of `type` (its size field).
size_t FindBox(const Bytes& file, const char* type) {
    // Scans byte by byte for the four type characters and steps back four to the size field;
    // starting at 4 keeps i - 4 from underflowing. It takes the first match anywhere, even inside
    // a payload, and gives npos when the type never occurs.
    for (size_t i = 4; i + 4 <= file.size(); ++i)
        if (std::memcmp(&file[i], type, 4) == 0) return i - 4;
    return std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Fixtures through the exported file functions

struct FixtureCase {
    const char* file;
    uint32_t videoEncode;
    // Compared only against audio frames, so it is never read for a row whose probe list has no
    // audio stream.
    uint32_t audioEncode;
    int32_t width;
    int32_t height;
};

// Each row names a file under tests/data/mp4 whose probe list is found through Stem; the width and
// height are checked on every video frame of that file.
const FixtureCase kFixtures[] = {
    {"h264_aac.mp4", ENC_VIDEO_H264, ENC_AUDIO_AAC, 176, 144},
    {"h264_aac_faststart.mp4", ENC_VIDEO_H264, ENC_AUDIO_AAC, 176, 144},
    {"h265_aac.mp4", ENC_VIDEO_H265, ENC_AUDIO_AAC, 192, 128},
    {"mpeg4_aac.mp4", ENC_VIDEO_MPEG4, ENC_AUDIO_AAC, 176, 144},
    {"h264_pcm.mov", ENC_VIDEO_H264, ENC_AUDIO_PCM16, 176, 144},
    {"h263_amr.3gp", ENC_VIDEO_H263, ENC_AUDIO_AMR, 176, 144},
    {"h264_gst.mp4", ENC_VIDEO_H264, 0, 176, 144},
};

// Drops the last extension, so "h264_aac.mp4" gives "h264_aac"; a name with no dot comes back
// whole, because rfind gives npos.
std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::string FixturePath(const char* name) { return std::string(SP_TEST_DATA_DIR) + "/mp4/" + name; }

// The sample's 4-byte NAL lengths as start codes.
Bytes WithStartCodes(Bytes sample) {
    size_t p = 0;
    // A length field needs four bytes. p never passes the end, because the check below allows a
    // step only when the whole NAL fits.
    while (sample.size() - p >= 4) {
        const uint32_t n = (uint32_t{sample[p]} << 24) | (uint32_t{sample[p + 1]} << 16) |
                           (uint32_t{sample[p + 2]} << 8) | sample[p + 3];
        // A zero length, or one that runs past the end, stops the walk and leaves the rest of the
        // bytes as they are.
        if (n == 0 || n > sample.size() - p - 4) break;
        // Each length is rewritten in place as 00 00 00 01, so the output keeps the sample's size
        // and can be compared with a frame's tail byte for byte: {0,0,0,2,A,B} becomes
        // {0,0,0,1,A,B}.
        sample[p] = sample[p + 1] = sample[p + 2] = 0;
        sample[p + 3] = 1;
        p += 4 + n;
    }
    return sample;
}

// Whether a start-code stream holds an SPS.
bool HasSequenceParameterSet(const Bytes& data, uint32_t encodeType) {
    // The bound i + 4 < size keeps the NAL header byte at i + 3 inside the data.
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        // Matches a three-byte start code, which also finds the last three bytes of a four-byte
        // one.
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t nal = data[i + 3];
        // H.264 keeps the NAL type in the low five bits, where 7 is an SPS. H.265 keeps it in bits
        // 1 to 6 of the first header byte, where 33 is an SPS.
        if (encodeType == ENC_VIDEO_H264 ? (nal & 0x1F) == 7 : ((nal >> 1) & 0x3F) == 33) return true;
    }
    return false;
}

class MP4FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Runs each fixture through the exported handle functions, then checks each track's frames against
// the probe packets, the order across tracks, the summary, and the index read-back.
TEST_P(MP4FixtureTest, FramesMatchThePacketList) {
    const FixtureCase& c = GetParam();
    const std::string path = FixturePath(c.file);
    std::ifstream in(path, std::ios::binary);
    // The whole file is read so that each probe packet's bytes can be sliced out by position and
    // size.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    const std::vector<::Quolex::Testing::ProbeStream> streams = ::Quolex::Testing::ReadProbeList(Stem(c.file), "mp4");

    ASSERT_FALSE(streams.empty());
    Testing::FileCallCollector col;
    // The parse runs apart from this thread. WaitForEnd blocks until the collector sees the end
    // notice, so the frame list is complete after it returns.
    const SP_HANDLE h = SP_CreateFileParserEx1(0, path.c_str(), &Testing::FileCallCollector::OnIndex,
                                               &Testing::FileCallCollector::OnInfo, &col);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    uint32_t type = 0;
    EXPECT_EQ(SP_GetFileStreamType(h, &type), 0u);
    EXPECT_EQ(type, SP_STREAM_TYPE_MP4);
    const std::vector<Testing::FileCall> frames = col.Frames();

    uint32_t keys = 0;
    for (const ::Quolex::Testing::ProbeStream& stream : streams) {
        const uint32_t frameType = stream.video ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO;
        std::vector<const Testing::FileCall*> track;
        // Picking out one frame type keeps the delivery order, which within a track must match the
        // probe's packet order index for index.
        for (const Testing::FileCall& f : frames)
            if (f.frame.nFrameType == frameType) track.push_back(&f);
        ASSERT_EQ(track.size(), stream.packets.size()) << (stream.video ? "video" : "audio");
        for (size_t i = 0; i < track.size(); ++i) {
            const Testing::FileCall& f = *track[i];
            const ::Quolex::Testing::ProbePacket& p = stream.packets[i];
            SCOPED_TRACE(std::string(stream.video ? "video " : "audio ") + std::to_string(i));
            EXPECT_EQ(f.frame.nStreamType, SP_STREAM_TYPE_MP4);
            EXPECT_EQ(f.frame.nValid, 0u);
            EXPECT_EQ(f.frame.nTimeStamp, static_cast<uint32_t>(p.pts));
            // Start positions come from the chunk and size tables, so both must equal the probe's
            // byte position of the packet.
            EXPECT_EQ(f.entry.nFrameStartPos, static_cast<uint64_t>(p.pos));
            EXPECT_EQ(f.entry.nStreamStartPos, static_cast<uint64_t>(p.pos));
            // nFrameSeq counts from 1 within each track, not across the whole file.
            EXPECT_EQ(f.frame.nFrameSeq, static_cast<int32_t>(i + 1));
            // The delivered data may be longer than the sample. The prefix the parser puts in
            // front is `added` bytes long, and the sample is the tail.
            ASSERT_GE(f.data.size(), p.size);
            const Bytes sample(file.begin() + p.pos, file.begin() + p.pos + p.size);
            // Checks the fixture against its probe list before comparing the frame, so a list that
            // does not match the file fails here.
            EXPECT_EQ(::Quolex::Testing::Crc32(sample.data(), sample.size()), p.crc);
            const size_t added = f.data.size() - p.size;
            const Bytes tail(f.data.begin() + static_cast<long>(added), f.data.end());
            if (stream.video) {
                EXPECT_EQ(f.frame.nEncodeType, c.videoEncode);
                EXPECT_EQ(+f.frame.nWidth, c.width);
                EXPECT_EQ(+f.frame.nHeight, c.height);
                EXPECT_EQ(f.frame.nFrameSubType == SUB_TYPE_I, p.key);
                keys += p.key ? 1 : 0;
                if (c.videoEncode == ENC_VIDEO_H264 || c.videoEncode == ENC_VIDEO_H265) {
                    // The start-code form keeps the sample's length, so this tail comparison
                    // covers the whole sample.
                    EXPECT_EQ(tail, WithStartCodes(sample));
                    // Key frames carry the parameter sets (put in front when the sample has
                    // none of its own); other frames get nothing.
                    if (p.key) {
                        EXPECT_TRUE(HasSequenceParameterSet(f.data, c.videoEncode));
                    } else {
                        EXPECT_EQ(added, 0u);
                    }
                } else {
                    // Other video codecs pass the sample unchanged. A prefix is allowed only on
                    // key frames and must begin with a three-byte start code.
                    EXPECT_EQ(tail, sample);
                    if (!p.key) {
                        EXPECT_EQ(added, 0u);
                    }
                    if (added > 0) {
                        EXPECT_EQ(Bytes(f.data.begin(), f.data.begin() + 3), (Bytes{0, 0, 1}));
                    }
                }
            } else {
                EXPECT_EQ(f.frame.nEncodeType, c.audioEncode);
                EXPECT_EQ(tail, sample);
                if (c.audioEncode == ENC_AUDIO_AAC) {
                    // Each AAC frame gets exactly one ADTS header. Its frame-length field counts
                    // the header plus the payload, and its sample rate must match the record's.
                    ASSERT_EQ(added, kAdtsHeaderSize);
                    AdtsHeader adts;
                    ASSERT_TRUE(ParseAdtsHeader(f.data.data(), f.data.size(), adts));
                    EXPECT_EQ(adts.nFrameLength, f.data.size());
                    EXPECT_EQ(static_cast<int32_t>(adts.nSampleRate), +f.frame.nSamplesPerSec);
                } else {
                    // PCM and AMR frames pass through with nothing added.
                    EXPECT_EQ(added, 0u);
                }
            }
        }
    }

    // Decode-time order across the tracks; numbers and progress in order.
    for (size_t i = 0; i < frames.size(); ++i) {
        // Index numbers run 0, 1, 2 and so on over all tracks together, in delivery order.
        EXPECT_EQ(frames[i].entry.nIndexNumber, i);
        // Progress stays below 100 while frames arrive; the fragmented test shows 100 once the
        // parse has ended.
        EXPECT_LT(frames[i].progress, 100u);
        if (i > 0) {
            EXPECT_GE(frames[i].frame.nTimeStamp, frames[i - 1].frame.nTimeStamp) << i;
        }
        // Every frame must arrive after the file summary.
        EXPECT_TRUE(frames[i].afterSummary);
    }
    EXPECT_EQ(col.info.nFrameCount, frames.size());
    EXPECT_EQ(col.info.nKeyFrameCount, keys);
    EXPECT_EQ(col.info.nFileLength, file.size());

    // The index, computed from the tables, and the read-back of every entry.
    uint32_t count = 0;
    EXPECT_EQ(SP_GetIndexCount(h, SP_INDEX_MASK_I, &count), 0u);
    EXPECT_EQ(count, keys);
    EXPECT_EQ(SP_GetIndexCount(h, 0xFFFFFFFF, &count), 0u);
    ASSERT_EQ(count, frames.size());
    std::vector<indexInfo> entries(count);
    uint32_t copied = 0;
    // The null frame-record array asks for the entries only.
    EXPECT_EQ(SP_GetAllIndex(h, 0xFFFFFFFF, entries.data(), nullptr, count, &copied), 0u);
    ASSERT_EQ(copied, count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].nFrameStartPos, frames[i].entry.nFrameStartPos);
        indexInfo entry{};
        entry.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        // Each index number reads back through the tables to the same bytes, time and subtype as
        // the delivered frame, and the read-back fills in the entry's start position.
        ASSERT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u) << i;
        EXPECT_EQ(Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen), frames[i].data) << i;
        EXPECT_EQ(frame.nTimeStamp, frames[i].frame.nTimeStamp);
        EXPECT_EQ(frame.nFrameSubType, frames[i].frame.nFrameSubType);
        EXPECT_EQ(entry.nFrameStartPos, frames[i].entry.nFrameStartPos);
    }
    indexInfo past{};
    past.nIndexNumber = count;
    SP_FRAME_INFO frame{};
    // One past the last index, read-back returns 0xFFFFFFFF and GetOneIndex reports the list as
    // empty.
    EXPECT_EQ(SP_GetFrameByIndex(h, &past, &frame), 0xFFFFFFFFu);
    EXPECT_EQ(SP_GetOneIndex(h, count, &past, nullptr), static_cast<uint32_t>(SP_ERROR_LIST_EMPTY));
    SP_Destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MP4FixtureTest, ::testing::ValuesIn(kFixtures), Testing::FileName());

// A sample entry without a picture size: the H.264 parser reads it from the parameter sets.
TEST(MP4FileTest, PictureSizeFromTheBitstreamWhenTheEntryHasNone) {
    std::ifstream in(FixturePath("h264_aac.mp4"), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t entry = FindBox(file, "avc1");
    ASSERT_NE(entry, std::string::npos);
    constexpr size_t kWidthInEntry = 32;
    // In a visual sample entry the width sits 32 bytes past the size field (8-byte header, 6
    // reserved, 2 data-reference index, 16 predefined and reserved), and the height follows it, so
    // these four zero bytes clear both 16-bit fields.
    for (size_t i = 0; i < 4; ++i) file[entry + kWidthInEntry + i] = 0;  // width and height
    const auto p = ParseBytes(file);
    ASSERT_EQ(p->result, 0u);
    size_t video = 0;
    for (const SeenFrame& f : p->sink.frames) {
        if (f.frame.nFrameType != FRAME_TYPE_VIDEO) continue;
        ++video;
        EXPECT_EQ(+f.frame.nWidth, 176);
        EXPECT_EQ(+f.frame.nHeight, 144);
        EXPECT_FALSE(f.data.empty());
    }
    // The fixture has 30 video frames, and each must still report 176 x 144.
    EXPECT_EQ(video, 30u);
}

// ffmpeg's fragmented MP4 (empty moov with mvex, moof/mdat pairs): no frames, error 9.
TEST(MP4FileTest, FragmentedFileEndsWithTheStructureCode) {
    Testing::FileCallCollector col;
    const SP_HANDLE h = SP_CreateFileParserEx1(0, FixturePath("h264_fragmented.mp4").c_str(),
                                               &Testing::FileCallCollector::OnIndex,
                                               &Testing::FileCallCollector::OnInfo, &col);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    EXPECT_TRUE(col.Frames().empty());
    // A fragmented file gets no summary.
    EXPECT_EQ(col.summaries, 0);
    // The parse result becomes the last error right after the end notice.
    uint32_t error = 0;
    // Polls up to 2000 times, 1 ms apart, because the error can land just after WaitForEnd has
    // returned.
    for (int i = 0; i < 2000 && error == 0; ++i) {
        error = SP_GetLastError(h);
        if (error == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(error, static_cast<uint32_t>(SP_ERROR_BAD_FORMAT));
    uint32_t percent = 0;
    // Progress reads 100 even though the parse failed.
    EXPECT_EQ(SP_GetProcess(h, &percent), 0u);
    EXPECT_EQ(percent, 100u);
    SP_Destroy(h);
}

// ---------------------------------------------------------------------------------------------
// The frame record from the tables

TEST(MP4FileTest, OneSttsRunGivesTimeStampsFortyMsApartAt25Fps) {
    const auto p = ParseBytes(FileOf({VideoTrack(10, 1000, 25000)}));
    ASSERT_EQ(p->result, 0u);
    ASSERT_EQ(p->sink.frames.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        const FrameInfo& f = p->sink.frames[i].frame;
        // 1000 units at 25000 Hz are 40 ms, so frame i sits at i * 40 ms and the rate is 25000 /
        // 1000 = 25.
        EXPECT_EQ(f.nTimeStamp, i * 40);
        EXPECT_EQ(+f.nFrameRate, 25);
        // Without a sync-sample table every frame is a key frame.
        EXPECT_EQ(f.nFrameSubType, SUB_TYPE_I);
        EXPECT_EQ(+f.nDeinterlace, 2u);
        EXPECT_EQ(+f.nWidth, 176);
        // Samples come back in table order with their own bytes and nothing put in front.
        EXPECT_EQ(p->sink.frames[i].data, Pattern(40 + i, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(p->sink.summaries, 1);
    // nVideoCount counts frames, here 10, not tracks.
    EXPECT_EQ(p->sink.info.nVideoCount, 10u);
    EXPECT_EQ(p->sink.info.nKeyFrameCount, 10u);
}

TEST(MP4FileTest, KeyFrameRateIsTheAverageOverItsGroup) {
    Mp4::Track t = VideoTrack(40);
    t.stts = {{30, 1000}, {10, 2000}};  // 25 fps, then 12.5 fps
    t.hasStss = true;
    // Sync sample numbers start at 1, so 1 and 31 split the 40 frames into groups of 30 and 10.
    t.stss = {1, 31};
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 40u);
    const std::vector<SeenFrame>& f = p->sink.frames;
    EXPECT_EQ(f[0].frame.nFrameSubType, SUB_TYPE_I);
    EXPECT_EQ(+f[0].frame.nFrameRate, 25);   // 30 samples over 30000 units of 25000 Hz
    EXPECT_EQ(f[29].frame.nFrameSubType, SUB_TYPE_P);
    EXPECT_EQ(+f[29].frame.nFrameRate, 25);  // the rate of the group's key frame
    EXPECT_EQ(f[30].frame.nFrameSubType, SUB_TYPE_I);
    EXPECT_EQ(+f[30].frame.nFrameRate, 12);  // the last key frame: its own delta
    // The first 30 deltas of 1000 are 40 ms each, and the next 9 deltas of 2000 are 80 ms each:
    // 1200 + 720 = 1920 ms.
    EXPECT_EQ(f[39].frame.nTimeStamp, 30 * 40u + 9 * 80u);
    EXPECT_EQ(p->sink.info.nKeyFrameCount, 2u);
}

struct RotationCase {
    const char* intent;
    // The nine track-header matrix entries, with 0x10000 standing for 1.0 in 16.16 fixed point and
    // the last entry for 1.0 in 2.30.
    std::array<int32_t, 9> matrix;
    // The rotation code: 1, 2 and 3 for the quarter turns, 0 otherwise.
    uint8_t expected;
};

// 46341 is about 0.7071 in 16.16, a 45-degree turn. It has no code of its own and must give 0, as
// the identity matrix does.
const RotationCase kRotations[] = {
    {"90 degrees", {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000}, 1},
    {"180 degrees", {-0x10000, 0, 0, 0, -0x10000, 0, 0, 0, 0x40000000}, 2},
    {"270 degrees", {0, -0x10000, 0, 0x10000, 0, 0, 0, 0, 0x40000000}, 3},
    {"45 degrees", {46341, 46341, 0, -46341, 46341, 0, 0, 0, 0x40000000}, 0},
    {"none", {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}, 0},
};

class MP4RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(MP4RotationTest, MatrixGivesTheRotationCode) {
    Mp4::Track t = VideoTrack(2);
    t.matrix = GetParam().matrix;
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 2u);
    // Only the first frame's code is checked.
    EXPECT_EQ(p->sink.frames[0].frame.nRotationAngle, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rotations, MP4RotationTest, ::testing::ValuesIn(kRotations), Testing::IntentName());

TEST(MP4FileTest, AacFramesGetAnAdtsHeaderFromTheAudioConfig) {
    Mp4::Track t = AudioTrack(3);
    t.codecBox = Mp4::Esds(0x40, {0x12, 0x10});  // AAC-LC, 44100 Hz, 2 channels
    t.samples = {Pattern(100, 1), Pattern(2033, 2), Pattern(2100, 3)};
    t.stts = {{3, 1024}};
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 3u);
    const Bytes& first = p->sink.frames[0].data;
    // 100 payload bytes plus the 7-byte ADTS header give 107.
    ASSERT_EQ(first.size(), 107u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0xFF, 0xF1, 0x50, 0x80}));
    EXPECT_EQ(Bytes(first.begin() + 7, first.end()), Pattern(100, 1));
    AdtsHeader adts;
    ASSERT_TRUE(ParseAdtsHeader(first.data(), first.size(), adts));
    EXPECT_EQ(adts.nFrameLength, 107u);
    EXPECT_EQ(adts.nSampleRate, 44100u);
    // The channel count comes from the audio configuration in the esds box.
    EXPECT_EQ(+p->sink.frames[0].frame.nChannels, 2);
    EXPECT_EQ(p->sink.frames[0].frame.nEncodeType, ENC_AUDIO_AAC);
    // 2033 + 7 bytes still fit the header's frame length; the next one is 0x80 past it in
    // byte 3 (frame length bit 12).
    EXPECT_EQ(p->sink.frames[1].data[3], 0x80);
    // The frames hold 2033 + 7 = 2040 and 2100 + 7 = 2107 bytes, which fall on either side of
    // 2048, so byte 3 of the second and third frames differs by one.
    EXPECT_EQ(p->sink.frames[2].data[3], 0x81);
}

TEST(MP4FileTest, H264KeyFrameWithoutSpsGetsTheParameterSetsInFront) {
    Mp4::Track t = VideoTrack(3);
    // avcC gives the parameter sets that are put in front of key frames lacking their own.
    t.codecBox = Mp4::AvcC(kSps, kPps);
    t.samples = {AvcSample({kSps, kPps, kIdr}), AvcSample({kIdr}), AvcSample({kSlice})};
    t.hasStss = true;
    // Frames 1 and 2 are key frames and frame 3 is not.
    t.stss = {1, 2};
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 3u);
    const Bytes sc{0, 0, 0, 1};
    // Builds the expected form: each NAL behind a four-byte start code.
    auto startCoded = [&](std::initializer_list<Bytes> nals) {
        Bytes out;
        for (const Bytes& nal : nals) {
            out.insert(out.end(), sc.begin(), sc.end());
            out.insert(out.end(), nal.begin(), nal.end());
        }
        return out;
    };
    EXPECT_EQ(p->sink.frames[0].data, startCoded({kSps, kPps, kIdr}));  // carries its own
    EXPECT_EQ(p->sink.frames[1].data, startCoded({kSps, kPps, kIdr}));  // from avcC
    EXPECT_EQ(p->sink.frames[2].data, startCoded({kSlice}));
    EXPECT_EQ(p->sink.frames[2].frame.nFrameSubType, SUB_TYPE_P);
    // The largest frame counts the parameter sets that may come in front.
    EXPECT_EQ(p->sink.info.nMaxFrameSize, AvcSample({kSps, kPps, kIdr}).size() + 4 + kSps.size() + 4 + kPps.size());
}

TEST(MP4FileTest, CodecInfoLargerThanItsBufferIsRejected) {
    Mp4::Track t = VideoTrack(2);
    // An SPS exactly as long as the capacity, so together with the PPS the configuration cannot
    // fit the buffer.
    Bytes bigSps(CStsdBox::kCodecInfoCapacity, 0x5A);
    // This first byte gives NAL type 7, so the filler reads as an SPS.
    bigSps[0] = 0x67;
    t.codecBox = Mp4::AvcC(bigSps, kPps);
    t.samples = {AvcSample({kIdr}), AvcSample({kSlice})};
    ::Quolex::Testing::CapturedTsLog log;
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 2u);
    // Nothing of the configuration in front: the frame is its own bytes in start-code form.
    EXPECT_EQ(p->sink.frames[0].data, WithStartCodes(AvcSample({kIdr})));
    // The rejection is logged at level 3, while the frames are still delivered.
    EXPECT_EQ(log.LevelOf("does not fit its 10240-byte buffer"), 3);
}

TEST(MP4FileTest, SecondVideoTrackIsDroppedWithAMessage) {
    ::Quolex::Testing::CapturedTsLog log;
    // Only the first video track is kept: 3 video frames plus 2 audio frames give 5. The 5-sample
    // video track is reported once at level 2.
    const auto p = ParseBytes(FileOf({VideoTrack(3), VideoTrack(5), AudioTrack(2)}));
    ASSERT_EQ(p->result, 0u);
    EXPECT_EQ(p->sink.info.nVideoCount, 3u);
    EXPECT_EQ(p->sink.info.nAudioCount, 2u);
    EXPECT_EQ(p->sink.frames.size(), 5u);
    EXPECT_EQ(log.Count(2, "trackType 0 repeated!"), 1);
}

TEST(MP4FileTest, FramesOfTwoTracksComeInDecodeTimeOrder) {
    Mp4::Track video = VideoTrack(4, 1000, 25000);  // 0 40 80 120 ms
    Mp4::Track audio = AudioTrack(6);               // 0 21 42 64 85 106 ms
    // The audio track comes first in the moov.
    const auto p = ParseBytes(FileOf({audio, video}));
    ASSERT_EQ(p->sink.frames.size(), 10u);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (const SeenFrame& f : p->sink.frames) order.emplace_back(f.frame.nFrameType, f.frame.nTimeStamp);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1, 0}, {2, 0}, {2, 21}, {1, 40}, {2, 42}, {2, 64}, {1, 80}, {2, 85}, {2, 106}, {1, 120}};
    EXPECT_EQ(order, expected);
}

TEST(MP4FileTest, SamplesOfAChunkFollowEachOther) {
    Mp4::Track t = VideoTrack(7);
    // Each stsc row is a first chunk and its samples per chunk. Chunks 1 and 2 hold 3 samples and
    // chunk 3 onward holds 1, which uses up the 7 samples as 3, 3, 1.
    t.stsc = {{1, 3}, {3, 1}};  // chunks of 3, 3, 1 samples
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->sink.frames.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p->sink.frames[i].data, t.samples[i]) << i;
    // Samples inside a chunk lie back to back, so the second starts where the first ends.
    EXPECT_EQ(p->sink.frames[1].entry.nFrameStartPos, p->sink.frames[0].entry.nFrameStartPos + t.samples[0].size());
}

TEST(MP4FileTest, PcmChunkIsOneFrame) {
    Mp4::Track t;
    t.handler = "soun";
    // QuickTime's little-endian 16-bit PCM code, reported as ENC_AUDIO_PCM16.
    t.code = "sowt";
    t.timeScale = 8000;
    t.channels = 1;
    t.sampleRate = 8000;
    t.constantSize = 2;
    for (int i = 0; i < 25; ++i) t.samples.push_back(Pattern(2, static_cast<uint8_t>(i)));
    t.stts = {{25, 1}};
    // 25 two-byte samples in chunks of 10 give three frames of 20, 20 and 10 bytes, because a PCM
    // chunk is delivered as one frame.
    t.stsc = {{1, 10}};  // chunks of 10, 10, 5 samples
    const auto p = ParseBytes(FileOf({t}));
    ASSERT_EQ(p->result, 0u);
    ASSERT_EQ(p->sink.frames.size(), 3u);
    EXPECT_EQ(p->sink.frames[0].data.size(), 20u);
    EXPECT_EQ(p->sink.frames[2].data.size(), 10u);
    // 10 samples at 8000 Hz are 1.25 ms, truncated to 1.
    EXPECT_EQ(p->sink.frames[1].frame.nTimeStamp, 1u);  // 10 samples at 8000 Hz
    EXPECT_EQ(p->sink.frames[0].frame.nEncodeType, ENC_AUDIO_PCM16);
    EXPECT_EQ(+p->sink.frames[0].frame.nSamplesPerSec, 8000);
}

TEST(MP4FileTest, WallClockTimeCountsFromTheCreationTime) {
    Mp4::Movie movie;
    movie.tracks = {VideoTrack(60)};
    movie.creationTime = 3786912000u;  // 2024-01-01 00:00:00 UTC, in seconds since 1904
    const auto p = ParseBytes(Mp4::File(movie));
    ASSERT_EQ(p->sink.frames.size(), 60u);
    const FrameInfo& f = p->sink.frames[55].frame;  // 2200 ms
    // Frame 55 at 40 ms per frame is 2200 ms, which adds 2 whole seconds. 1704067200 is the
    // creation time minus the 2082844800 seconds between the 1904 and 1970 epochs.
    const std::time_t expected = 1704067200 + 2;
    std::tm local{};
    // The record holds local time, so the expected fields come from localtime_r of the same
    // instant.
    ASSERT_NE(localtime_r(&expected, &local), nullptr);
    EXPECT_EQ(f.struTime.nYear, local.tm_year + 1900);
    EXPECT_EQ(f.struTime.nMonth, local.tm_mon + 1);
    EXPECT_EQ(f.struTime.nDay, local.tm_mday);
    EXPECT_EQ(f.struTime.nHour, local.tm_hour);
    EXPECT_EQ(f.struTime.nSecond, local.tm_sec);
    EXPECT_EQ(p->sink.info.nCreateTime, 3786912000u);
}

TEST(MP4FileTest, NegativeAnswerLeavesLaterVideoFramesWithLengthsOnly) {
    Mp4::Track video = VideoTrack(3);
    // Every OnIndex call answers 0xFFFFFFFF.
    const auto p = ParseBytes(FileOf({video, AudioTrack(4)}), 0xFFFFFFFF);
    ASSERT_EQ(p->sink.frames.size(), 7u);
    EXPECT_FALSE(p->sink.frames[0].data.empty());  // read before the answer came
    for (size_t i = 1; i < p->sink.frames.size(); ++i) {
        const SeenFrame& f = p->sink.frames[i];
        // After that answer, video frames carry their length from the tables but no data pointer.
        if (f.frame.nFrameType == FRAME_TYPE_VIDEO) {
            EXPECT_TRUE(f.data.empty()) << i;
            EXPECT_EQ(f.frame.nFrameDataLen, video.samples[static_cast<size_t>(f.frame.nFrameSeq - 1)].size());
        } else {
            // Audio frames still carry their bytes; more than 7 means payload beyond the ADTS
            // header.
            EXPECT_EQ(f.data.size(), f.frame.nFrameDataLen) << i;
            EXPECT_GT(f.data.size(), 7u);
        }
    }
}

TEST(MP4FileTest, ReadBackAndIndexQueriesComeFromTheTables) {
    Mp4::Track video = VideoTrack(5);
    video.hasStss = true;
    video.stss = {1, 4};
    const auto p = ParseBytes(FileOf({video, AudioTrack(3)}));
    ASSERT_EQ(p->sink.frames.size(), 8u);
    CMP4File& parser = *p->parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.GetIndexCount(kMaskI, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(parser.GetIndexCount(kMaskP, &count), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(parser.GetIndexCount(kMaskAudio, &count), 0u);
    EXPECT_EQ(count, 3u);
    // The file has neither B frames nor data frames.
    EXPECT_EQ(parser.GetIndexCount(kMaskB | kMaskData, &count), 0u);
    EXPECT_EQ(count, 0u);

    std::vector<indexInfo> entries(8);
    std::vector<FrameInfo> frames(8);
    // The fourth argument caps the copies at 2, although 3 audio frames match, and the records
    // array is filled as well.
    EXPECT_EQ(parser.GetAllIndex(kMaskAudio, entries.data(), frames.data(), 2, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(frames[1].nFrameType, FRAME_TYPE_AUDIO);
    // The copied entry's nIndexNumber points into the delivery order across all tracks.
    EXPECT_EQ(entries[1].nFrameStartPos, p->sink.frames[entries[1].nIndexNumber].entry.nFrameStartPos);
    // A cap of 0xFFFFFFFF is taken as negative and copies nothing.
    EXPECT_EQ(parser.GetAllIndex(kMaskAll, entries.data(), nullptr, 0xFFFFFFFF, &count), 0u);  // negative
    EXPECT_EQ(count, 0u);

    for (uint32_t i = 0; i < 8; ++i) {
        indexInfo entry{};
        FrameInfo frame;
        // The record is cleared before each read-back.
        ClearFrame(frame);
        ASSERT_EQ(parser.GetOneIndex(i, &entry, &frame, nullptr), 0u);
        EXPECT_EQ(entry.nIndexNumber, i);
        EXPECT_EQ(Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen), p->sink.frames[i].data);
        EXPECT_EQ(frame.nFrameSeq, p->sink.frames[i].frame.nFrameSeq);
        EXPECT_EQ(+frame.nFrameRate, +p->sink.frames[i].frame.nFrameRate);
    }
    indexInfo entry{};
    entry.nIndexNumber = 8;
    FrameInfo frame;
    // Index 8 is one past the 8 frames.
    EXPECT_EQ(parser.GetFrameByIndex(&entry, &frame, nullptr), CMP4File::kReadBackFailed);
    EXPECT_EQ(parser.GetOneIndex(8, &entry, &frame, nullptr), static_cast<uint32_t>(ERR_LIST_EMPTY));
    uint32_t percent = 0;
    EXPECT_EQ(parser.GetProcess(&percent), 0u);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(parser.GetProcess(nullptr), static_cast<uint32_t>(ERR_NULL_PARAM));
    // Index memory: the tables, one record per sample and one frame-table slot per frame.
    EXPECT_LT(parser.IndexMemoryBytes(), 8u * 64u + 1024u);
}

// Frames are read into one buffer sized at the moov: no allocation per frame.
TEST(MP4FileTest, FrameLoopDoesNotAllocatePerFrame) {
    // Counts only the allocations made inside ParseFile, after the file and the parser exist; no
    // sink is given.
    auto allocations = [](size_t frames) {
        const TempFile file(FileOf({VideoTrack(frames), AudioTrack(frames)}));
        CMP4File parser;
        FilePtr handle = CreateFileManipulate(file.Path().c_str(), kModeRead);
        ::Quolex::Testing::AllocationScope scope;
        EXPECT_EQ(parser.ParseFile(handle, nullptr), 0u);
        return scope.Count();
    };
    // Equal counts for 40 and 400 frames per track mean no allocation grows with the number of
    // frames.
    EXPECT_EQ(allocations(400), allocations(40));
}

TEST(MP4FileTest, SliceParseDeliversNothing) {
    const TempFile file(FileOf({VideoTrack(3)}));
    Testing::FileCallCollector col;
    const SP_HANDLE h = SP_CreateSliceParser(file.Path().c_str(), &Testing::FileCallCollector::OnIndex, &col, 0, 1000);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(col.WaitForEnd());
    EXPECT_TRUE(col.Frames().empty());
    // The last call reports 100 even though no frame came.
    EXPECT_EQ(col.calls.back().progress, 100u);
    SP_Destroy(h);
}

// ---------------------------------------------------------------------------------------------
// Damaged and unusual box sets: each ends in the lenient result or the structure code.

void SetU32(Bytes& file, size_t at, uint32_t v) {
    // Writes v big-endian, as box fields are stored.
    file[at] = static_cast<uint8_t>(v >> 24);
    file[at + 1] = static_cast<uint8_t>(v >> 16);
    file[at + 2] = static_cast<uint8_t>(v >> 8);
    file[at + 3] = static_cast<uint8_t>(v);
}

// Overwrites the 32-bit field fieldOffset bytes past the named box's size field, in a default
// 4-frame video file. In stsz, 16 reaches the sample count (after size, type, version and flags,
// and the sample size); in stts, 12 reaches the entry count; 0 is the size itself.
Bytes Damaged(const char* box, size_t fieldOffset, uint32_t value, Bytes file = FileOf({VideoTrack(4)})) {
    SetU32(file, FindBox(file, box) + fieldOffset, value);
    return file;
}

Bytes WithoutMoovChild(const char* child) {
    Mp4::Movie movie;
    movie.tracks = {VideoTrack(4)};
    Bytes file = Mp4::File(movie);
    const size_t at = FindBox(file, child);
    // The box keeps its size, so the walk still steps over it, but its contents go unused.
    SetU32(file, at + 4, 0x78787878);  // "xxxx": an unknown box in its place
    return file;
}

Bytes FileWith(std::function<void(Mp4::Movie&)> change) {
    Mp4::Movie movie;
    movie.tracks = {VideoTrack(4)};
    // change edits the default one-track movie before the builder lays it out.
    change(movie);
    return Mp4::File(movie);
}

struct DamageCase {
    const char* intent;
    std::function<Bytes()> file;
    // ParseFile's return code, either 0 or 9.
    uint32_t result;
    size_t frames;
    int summaries;
    // nValid of the first frame; when it is nonzero, that frame must come with no bytes.
    uint32_t firstValid;
};

const DamageCase kDamage[] = {
    {"no moov", [] { return ::Quolex::Testing::Join({Mp4::Ftyp(), Mp4::Box("mdat", Pattern(100, 0))}); }, 9, 0, 0, 0},
    {"mdat of size 0 runs to the end of the file",
     [] { return ::Quolex::Testing::Join({Mp4::Ftyp(), Mp4::Box("mdat", Pattern(100, 0), 0), Mp4::Box("moov", {})}); }, 9, 0, 0, 0},
    {"mdat with a 64-bit size before moov",
     [] {
         Mp4::Track t = VideoTrack(3);
         t.offsetBase = 8;  // the large header is 8 bytes longer
         Mp4::Movie movie;
         movie.tracks = {t};
         Bytes file = Mp4::File(movie);
         // Copies the mdat payload from after its 8-byte header up to the moov, and then rebuilds
         // the file with a 16-byte header, which is why the offsets were moved by 8.
         const size_t mdat = FindBox(file, "mdat");
         const Bytes payload(file.begin() + static_cast<long>(mdat) + 8, file.begin() + static_cast<long>(FindBox(file, "moov")));
         const Bytes moov(file.begin() + static_cast<long>(FindBox(file, "moov")), file.end());
         return ::Quolex::Testing::Join({Mp4::Ftyp(), Mp4::LargeBox("mdat", payload), moov});
     },
     0, 3, 1, 0},
    {"garbage before the first box is scanned over",
     [] {
         Mp4::Track t = VideoTrack(3);
         // The 37 leading bytes push every chunk offset forward by 37.
         t.offsetBase = 37;
         Mp4::Movie movie;
         movie.tracks = {t};
         return ::Quolex::Testing::Join({Pattern(37, 0x55), Mp4::File(movie)});
     },
     0, 3, 1, 0},
    {"moov without mvhd", [] { return WithoutMoovChild("mvhd"); }, 9, 0, 0, 0},
    {"moov without trak", [] { return WithoutMoovChild("trak"); }, 9, 0, 0, 0},
    {"moov cut short by the end of the file",
     [] {
         Bytes file = FileOf({VideoTrack(4)});
         // The moov is the last box, so cutting 10 bytes from the end lands inside it.
         file.resize(file.size() - 10);
         return file;
     },
     9, 0, 0, 0},
    {"fragmented: mvex in moov",
     [] {
         // A trex box inside an mvex makes the moov describe a fragmented file.
         return FileWith([](Mp4::Movie& m) { m.extraMoov = Mp4::Box("mvex", Mp4::FullBox("trex", 0, 0, Bytes(20, 0))); });
     },
     9, 0, 0, 0},
    {"fragmented: moof before moov",
     [] {
         return ::Quolex::Testing::Join({Mp4::Ftyp(), Mp4::Box("moof", Mp4::FullBox("mfhd", 0, 0, {0, 0, 0, 1})),
                           Mp4::Box("mdat", Pattern(50, 0)), Mp4::Box("moov", {})});
     },
     9, 0, 0, 0},
    {"stsz claiming 2^32-1 entries in a small box: an empty table and no frames",
     [] { return Damaged("stsz", 16, 0xFFFFFFFF); }, 0, 0, 0, 0},
    {"stts claiming more entries than its box holds", [] { return Damaged("stts", 12, 0x10000000); }, 0, 0, 0, 0},
    {"stco larger than its parent: cut to what the parent holds",
     [] { return Damaged("stco", 0, 0x7FFFFFFF); }, 0, 4, 1, 0},
    {"stco size 1 whose 64-bit size is below its header: the walk stops there",
     [] {
         Bytes file = FileOf({VideoTrack(4)});
         // Size 1 means a 64-bit size follows the type. Here that size is read from the zero
         // version and flags and the small entry count, which falls below the 16-byte header.
         const size_t stco = FindBox(file, "stco");
         SetU32(file, stco, 1);  // the version and flags and the count become the 64-bit size
         return file;
     },
     0, 0, 1, 0},
    {"trak whose size is below its header stops the walk", [] { return Damaged("trak", 0, 4); }, 9, 0, 0, 0},
    {"missing stsd: the track gives no frames", [] { return FileWith([](Mp4::Movie& m) { m.tracks[0].omitStsd = true; }); },
     0, 0, 1, 0},
    {"missing stco: the track gives no frames", [] { return FileWith([](Mp4::Movie& m) { m.tracks[0].omitStco = true; }); },
     0, 0, 1, 0},
    {"chunk offset past the end of the file: no bytes, code 17",
     [] { return FileWith([](Mp4::Movie& m) { m.tracks[0].offsetBase = 1000000; }); }, 0, 4, 1, 17},
    {"sample of size 0: no bytes, code 6, the parse goes on",
     [] {
         return FileWith([](Mp4::Movie& m) {
             // An empty first sample gives that sample a size of 0 in the tables.
             m.tracks[0].samples[0].clear();
             m.tracks[0].samples[0].shrink_to_fit();
         });
     },
     0, 4, 1, 6},
    {"stts with more samples than stsz: the smaller count",
     [] { return FileWith([](Mp4::Movie& m) { m.tracks[0].stts = {{9, 1000}}; }); }, 0, 4, 1, 0},
};

class MP4DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MP4DamageTest, EndsInTheLenientResultOrTheStructureCode) {
    const DamageCase& c = GetParam();
    // Each case gets a fresh parser, file and sink.
    const auto p = ParseBytes(c.file());
    EXPECT_EQ(p->result, c.result);
    ASSERT_EQ(p->sink.frames.size(), c.frames);
    EXPECT_EQ(p->sink.summaries, c.summaries);
    if (c.frames > 0) {
        EXPECT_EQ(p->sink.frames[0].frame.nValid, c.firstValid);
        if (c.firstValid != 0) {
            EXPECT_TRUE(p->sink.frames[0].data.empty());
        }
    }
    uint32_t count = 0;
    // The index count must match the delivered frames, in the damaged cases as well.
    EXPECT_EQ(p->parser->GetIndexCount(kMaskAll, &count), 0u);
    EXPECT_EQ(count, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MP4DamageTest, ::testing::ValuesIn(kDamage), Testing::IntentName());

// ---------------------------------------------------------------------------------------------
// Past 4 GiB: a sparse file with a 64-bit mdat, co64 offsets and the moov after the mdat.

TEST(MP4FileTest, MoovAfterAnMdatOfMoreThan4GiB) {
    constexpr uint64_t kMdatPayload = (5ull << 30);  // 5 GiB
    char path[] = "/tmp/sp_mp4_large_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const Bytes ftyp = Mp4::Ftyp();
    // The mdat uses a 16-byte header (size 1, type, 64-bit size), so its payload starts right
    // after ftyp and that header.
    const uint64_t dataStart = ftyp.size() + 16;
    // far lies 4 GiB + 12345 bytes into the payload, beyond any 32-bit offset, which is why the
    // track uses co64.
    const uint64_t far = dataStart + (4ull << 30) + 12345;  // past 4 GiB
    Mp4::Track t = VideoTrack(3);
    t.co64 = true;
    // The first two samples are adjacent at the start of the payload; the third sits at far.
    const std::vector<uint64_t> offsets = {dataStart, dataStart + t.samples[0].size(), far};
    Bytes moovBody = Mp4::Mvhd(1000, 120, 0, 2);
    const Bytes trak = Mp4::Trak(t, offsets, 1);
    moovBody.insert(moovBody.end(), trak.begin(), trak.end());
    const Bytes moov = Mp4::Box("moov", moovBody);
    Bytes mdatHeader;
    Mp4::PutU32(mdatHeader, 1);
    Mp4::PutType(mdatHeader, "mdat");
    // The 64-bit size counts the payload plus the 16-byte header.
    Mp4::PutU64(mdatHeader, kMdatPayload + 16);
    // pwrite at absolute offsets leaves the gaps unwritten, so the 5 GiB payload is never written
    // out.
    auto put = [&](uint64_t at, const Bytes& b) {
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)), static_cast<ssize_t>(b.size()));
    };
    put(0, ftyp);
    put(ftyp.size(), mdatHeader);
    put(offsets[0], t.samples[0]);
    put(offsets[1], t.samples[1]);
    put(offsets[2], t.samples[2]);
    // The moov starts where the 5 GiB payload ends.
    put(dataStart + kMdatPayload, moov);
    close(fd);

    RecordingSink sink;
    CMP4File parser;
    FilePtr file = CreateFileManipulate(path, kModeRead);
    EXPECT_EQ(parser.ParseFile(file, &sink), 0u);
    unlink(path);
    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[2].entry.nFrameStartPos, far);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sink.frames[i].data, t.samples[i]) << i;
    // nFileLength is 32 bits wide, so it is compared with the truncated length.
    EXPECT_EQ(sink.info.nFileLength, static_cast<uint32_t>(dataStart + kMdatPayload + moov.size()));
    indexInfo entry{};
    entry.nIndexNumber = 2;
    FrameInfo frame;
    ClearFrame(frame);
    // Reading back the third frame seeks past 4 GiB again, through the co64 offset.
    ASSERT_EQ(parser.GetFrameByIndex(&entry, &frame, nullptr), 0u);
    EXPECT_EQ(entry.nFrameStartPos, far);
    EXPECT_EQ(Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen), t.samples[2]);
}

// Index queries and read-back from the caller's thread while the parse thread still produces
// frames: each sees the frames produced so far, whole.
TEST(MP4FileConcurrency, ReadBackWhileTheParseRuns) {
    Mp4::Track video = VideoTrack(400);
    // 400 video frames plus 600 audio frames give the 1000 frames the loop waits for; the loop
    // stops after 200000 rounds if that count never comes.
    const TempFile file(FileOf({video, AudioTrack(600)}));
    Testing::FileCallCollector col;
    // No info callback is given.
    const SP_HANDLE h = SP_CreateFileParserEx1(0, file.Path().c_str(), &Testing::FileCallCollector::OnIndex,
                                               nullptr, &col);
    ASSERT_NE(h, 0u);
    uint32_t seen = 0;
    for (int round = 0; round < 200000 && seen < 1000; ++round) {
        uint32_t count = 0;
        ASSERT_EQ(SP_GetIndexCount(h, 0xFFFFFFFF, &count), 0u);
        // The count never shrinks between polls.
        ASSERT_GE(count, seen);
        seen = count;
        if (count == 0) continue;
        indexInfo entry{};
        // Reads back the last frame counted so far.
        entry.nIndexNumber = count - 1;
        SP_FRAME_INFO frame{};
        ASSERT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u);
        ASSERT_NE(frame.pFrameData, nullptr);
        // A video frame's bytes must equal the sample of its sequence number, which shows the
        // frame was read back whole.
        if (frame.nFrameType == FRAME_TYPE_VIDEO) {
            EXPECT_EQ(Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen),
                      video.samples[static_cast<size_t>(frame.nFrameSeq - 1)]);
        }
    }
    // Waits for the end of the parse before the handle is destroyed.
    ASSERT_TRUE(col.WaitForEnd());
    SP_Destroy(h);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
