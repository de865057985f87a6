// Hostile-input and allocation checks shared by the MPEG-4, MPEG-2, SVAC, H.263, FLV1 and
// JPEG header parsers: every parser sees every sample, cut at every length, in a buffer of
// exactly that size (so that ASan reports any read past it), and random data.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "es/FLV1ESParser.h"
#include "es/H263ESParser.h"
#include "es/JPEGESParser.h"
#include "es/MPEG2ESParser.h"
#include "es/MPEG4ESParser.h"
#include "es/OtherESFixtures.h"
#include "es/SvacESParser.h"
#include "support/AllocationCounter.h"
#include "support/BitWriter.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::BitWriter;

struct Parsers {
    CMPEG4ESParser mpeg4;
    CMPEG2ESParser mpeg2;
    CSvacESParser svac;
    CH263ESParser h263;
    CFLV1ESParser flv1;
    CJPEGESParser jpeg;

    // Every operation of every parser; returns a digest so that nothing is optimised away.
    int64_t RunAll(const uint8_t* data, uint32_t length) {
        CESParser* all[] = {&mpeg4, &mpeg2, &svac, &h263, &flv1, &jpeg};
        int64_t digest = 0;
        for (CESParser* parser : all) {
            FrameInfo frame = Testing::BlankFrame();
            digest += parser->ParseFrameInfo(data, length, frame);
            digest += int64_t{frame.nWidth} + frame.nHeight + frame.nFrameRate + frame.nFrameSubType + frame.nPicStructure;
            digest += parser->GetFrameSubType(data, length);
            digest += parser->GetEncodeType();
            digest += parser->HasPicture(data, length);
            digest += parser->IsFrameStart(data, length);
        }
        PicSize size;
        digest += mpeg4.GetPicSize(data, length, size) + size.nWidth;
        digest += jpeg.GetPicSize(data, length, size) + size.nHeight;
        SvacSpsInfo sps{};
        SvacSliceInfo slice{};
        digest += svac.ParseSPS(data, length, sps) + int64_t{sps.nWidth};
        digest += svac.ParseSlice(data, length, slice) + slice.nFirstMb;
        bool fromVol = false;
        digest += CMPEG4ESParser::GetVOLFrameRate(data, length, fromVol);
        return digest;
    }
};

// Header-rich samples: the start of the first pictures of the fixtures, and built headers of
// the kinds no fixture has.
std::vector<std::vector<uint8_t>> Samples() {
    std::vector<std::vector<uint8_t>> samples;
    auto head = [&](std::vector<uint8_t> data, size_t limit) {
        if (data.size() > limit) data.resize(limit);
        samples.push_back(std::move(data));
    };
    for (const char* stream : {"mpeg4_fixed.m4v", "mpeg4_vfr.m4v", "mpeg2_ntsc.m2v", "mpeg2_25.m2v", "h263_cif.h263"}) {
        const auto pictures = Testing::ReadEsPictures(stream);
        if (pictures.size() < 2) continue;
        head(pictures[0].data, 160);
        head(pictures[1].data, 48);
    }
    for (const char* stream : {"flv1_qvga.bin", "flv1_custom.bin"}) {
        const auto pictures = Testing::ReadLengthPrefixedPictures(stream);
        if (!pictures.empty()) head(pictures[0].data, 24);
    }
    head(Testing::ReadEsFixture("picture_320x240.jpg"), 700);

    BitWriter studio;  // studio-profile sequence and VOL
    studio.Bits(0x000001B0, 32).Byte(0xE1).Bits(0x000001B5, 32).Bits(0x11, 8);
    studio.Bits(0x00000120, 32).Bit(0).Bits(14, 8).Bits(1, 4).Bits(0, 2).Bits(0, 4).Bit(1).Bit(0).Bits(2, 2)
        .Bits(10, 4).Bit(1).Bits(4096, 14).Bit(1).Bits(2160, 14).Bit(1).Trailing();
    samples.push_back(studio.bytes());

    BitWriter svac;  // SVAC SPS with timing and a second header byte, then a slice
    svac.Bits(1, 32).Byte(0x5D).Byte(0).Byte(0x4D).Byte(0x28).UE(0).Bits(1, 2).UE(0).UE(0).UE(119).UE(67)
        .Bits(0, 2).Bit(1).Bit(1).Bit(1).Bits(1, 32).Bits(30, 32).Trailing();
    svac.Bits(1, 24).Byte(0x48).UE(0).UE(2).UE(0).Trailing();
    samples.push_back(svac.bytes());

    BitWriter flv;  // FLV1 with a 16-bit custom size and extra information
    flv.Bits(1, 17).Bits(0, 5).Bits(3, 8).Bits(1, 3).Bits(1024, 16).Bits(768, 16).Bits(2, 2).Bit(0).Bits(3, 5)
        .Bit(1).Byte(0xAA).Bit(1).Byte(0x55).Bit(0).Trailing();
    samples.push_back(flv.bytes());

    BitWriter mpeg2;  // sequence header, sequence extension, picture, coding extension, slice
    mpeg2.Bits(0x1B3, 32).Bits(720, 12).Bits(576, 12).Bits(2, 4).Bits(3, 4).Bits(0, 32).Bits(0x1B5, 32).Bits(1, 4)
        .Bits(0, 32).Bits(0, 12).Bits(0x100, 32).Bits(0, 10).Bits(2, 3).Bits(0, 19).Trailing();
    mpeg2.Bits(0x1B5, 32).Bits(8, 4).Bits(0x11FF, 16).Bits(1, 4).Bits(0, 8).Bits(0x101, 32).Byte(0);
    samples.push_back(mpeg2.bytes());

    // Fuzzer find: an SVAC SPS whose size fields give a width of 2^31 - 32; the record's
    // signed size fields must be summed without overflow by whoever adds them up.
    samples.push_back({0x43, 0x27, 0x01, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x1E, 0x00, 0x10, 0x00, 0x01, 0x00, 0x01, 0x1E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x48, 0x08, 0xA1, 0x20});
    return samples;
}

