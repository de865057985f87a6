// Captures every log line while in scope, so that tests can assert messages and levels.
#pragma once

#include <string>
#include <vector>

#include "rodir/Log.h"

namespace Quolex {
namespace Testing {

class CapturedLog {
public:
    CapturedLog() {
        Rodir::setLogSink([this](const Rodir::LogRecord& r) { records.push_back(r); });
    }
    ~CapturedLog() { Rodir::setLogSink(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Level of the first line containing text, or -1.
    int LevelOf(const std::string& text) const {
        for (const auto& r : records)
            if (r.message.find(text) != std::string::npos) return r.level;
        return -1;
    }

    std::vector<Rodir::LogRecord> records;
};

}  // namespace Testing
}  // namespace Quolex
