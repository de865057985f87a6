// Loading of the codec fixtures in tests/data/es (see tests/data/README.md) for the tests of
// the MPEG-4, MPEG-2, H.263, FLV1 and JPEG header parsers, and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/FrameInfo.h"
#include "rodir/Log.h"
#include "support/CapturedLog.h"

namespace Quolex {
namespace Testing {

inline std::string EsFixturePath(const std::string& name) { return std::string(SP_TEST_DATA_DIR) + "/es/" + name; }

inline std::vector<uint8_t> ReadEsFixture(const std::string& name) {
    std::ifstream file(EsFixturePath(name), std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One coded picture of a fixture, in coding order, with the type ffprobe reported.
struct EsPicture {
    std::vector<uint8_t> data;
    uint32_t nSubType;  // 0 I, 1 P, 2 B
};

inline uint32_t SubTypeOfLetter(char letter) { return letter == 'I' ? 0 : letter == 'P' ? 1 : 2; }

// A stream fixture cut into its pictures at the offsets of <stem>.frames.
inline std::vector<EsPicture> ReadEsPictures(const std::string& stream) {
    const std::vector<uint8_t> bytes = ReadEsFixture(stream);
    std::ifstream list(EsFixturePath(stream.substr(0, stream.rfind('.')) + ".frames"));
    std::vector<std::pair<size_t, char>> rows;
    size_t offset = 0;
    char letter = 0;
    while (list >> offset >> letter) rows.emplace_back(offset, letter);
    std::vector<EsPicture> pictures;
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t end = i + 1 < rows.size() ? rows[i + 1].first : bytes.size();
        pictures.push_back({std::vector<uint8_t>(bytes.begin() + rows[i].first, bytes.begin() + end),
                            SubTypeOfLetter(rows[i].second)});
    }
    return pictures;
}

// A fixture of length-prefixed pictures (u32 big-endian length, bytes) with <stem>.frames
// giving "<index> <type>" per picture.
inline std::vector<EsPicture> ReadLengthPrefixedPictures(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadEsFixture(name);
    std::ifstream list(EsFixturePath(name.substr(0, name.rfind('.')) + ".frames"));
    std::vector<EsPicture> pictures;
    size_t pos = 0;
    size_t index = 0;
    char letter = 0;
    while (pos + 4 <= bytes.size() && list >> index >> letter) {
        const size_t size = size_t{bytes[pos]} << 24 | size_t{bytes[pos + 1]} << 16 | size_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
        pos += 4;
        if (size > bytes.size() - pos) break;
        pictures.push_back({std::vector<uint8_t>(bytes.begin() + pos, bytes.begin() + pos + size), SubTypeOfLetter(letter)});
        pos += size;
    }
    return pictures;
}

// A record as a container parser hands it over: zeroed, except for the given frame rate.
inline StreamParser::FrameInfo BlankFrame(int32_t frameRate = 0) {
    StreamParser::FrameInfo frame;
    StreamParser::ClearFrame(frame);
    frame.nFrameRate = frameRate;
    return frame;
}

struct CapturedEsLog : CapturedLog {
    // The message text after the "[file:line] tid:n, " prefix of each line, with its level.
    std::vector<std::pair<int, std::string>> Messages() const {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& r : records) {
            const size_t comma = r.message.find(", ");
            out.emplace_back(r.level, comma == std::string::npos ? r.message : r.message.substr(comma + 2));
        }
        return out;
    }
};

}  // namespace Testing
}  // namespace Quolex
