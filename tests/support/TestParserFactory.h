// Container parsers of private stream types that tests reach through the stream front and the
// exported functions, registered with CFileTypeDetector::SetExtraStreamParserFactory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TestStreamParser.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

enum TestStreamType : uint32_t {
    kTestType = 200,          // TestStreamParser
    kRecordingType = 201,     // RecordingParser
    kFailingInitType = 202,   // Initialize fails
    kBlockingType = 203,      // ParseData waits at the ParseGate
    kThrowingType = 204,      // ParseData throws std::bad_alloc
};

// A stream type with a file parser only: the front gets no stream parser for it.
constexpr uint32_t kFileOnlyType = 9;

// Installs the factory (idempotent).
void InstallTestParserFactory();

// The test format, recording what the front hands it: decryption keys, parameters (GetParam
// reports what SetParam stored) and flushes (each delivers one frame numbered 9999 with a
// 1-byte body of its own).
class RecordingParser : public TestStreamParser {
public:
    RecordingParser();
    ~RecordingParser() override;
    uint32_t SetDecryptKey(uint32_t keyType, const uint8_t* key, uint32_t length) override;
    bool SetParam(const char* key, uint32_t value) override;
    bool GetParam(const char* key, uint32_t& value) override;
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

    std::vector<std::pair<uint32_t, std::string>> keys;  // (type, bytes) per SetDecryptKey
    std::vector<std::pair<std::string, uint32_t>> params;  // per SetParam, in order
    std::map<std::string, uint32_t> values;

    // The live instance created last (single-threaded tests only); null once it is deleted.
    static RecordingParser* Latest();

private:
    uint8_t m_flushBody = 0x42;
};

// Lets a test hold a BlockingParser inside ParseData until it opens the gate.
class ParseGate {
public:
    static ParseGate& Instance();
    void Reset();
    void WaitUntilEntered();
    void Open();
    // Called by the parser: announces entry and waits for Open.
    void Pass();
    std::atomic<int> destroyed{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
