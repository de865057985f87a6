// KXAV streams carrying real coded video, through the exported functions: detection, the
// picture size read from the elementary stream, block splits, and kind-1 decryption with the
// decryption mark rewritten in the handed-out frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "StreamParser.h"
#include "es/H26xStreams.h"
#include "support/KXAVWriter.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Quolex::Testing::Bytes;

// Video codec codes of item 0x81.
constexpr uint8_t kCodecH264 = 8;
constexpr uint8_t kCodecH265 = 12;

// The fields and bytes of one handed-out frame, copied out of SP_FRAME_INFO before the next call
// on the handle.
struct SeenFrame {
    uint32_t type, subType, encode, width, height, seq, valid, encrypt;
    Bytes body;
    Bytes header;  // the bytes before the body
    bool operator==(const SeenFrame& o) const {
        return type == o.type && subType == o.subType && encode == o.encode && width == o.width &&
               height == o.height && seq == o.seq && valid == o.valid && encrypt == o.encrypt && body == o.body &&
               header == o.header;
    }
};

// Lets gtest print a mismatching frame by its sequence number, types, picture size and body
// length.
void PrintTo(const SeenFrame& f, std::ostream* os) {
    *os << "seq " << f.seq << " type " << f.type << "/" << f.subType << " " << f.width << "x" << f.height
        << " body " << f.body.size();
}

