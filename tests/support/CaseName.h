// Test names from a case's one-line intent: "kind 1: 255 after the tag" -> "Kind1255AfterTheTag".
// Stable across runs (unlike the default printout of a record with pointers), so that ctest
// finds the discovered cases again.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace Quolex {
namespace StreamParser {
namespace Testing {

inline std::string CaseName(const char* intent) {
    std::string name;
    bool upper = true;
    for (const char* p = intent; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c)) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
        upper = false;
    }
    return name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P over cases with a `const char* intent`.
struct IntentName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.intent);
    }
};

// Name generator for cases over a fixture file (`file`): "mpeg2_25.m2v" -> "Mpeg225M2v".
struct FileName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.file);
    }
};

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
