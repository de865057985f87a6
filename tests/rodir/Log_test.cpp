/*
 * Checks the logging macros, the per-thread error state and the CRC-16 helper. A CapturedLog
 * collects the records, so tests can inspect level, file, qualified function name and a message
 * whose prefix joins path, line and thread id. An error code and message set on one thread are not
 * seen by another thread. The concurrency test swaps in a counting lambda as the sink and sets the
 * sink back to nullptr before it asserts.
 */
#include "rodir/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "rodir/Crc16.h"
#include "support/CapturedLog.h"

namespace Quolex {
namespace Rodir {
namespace {

using Testing::CapturedLog;

namespace Sample {
struct CWidget {
    static int Emit(int value) {
        SP_LOG_WARN("value %d out of range", value);
        return value;
    }
};
}  // namespace Sample

TEST(Log, LineCarriesPathLineThreadAndQualifiedFunction) {
    CapturedLog log;
    Sample::CWidget::Emit(42);
    ASSERT_EQ(log.records.size(), 1u);
    const LogRecord& r = log.records[0];
    // SP_LOG_WARN produces records at level 3.
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.file, "tests/rodir/Log_test.cpp");
    // The anonymous namespace shows up as {anonymous} in the qualified name.
    EXPECT_EQ(r.function, "Quolex::Rodir::{anonymous}::Sample::CWidget::Emit");
    const std::string expected = "[tests/rodir/Log_test.cpp:" + std::to_string(r.line) +
                                 "] tid:" + std::to_string(CThread::getCurrentThreadID()) +
                                 ", value 42 out of range";
    EXPECT_EQ(r.message, expected);
}

// The virtual keyword, the return type (even one holding a comma) and the parameter list are cut
// off, while an operator's own parentheses stay in the name.
TEST(Log, QualifiedNameDropsReturnTypeAndParameters) {
    EXPECT_EQ(qualifiedFunctionName("virtual bool Quolex::StreamParser::CMoovBox::Init(int, char*)"),
              "Quolex::StreamParser::CMoovBox::Init");
    EXPECT_EQ(qualifiedFunctionName("std::map<int, int> A::B::F()"), "A::B::F");
    EXPECT_EQ(qualifiedFunctionName("void A::C::operator()(int)"), "A::C::operator()");
}

TEST(Log, ThreadIdsDiffer) {
    int other = 0;
    std::thread([&] { other = CThread::getCurrentThreadID(); }).join();
    EXPECT_NE(other, CThread::getCurrentThreadID());
}

TEST(LastError, StoredPerThread) {
    setErrorMessage(7, "bad index");
    EXPECT_EQ(getLastError(), 7);
    EXPECT_EQ(getErrorMessage(), "bad index");
    // A fresh thread starts with error 0, which shows the code is stored per thread.
    std::thread([] { EXPECT_EQ(getLastError(), 0); }).join();
    // Resets this thread's error so later tests start from 0.
    setLastError(0);
}

TEST(Crc16, ArcCheckValues) {
    const char* check = "123456789";
    // 0xBB3D is the standard CRC-16/ARC check value for the nine ASCII digits.
    EXPECT_EQ(Utils::crc16(0, reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    // Empty input returns the seed unchanged.
    EXPECT_EQ(Utils::crc16(0x1234, nullptr, 0), 0x1234);
    // Feeding in two pieces continues from the first piece's value.
    uint16_t part = Utils::crc16(0, reinterpret_cast<const uint8_t*>(check), 4);
    EXPECT_EQ(Utils::crc16(part, reinterpret_cast<const uint8_t*>(check) + 4, 5), 0xBB3D);
}

}  // namespace
}  // namespace Rodir
}  // namespace Quolex

namespace Quolex {
namespace Rodir {
namespace {

TEST(LogConcurrency, LinesFromManyThreadsAllReachTheSink) {
    std::atomic<int> lines{0};
    // Every worker thread calls the sink, so the counter must be atomic.
    setLogSink([&lines](const LogRecord& record) {
        if (record.message.find("worker line") != std::string::npos) ++lines;
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Each worker checks that logging leaves its own thread's error code untouched.
                setLastError(t);
                SP_LOG_INFO("worker line %d", i);
                EXPECT_EQ(getLastError(), t);
            }
        });
    for (auto& worker : workers) worker.join();
    // The sink is removed before the assertion, so later tests never call a lambda that refers to
    // this stack variable.
    setLogSink(nullptr);
    // 4 workers × 200 lines = 800.
    EXPECT_EQ(lines.load(), 800);
}

}  // namespace
}  // namespace Rodir
}  // namespace Quolex
