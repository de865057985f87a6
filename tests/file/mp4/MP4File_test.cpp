// MP4, MOV and 3GP files: the fixtures of tests/data/mp4 against ffprobe's packet lists through
// the exported file functions, and box sets from the test builder for the table walk, the
// frame record, damaged boxes and files past 4 GiB.
#include "file/mp4/MP4File.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "file/IndexList.h"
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
    FrameInfo frame;
    indexInfo entry;
    Bytes data;
};

class RecordingSink : public IIndexCallBack {
public:
    uint32_t OnIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo*) override {
        SeenFrame seen{*frame, *entry, {}};
        if (frame->pFrameData != nullptr) seen.data.assign(frame->pFrameData, frame->pFrameData + frame->nFrameDataLen);
        frames.push_back(std::move(seen));
        return answer;
    }
    uint32_t OnFileInfo(FileInfo* info) override {
        this->info = *info;
        ++summaries;
        return 0;
    }
    std::vector<SeenFrame> frames;
    FileInfo info{};
    int summaries = 0;
    uint32_t answer = 0;
};

// Parses `bytes` as an MP4 file with a parser of its own.
struct Parsed {
    std::unique_ptr<TempFile> file;
    std::unique_ptr<CMP4File> parser;
    RecordingSink sink;
    uint32_t result = 0;
};

std::unique_ptr<Parsed> ParseBytes(const Bytes& bytes, uint32_t answer = 0) {
    auto p = std::make_unique<Parsed>();
    p->file = std::make_unique<TempFile>(bytes);
    p->parser = std::make_unique<CMP4File>();
    p->sink.answer = answer;
    FilePtr file = CreateFileManipulate(p->file->Path().c_str(), kModeRead);
    p->result = p->parser->ParseFile(file, &p->sink);
    return p;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// An H.264 sample: NAL units each with a 4-byte length.
Bytes AvcSample(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        Mp4::PutU32(out, static_cast<uint32_t>(nal.size()));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x11};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};

// A video track of `count` samples with one stts run.
Mp4::Track VideoTrack(size_t count, uint32_t delta = 1000, uint32_t timeScale = 25000) {
    Mp4::Track t;
    t.timeScale = timeScale;
    t.stts = {{static_cast<uint32_t>(count), delta}};
    for (size_t i = 0; i < count; ++i) t.samples.push_back(Pattern(40 + i, static_cast<uint8_t>(i)));
    return t;
}

Mp4::Track AudioTrack(size_t count) {
    Mp4::Track t;
    t.handler = "soun";
    t.code = "mp4a";
    t.timeScale = 48000;
    t.codecBox = Mp4::Esds(0x40, {0x11, 0x90});  // AAC-LC, 48000 Hz, 2 channels
    t.stts = {{static_cast<uint32_t>(count), 1024}};
    for (size_t i = 0; i < count; ++i) t.samples.push_back(Pattern(20 + i, static_cast<uint8_t>(0x80 + i)));
    return t;
}

Bytes FileOf(std::vector<Mp4::Track> tracks) {
    Mp4::Movie movie;
    movie.tracks = std::move(tracks);
    return Mp4::File(movie);
}

// ---------------------------------------------------------------------------------------------
// Fixtures through the exported file functions

struct FixtureCase {
    const char* file;
    uint32_t videoEncode;
    uint32_t audioEncode;
    int32_t width;
    int32_t height;
};

const FixtureCase kFixtures[] = {
    {"h264_aac.mp4", ENC_VIDEO_H264, ENC_AUDIO_AAC, 176, 144},
    {"h264_aac_faststart.mp4", ENC_VIDEO_H264, ENC_AUDIO_AAC, 176, 144},
    {"h265_aac.mp4", ENC_VIDEO_H265, ENC_AUDIO_AAC, 192, 128},
    {"mpeg4_aac.mp4", ENC_VIDEO_MPEG4, ENC_AUDIO_AAC, 176, 144},
    {"h264_pcm.mov", ENC_VIDEO_H264, ENC_AUDIO_PCM16, 176, 144},
    {"h263_amr.3gp", ENC_VIDEO_H263, ENC_AUDIO_AMR, 176, 144},
    {"h264_gst.mp4", ENC_VIDEO_H264, 0, 176, 144},
};

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::string FixturePath(const char* name) { return std::string(SP_TEST_DATA_DIR) + "/mp4/" + name; }

// The sample's 4-byte NAL lengths as start codes.
Bytes WithStartCodes(Bytes sample) {
    size_t p = 0;
    while (sample.size() - p >= 4) {
        const uint32_t n = (uint32_t{sample[p]} << 24) | (uint32_t{sample[p + 1]} << 16) |
                           (uint32_t{sample[p + 2]} << 8) | sample[p + 3];
        if (n == 0 || n > sample.size() - p - 4) break;
        sample[p] = sample[p + 1] = sample[p + 2] = 0;
        sample[p + 3] = 1;
        p += 4 + n;
    }
    return sample;
}

