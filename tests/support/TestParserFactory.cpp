/*
 * Builds the private stream parsers that the detector's extra factory returns for types 200 to
 * 204, each a TestStreamParser changed in one behaviour: Initialize fails, ParseData blocks at
 * ParseGate or throws, or calls are recorded. RecordingParser stores itself in a global when
 * constructed, so a test can reach the instance the front created. ParseGate is one process-wide
 * object whose mutex and condition variable pass control between the parsing thread in Pass and
 * the test thread in WaitUntilEntered and Open; Reset is needed between uses, since the gate
 * otherwise stays open.
 */
#include "support/TestParserFactory.h"

#include <new>

#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {
namespace {

// Holds the most recently constructed recorder; destroying an older one leaves it pointing at the
// newer.
RecordingParser* g_latestRecorder = nullptr;

class FailingInitParser : public TestStreamParser {
public:
    FailingInitParser() : TestStreamParser(LeadMode::Pair, kFailingInitType) {}
    uint32_t Initialize() override { return ERR_NO_MEMORY; }
};

class BlockingParser : public TestStreamParser {
public:
    BlockingParser() : TestStreamParser(LeadMode::Pair, kBlockingType) {}
    // Counts deletions so a test can see that a blocked parser was finally destroyed.
    ~BlockingParser() override { ParseGate::Instance().destroyed++; }
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override {
        // The wait comes before any parsing, so no frame reaches the sink until the test opens the
        // gate.
        ParseGate::Instance().Pass();
        return TestStreamParser::ParseData(data, sink);
    }
};

class ThrowingParser : public TestStreamParser {
public:
    ThrowingParser() : TestStreamParser(LeadMode::Pair, kThrowingType) {}
    // Throws on every call without reading any data.
    uint32_t ParseData(CLogicData&, IFrameCallBack*) override { throw std::bad_alloc(); }
};

// Each call returns a new instance owned by the caller; unknown types give null.
IStreamAnalzyer* CreateTestParser(uint32_t streamType) {
    switch (streamType) {
        case kTestType:
            return new TestStreamParser(LeadMode::Pair, kTestType);
        case kRecordingType:
            return new RecordingParser();
        case kFailingInitType:
            return new FailingInitParser();
        case kBlockingType:
            return new BlockingParser();
        case kThrowingType:
            return new ThrowingParser();
        default:
            return nullptr;
    }
}

}  // namespace

void InstallTestParserFactory() { CFileTypeDetector::SetExtraStreamParserFactory(&CreateTestParser); }

RecordingParser::RecordingParser() : TestStreamParser(LeadMode::Pair, kRecordingType) { g_latestRecorder = this; }

RecordingParser::~RecordingParser() {
    if (g_latestRecorder == this) g_latestRecorder = nullptr;
}

RecordingParser* RecordingParser::Latest() { return g_latestRecorder; }

uint32_t RecordingParser::SetDecryptKey(uint32_t keyType, const uint8_t* key, uint32_t length) {
    // Exactly length bytes are copied, so keys may contain zero bytes.
    keys.emplace_back(keyType, std::string(reinterpret_cast<const char*>(key), length));
    return ERR_SUCCESS;
}

// Every call is appended to params, while values keeps only the last value per key. Returns false,
// the value GetParam gives for a stored key.
bool RecordingParser::SetParam(const char* key, uint32_t value) {
    params.emplace_back(key, value);
    values[key] = value;
    return false;
}

bool RecordingParser::GetParam(const char* key, uint32_t& value) {
    const auto it = values.find(key);
    // An unknown key returns true and leaves value untouched.
    if (it == values.end()) return true;
    value = it->second;
    return false;
}

// Ignores the data: each flush emits one frame numbered 9999 whose data and body point at
// m_flushBody, which lives as long as the parser. Returns the sink's result.
uint32_t RecordingParser::FlushBuffer(CLogicData&, IFrameCallBack* sink) {
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ClearFrame(frame);
    ClearExt(ext);
    frame.nFrameType = FRAME_TYPE_VIDEO;
    frame.nStreamType = kRecordingType;
    frame.nFrameSeq = 9999;
    frame.pFrameData = frame.pFrameBody = &m_flushBody;
    frame.nFrameDataLen = frame.nFrameBodyLen = 1;
    return sink->OnFrame(&frame, &ext);
}

ParseGate& ParseGate::Instance() {
    // A function-local static, so it is built once, on first use, even across threads.
    static ParseGate gate;
    return gate;
}

// Wakes no waiter; a thread already inside Pass stays blocked until Open.
void ParseGate::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entered = false;
    m_open = false;
    destroyed = 0;
}

void ParseGate::WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also covers an entry that happened before this call and spurious wake-ups.
    m_changed.wait(lock, [this] { return m_entered; });
}

void ParseGate::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

// Entry is announced before waiting, so WaitUntilEntered returns while Pass is still held; if Open
// came first, Pass returns at once.
void ParseGate::Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
