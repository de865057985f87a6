/*
 * Routes formatted log lines to stderr and to an optional sink. The stderr threshold is read from
 * the environment once. The sink sits behind a mutex, with an atomic flag that logEnabled can test
 * without locking. logFilter formats each line once and hands it to both outputs. Error codes and
 * messages are stored per thread.
 */
#include "rodir/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Quolex {
namespace Rodir {
namespace {

int levelFromEnvironment() {
    const char* value = std::getenv("STREAMPARSER_LOG_LEVEL");
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    long level = std::strtol(value, &end, 10);
    // Non-numeric or negative values turn stderr output off, and values above 100 are clamped, so
    // "250" gives 100.
    if (end == value || level < 0) return 0;
    return level > 100 ? 100 : static_cast<int>(level);
}

int stderrLevel() {
    static const int level = levelFromEnvironment();
    return level;
}

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

std::atomic<bool>& sinkInstalled() {
    static std::atomic<bool> installed{false};
    return installed;
}

struct LastError {
    int code = 0;
    std::string message;
};

LastError& lastError() {
    thread_local LastError error;
    return error;
}

}  // namespace

bool logEnabled(int level) {
    return level <= stderrLevel() || sinkInstalled().load(std::memory_order_relaxed);
}

std::string qualifiedFunctionName(const char* pretty) {
    std::string text = pretty ? pretty : "";
    // Cut the parameter list: the first '(' that is not part of "operator()".
    size_t open = text.find('(');
    // In "X::operator()(int)" the first '(' belongs to "()(", so the cut moves two places on to
    // the parameter list's '(' and leaves "X::operator()".
    if (open != std::string::npos && text.compare(open, 3, "()(") == 0) open += 2;
    if (open != std::string::npos) text.erase(open);
    // Drop the return type: the name starts after the last space outside template brackets.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (c == ' ' && depth == 0) start = i + 1;
    }
    return text.substr(start);
}

int logFilter(int level, const char* /*module*/, const char* file, const char* function,
              int line, const char* /*tag*/, const char* format, ...) {
    if (!logEnabled(level)) return 0;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with a null buffer measures the length. It uses a copy because a va_list can be
    // consumed only once.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty or failed format yields a one-byte empty string.
    std::vector<char> buffer(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);

    if (level <= stderrLevel()) std::fprintf(stderr, "StreamParser[%d] %s\n", level, buffer.data());
    if (sinkInstalled().load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(sinkMutex());
        // The sink is checked again under the lock, because it may have been removed after the
        // flag was loaded.
        if (sinkSlot()) {
            LogRecord record{level, file ? file : "", qualifiedFunctionName(function), line,
                             buffer.data()};
            sinkSlot()(record);
        }
    }
    return 0;
}

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(sink);
    sinkInstalled().store(static_cast<bool>(sinkSlot()), std::memory_order_release);
}

int CThread::getCurrentThreadID() { return static_cast<int>(::syscall(SYS_gettid)); }

void setLastError(int code) { lastError().code = code; }

void setErrorMessage(int code, const char* message) {
    lastError().code = code;
    lastError().message = message ? message : "";
}

int getLastError() { return lastError().code; }

std::string getErrorMessage() { return lastError().message; }

}  // namespace Rodir
}  // namespace Quolex