TEST(OtherESParsersRobustness, EveryPrefixOfEveryHeaderStaysInsideTheData) {
    const auto samples = Samples();
    ASSERT_GE(samples.size(), 15u);
    Parsers parsers;
    for (size_t s = 0; s < samples.size(); ++s) {
        const auto& sample = samples[s];
        for (size_t length = 0; length <= sample.size(); ++length) {
            // A heap block of exactly this size: a read past its end is an ASan report.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
            std::copy(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
            parsers.RunAll(length ? exact.get() : nullptr, static_cast<uint32_t>(length));
            parsers.RunAll(exact.get(), static_cast<uint32_t>(length));
        }
    }
}

// What a parser reported about a picture; kUnset where it left the record alone.
constexpr int32_t kUnset = -7;
struct Reported {
    int32_t nWidth = kUnset, nHeight = kUnset, nFrameRate = kUnset, nSubType = kUnset, nStructure = kUnset;
    bool operator==(const Reported& o) const {
        return nWidth == o.nWidth && nHeight == o.nHeight && nFrameRate == o.nFrameRate && nSubType == o.nSubType &&
               nStructure == o.nStructure;
    }
};

FrameInfo UnsetFrame() {
    FrameInfo frame = Testing::BlankFrame(kUnset);
    frame.nWidth = frame.nHeight = kUnset;
    frame.nFrameSubType = static_cast<uint32_t>(kUnset);
    frame.nPicStructure = static_cast<uint32_t>(kUnset);
    return frame;
}

Reported FromFrame(const FrameInfo& frame) {
    Reported r;
    r.nWidth = frame.nWidth;
    r.nHeight = frame.nHeight;
    r.nFrameRate = frame.nFrameRate;
    r.nSubType = static_cast<int32_t>(frame.nFrameSubType);
    r.nStructure = static_cast<int32_t>(frame.nPicStructure);
    return r;
}

template <typename Parser>
std::function<Reported(const uint8_t*, uint32_t)> ParseWith() {
    return [](const uint8_t* data, uint32_t length) {
        Parser parser;
        FrameInfo frame = UnsetFrame();
        parser.ParseFrameInfo(data, length, frame);
        return FromFrame(frame);
    };
}

template <typename Parser>
std::function<Reported(const uint8_t*, uint32_t)> PicSizeWith() {
    return [](const uint8_t* data, uint32_t length) {
        Parser parser;
        PicSize size;
        Reported r;
        if (parser.GetPicSize(data, length, size)) {
            r.nWidth = size.nWidth;
            r.nHeight = size.nHeight;
        }
        return r;
    };
}

// A header cut at any byte must give either what the whole header gives, field by field,
// or leave the field alone: bits past the end read as ones and must not turn into a size,
// rate or type.
TEST(OtherESParsersRobustness, CutHeadersNeverReportWrongFields) {
    struct Case {
        const char* intent;
        std::vector<uint8_t> data;
        std::function<Reported(const uint8_t*, uint32_t)> run;
    };
    auto first = [](const char* stream, size_t index, size_t limit) {
        auto data = Testing::ReadEsPictures(stream).at(index).data;
        data.resize(std::min(data.size(), limit));
        return data;
    };
    BitWriter svacSps;
    svacSps.Bits(1, 24).Byte(0x5C).Byte(0x4D).Byte(0x28).UE(0).Bits(1, 2).UE(0).UE(0).UE(119).UE(67).Bits(0, 2)
        .Bit(0).Bit(1).Bit(1).Bits(1001, 32).Bits(30000, 32).Trailing();
    const Case kCases[] = {
        {"MPEG-4 VOL, fixed rate", first("mpeg4_fixed.m4v", 0, 64), ParseWith<CMPEG4ESParser>()},
        {"MPEG-4 VOL, picture size", first("mpeg4_fixed.m4v", 0, 64), PicSizeWith<CMPEG4ESParser>()},
        {"MPEG-4 VOP", first("mpeg4_vfr.m4v", 2, 16), ParseWith<CMPEG4ESParser>()},
        {"MPEG-2 sequence and I picture", first("mpeg2_ntsc.m2v", 0, 160), ParseWith<CMPEG2ESParser>()},
        {"MPEG-2 B picture", first("mpeg2_ntsc.m2v", 2, 40), ParseWith<CMPEG2ESParser>()},
        {"H.263 P picture", first("h263_cif.h263", 1, 12), ParseWith<CH263ESParser>()},
        {"FLV1 custom size", Testing::ReadLengthPrefixedPictures("flv1_custom.bin").at(1).data, ParseWith<CFLV1ESParser>()},
        {"SVAC SPS", Testing::BitWriter(svacSps).Escaped(), ParseWith<CSvacESParser>()},
        {"JPEG frame header", Testing::ReadEsFixture("picture_320x240.jpg"), PicSizeWith<CJPEGESParser>()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.intent);
        const Reported whole = c.run(c.data.data(), static_cast<uint32_t>(c.data.size()));
        ASSERT_NE(whole.nWidth + whole.nSubType, 2 * kUnset);  // the whole header says something
        for (size_t length = 0; length < c.data.size(); ++length) {
            SCOPED_TRACE(length);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
            std::copy(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
            const Reported cut = c.run(exact.get(), static_cast<uint32_t>(length));
            for (auto field : {&Reported::nWidth, &Reported::nHeight, &Reported::nFrameRate, &Reported::nSubType,
                               &Reported::nStructure}) {
                if (cut.*field != kUnset) {
                    EXPECT_EQ(cut.*field, whole.*field);
                }
            }
        }
    }
}

TEST(OtherESParsersRobustness, RandomDataStaysInsideTheData) {
    std::mt19937 rng(20240611);
    // Bytes biased towards start-code material so that the header paths are entered.
    const uint8_t kInteresting[] = {0x00, 0x00, 0x00, 0x01, 0xB0, 0xB3, 0xB5, 0xB6, 0x20, 0x00, 0xFF, 0xD8, 0xC0, 0x80, 0x1D, 0x08};
    Parsers parsers;
    for (int round = 0; round < 3000; ++round) {
        const size_t length = rng() % 200;
        std::unique_ptr<uint8_t[]> data(new uint8_t[length ? length : 1]);
        for (size_t i = 0; i < length; ++i)
            data[i] = (rng() % 3) ? kInteresting[rng() % sizeof(kInteresting)] : static_cast<uint8_t>(rng());
        parsers.RunAll(data.get(), static_cast<uint32_t>(length));
    }
}

TEST(OtherESParsersRobustness, ParsingAllocatesNothing) {
    std::vector<std::vector<uint8_t>> frames;
    for (const char* stream : {"mpeg4_fixed.m4v", "mpeg4_vfr.m4v", "mpeg2_ntsc.m2v", "mpeg2_25.m2v", "h263_cif.h263"})
        for (auto& picture : Testing::ReadEsPictures(stream)) frames.push_back(std::move(picture.data));
    for (auto& picture : Testing::ReadLengthPrefixedPictures("flv1_qvga.bin")) frames.push_back(std::move(picture.data));
    frames.push_back(Testing::ReadEsFixture("picture_320x240.jpg"));
    for (auto& sample : Samples()) frames.push_back(std::move(sample));
    Parsers parsers;
    Testing::AllocationScope scope;
    for (const auto& frame : frames) parsers.RunAll(frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