// Whether a start-code stream holds an SPS.
bool HasSequenceParameterSet(const Bytes& data, uint32_t encodeType) {
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t nal = data[i + 3];
        if (encodeType == ENC_VIDEO_H264 ? (nal & 0x1F) == 7 : ((nal >> 1) & 0x3F) == 33) return true;
    }
    return false;
}

class MP4FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(MP4FixtureTest, FramesMatchThePacketList) {
    const FixtureCase& c = GetParam();
    const std::string path = FixturePath(c.file);
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    const std::vector<::Quolex::Testing::ProbeStream> streams = ::Quolex::Testing::ReadProbeList(Stem(c.file), "mp4");

    ASSERT_FALSE(streams.empty());
    Testing::FileCallCollector col;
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
            EXPECT_EQ(f.entry.nFrameStartPos, static_cast<uint64_t>(p.pos));
            EXPECT_EQ(f.entry.nStreamStartPos, static_cast<uint64_t>(p.pos));
            EXPECT_EQ(f.frame.nFrameSeq, static_cast<int32_t>(i + 1));
            ASSERT_GE(f.data.size(), p.size);
            const Bytes sample(file.begin() + p.pos, file.begin() + p.pos + p.size);
            EXPECT_EQ(::Quolex::Testing::Crc32(sample.data(), sample.size()), p.crc);
            const size_t added = f.data.size() - p.size;
            const Bytes tail(f.data.begin() + static_cast<long>(added), f.data.end());
            if (stream.video) {
                EXPECT_EQ(f.frame.nEncodeType, c.videoEncode);
                EXPECT_EQ(f.frame.nWidth, c.width);
                EXPECT_EQ(f.frame.nHeight, c.height);
                EXPECT_EQ(f.frame.nFrameSubType == SUB_TYPE_I, p.key);
                keys += p.key ? 1 : 0;
                if (c.videoEncode == ENC_VIDEO_H264 || c.videoEncode == ENC_VIDEO_H265) {
                    EXPECT_EQ(tail, WithStartCodes(sample));
                    // Key frames carry the parameter sets (put in front when the sample has
                    // none of its own); other frames get nothing.
                    if (p.key) EXPECT_TRUE(HasSequenceParameterSet(f.data, c.videoEncode));
                    else EXPECT_EQ(added, 0u);
                } else {
                    EXPECT_EQ(tail, sample);
                    if (!p.key) EXPECT_EQ(added, 0u);
                    if (added > 0) EXPECT_EQ(Bytes(f.data.begin(), f.data.begin() + 3), (Bytes{0, 0, 1}));
                }
            } else {
                EXPECT_EQ(f.frame.nEncodeType, c.audioEncode);
                EXPECT_EQ(tail, sample);
                if (c.audioEncode == ENC_AUDIO_AAC) {
                    ASSERT_EQ(added, kAdtsHeaderSize);
                    AdtsHeader adts;
                    ASSERT_TRUE(ParseAdtsHeader(f.data.data(), f.data.size(), adts));
                    EXPECT_EQ(adts.nFrameLength, f.data.size());
                    EXPECT_EQ(static_cast<int32_t>(adts.nSampleRate), f.frame.nSamplesPerSec);
                } else {
                    EXPECT_EQ(added, 0u);
                }
            }
        }
    }

    // Decode-time order across the tracks; numbers and progress in order.
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].entry.nIndexNumber, i);
        EXPECT_LT(frames[i].progress, 100u);
        if (i > 0) EXPECT_GE(frames[i].frame.nTimeStamp, frames[i - 1].frame.nTimeStamp) << i;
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
    EXPECT_EQ(SP_GetAllIndex(h, 0xFFFFFFFF, entries.data(), nullptr, count, &copied), 0u);
    ASSERT_EQ(copied, count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].nFrameStartPos, frames[i].entry.nFrameStartPos);
        indexInfo entry{};
        entry.nIndexNumber = i;
        SP_FRAME_INFO frame{};
        ASSERT_EQ(SP_GetFrameByIndex(h, &entry, &frame), 0u) << i;
        EXPECT_EQ(Bytes(frame.pFrameData, frame.pFrameData + frame.nFrameDataLen), frames[i].data) << i;
        EXPECT_EQ(frame.nTimeStamp, frames[i].frame.nTimeStamp);
        EXPECT_EQ(frame.nFrameSubType, frames[i].frame.nFrameSubType);
        EXPECT_EQ(entry.nFrameStartPos, frames[i].entry.nFrameStartPos);
    }
    indexInfo past{};
    past.nIndexNumber = count;
    SP_FRAME_INFO frame{};
    EXPECT_EQ(SP_GetFrameByIndex(h, &past, &frame), 0xFFFFFFFFu);
    EXPECT_EQ(SP_GetOneIndex(h, count, &past, nullptr), static_cast<uint32_t>(SP_ERROR_LIST_EMPTY));
    SP_Destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MP4FixtureTest, ::testing::ValuesIn(kFixtures), Testing::FileName());

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