// One KXAV frame per access unit of a fixture, I or P by the fixture's own picture types.
Bytes KxavFromFixture(const std::string& fixture, uint8_t codec, uint32_t firstSeq, size_t maxUnits) {
    Bytes stream;
    uint32_t seq = firstSeq;
    for (const auto& unit : Quolex::Testing::ReadAccessUnits(fixture)) {
        // seq - firstSeq counts the frames written so far, so at most maxUnits are built.
        if (seq - firstSeq == maxUnits) break;
        const uint8_t type = unit.type == 'I' ? 0xFD : 0xFC;
        const Bytes frame = Testing::KXAVWriter(type).Seq(seq++).Item({0x81, 0, codec, 25}).Body(unit.data).Build();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Feeds the stream in blocks whose sizes cycle through blocks, draining every waiting frame after
// each block. allOk turns false if a block returns anything but success or SP_ERROR_IVS_VERSION.
std::vector<SeenFrame> Parse(SP_HANDLE h, Bytes stream, const std::vector<size_t>& blocks, bool* allOk = nullptr) {
    std::vector<SeenFrame> frames;
    size_t pos = 0, turn = 0;
    if (allOk) *allOk = true;
    while (pos < stream.size()) {
        // The last block is clipped to what is left, so with one size of 1 MiB a short stream goes
        // in as a single block.
        const size_t n = std::min(blocks[turn++ % blocks.size()], stream.size() - pos);
        const uint32_t result = SP_ParseData(h, stream.data() + pos, static_cast<uint32_t>(n));
        if (allOk && result != SP_SUCCESS && result != SP_ERROR_IVS_VERSION) *allOk = false;
        SP_FRAME_INFO f;
        while (SP_GetOneFrame(h, &f) == SP_SUCCESS) {
            SeenFrame seen{f.nFrameType, f.nFrameSubType, f.nEncodeType, f.nWidth, f.nHeight, f.nFrameSeq,
                           f.nValid, f.nEncryptType, Bytes(f.pFrameBody, f.pFrameBody + f.nFrameBodyLen),
                           Bytes(f.pFrameData, f.pFrameBody)};
            frames.push_back(std::move(seen));
        }
        pos += n;
    }
    return frames;
}

class KXAVApiTest : public testing::Test {
protected:
    void TearDown() override {
        // Tracked handles are destroyed even when a test stops at a failed ASSERT.
        for (SP_HANDLE h : m_handles) SP_Destroy(h);
    }
    SP_HANDLE Track(SP_HANDLE h) {
        EXPECT_NE(h, 0u);
        m_handles.push_back(h);
        return h;
    }
    std::vector<SP_HANDLE> m_handles;
};

TEST_F(KXAVApiTest, PictureSizeComesFromTheElementaryStream) {
    struct Case {
        const char* fixture;
        uint8_t codec;
        uint32_t encode, width, height;
    };
    const Case kCases[] = {{"h264_1080_ntsc.264", kCodecH264, SP_ENC_VIDEO_H264, 1920, 1080},
                           {"h264_cif_b.264", kCodecH264, SP_ENC_VIDEO_H264, 352, 288},
                           {"h265_360p_cw.265", kCodecH265, SP_ENC_VIDEO_H265, 640, 360}};
    for (const Case& c : kCases) {
        const SP_HANDLE h = Track(SP_CreateStreamParserEx(SP_STREAM_TYPE_KXAV, 0));
        // At most three frames, all in one block.
        const auto frames = Parse(h, KxavFromFixture(c.fixture, c.codec, 1, 3), {1u << 20});
        ASSERT_FALSE(frames.empty()) << c.fixture;
        // The first frame already carries the codec and the picture size read from the coded data.
        EXPECT_EQ(frames[0].subType, 0u) << c.fixture;
        EXPECT_EQ(frames[0].encode, c.encode) << c.fixture;
        EXPECT_EQ(frames[0].width, c.width) << c.fixture;
        EXPECT_EQ(frames[0].height, c.height) << c.fixture;
        // valid must be 0 on every frame.
        for (const auto& f : frames) EXPECT_EQ(f.valid, 0u) << c.fixture << " seq " << f.seq;
    }
}

TEST_F(KXAVApiTest, DetectedOrForcedAndAnyBlockSplitGiveTheSameFrames) {
    // Ten H.264 pictures (sequence 100..109), then six H.265 ones continuing the numbering.
    Bytes stream = KxavFromFixture("h264_cif_b.264", kCodecH264, 100, 10);
    const Bytes more = KxavFromFixture("h265_360p_cw.265", kCodecH265, 110, 6);
    stream.insert(stream.end(), more.begin(), more.end());
    bool ok = false;
    // The reference parse takes the whole stream in one block with the type forced.
    const auto reference = Parse(Track(SP_CreateStreamParserEx(SP_STREAM_TYPE_KXAV, 0)), stream, {stream.size()}, &ok);
    ASSERT_TRUE(ok);
    // 10 + 6 pictures give 16 frames.
    ASSERT_EQ(reference.size(), 16u);
    for (const auto& f : reference) EXPECT_EQ(f.valid, 0u) << f.seq;

    // A fixed seed keeps the random split the same on every run.
    std::mt19937 rng(5);
    std::vector<size_t> randomSizes;
    for (int i = 0; i < 50; ++i) randomSizes.push_back(1 + rng() % 5000);
    const std::vector<std::vector<size_t>> splits = {{1}, {17}, {4096}, {65536}, randomSizes};
    for (const auto& split : splits) {
        for (bool detect : {false, true}) {
            const SP_HANDLE h = Track(detect ? SP_CreateStreamParser(0) : SP_CreateStreamParserEx(SP_STREAM_TYPE_KXAV, 0));
            // Frames must match the reference field by field, header and body bytes included,
            // whether the type was forced or detected and whatever the split.
            EXPECT_EQ(Parse(h, stream, split, &ok), reference) << "first block " << split[0] << " detect " << detect;
            EXPECT_TRUE(ok);
            uint32_t type = 0;
            EXPECT_EQ(SP_GetStreamType(h, &type), 0u);
            // A detecting handle reports KXAV once it has decided.
            EXPECT_EQ(type, uint32_t{SP_STREAM_TYPE_KXAV});
        }
    }
}

TEST_F(KXAVApiTest, Kind1FramesAreDecryptedAndStopAnnouncingEncryption) {
    const Bytes key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const auto units = Quolex::Testing::ReadAccessUnits("h264_cif_b.264");
    ASSERT_GE(units.size(), 2u);
    Bytes stream;
    for (uint32_t seq = 0; seq < 2; ++seq) {
        const Bytes frame = Testing::KXAVWriter(seq == 0 ? 0xFD : 0xFC)
                                .Seq(seq)
                                .EncryptKind1(key)
                                .Item({0x81, 0, kCodecH264, 25})
                                .Body(units[seq].data)
                                .Build();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    struct Case {
        const char* intent;
        bool withKey;
    };
    // Each case gets a fresh handle, so the key from the first case cannot reach the second.
    for (const Case c : {Case{"with the key", true}, Case{"without a key", false}}) {
        const SP_HANDLE h = Track(SP_CreateStreamParserEx(SP_STREAM_TYPE_KXAV, 0));
        if (c.withKey) {
            ASSERT_EQ(SP_StreamEncryptKey(h, 1, key.data(), static_cast<uint32_t>(key.size())), 0u);
        }
        // 777-byte blocks split the frames across calls.
        const auto frames = Parse(h, stream, {777});
        ASSERT_EQ(frames.size(), 2u) << c.intent;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Bytes& clear = units[i].data;
            // Rounded down to whole 16-byte blocks: a 1000-byte body has 992 decrypted bytes and 8
            // left as stored.
            const size_t whole = clear.size() - clear.size() % 16;
            const Bytes& body = frames[i].body;
            ASSERT_EQ(body.size(), clear.size()) << c.intent;
            // Whole 16-byte blocks are decrypted; a trailing partial block stays as stored.
            EXPECT_EQ(std::memcmp(body.data(), clear.data(), whole) == 0, c.withKey) << c.intent;
            EXPECT_EQ(Bytes(body.begin() + static_cast<long>(whole), body.end()),
                      Bytes(clear.begin() + static_cast<long>(whole), clear.end()))
                << c.intent;
            // 0 once decrypted, 1 while the body still holds encrypted data.
            EXPECT_EQ(frames[i].encrypt, c.withKey ? 0u : 1u) << c.intent;
            // The 0x89 item is the first one: its second byte is rewritten once decrypted.
            ASSERT_GE(frames[i].header.size(), 26u);
            // The fixed header of the frame takes 24 bytes, so the first item starts at offset 24.
            EXPECT_EQ(frames[i].header[24], 0x89) << c.intent;
            EXPECT_EQ(frames[i].header[25], c.withKey ? 0xFF : 0x00) << c.intent;
        }
        if (c.withKey) {
            // Without the key the SPS stays encrypted, so the picture size is checked only here.
            EXPECT_EQ(frames[0].width, 352u);  // the size comes from the decrypted SPS
            EXPECT_EQ(frames[0].height, 288u);
        }
    }
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
