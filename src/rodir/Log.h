// Logging, thread ids and last-error storage of the infrastructure layer.
//
// Every log line is one logFilter call: level, module ("Unknown"), source path, qualified
// function name, line, tag ("Unknown"), a format beginning "[%s:%d] tid:%d, " and then the
// path, the line, the thread id and the message's own values. SP_LOG builds that call.
//
// Levels: 2 error, 3 warning, 4 information, 6 field dump. Nothing is printed unless the
// environment variable STREAMPARSER_LOG_LEVEL is set to a level; lines of that level and
// every more severe one (a smaller number) then go to stderr. Tests install a sink that
// receives every line regardless of the variable.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace Quolex {
namespace Rodir {

struct LogRecord {
    int level;
    std::string file;      // source path relative to the project root
    std::string function;  // qualified name, e.g. "Quolex::StreamParser::CH264ESParser::ParseSPS"
    int line;
    std::string message;   // the formatted line, prefix included
};

using LogSink = std::function<void(const LogRecord&)>;

// True when a line of this level would reach stderr or a sink; lets call sites skip
// formatting entirely on hot paths.
bool logEnabled(int level);

int logFilter(int level, const char* module, const char* file, const char* function, int line,
              const char* tag, const char* format, ...) __attribute__((format(printf, 7, 8)));

// Installs a sink (empty function to remove it). Not thread-safe against concurrent logging;
// tests set it before parsing.
void setLogSink(LogSink sink);

// Turns a compiler signature ("int Quolex::X::C::F(int)") into "Quolex::X::C::F".
std::string qualifiedFunctionName(const char* prettyFunction);

class CThread {
public:
    static int getCurrentThreadID();
};

// Last error of the component interface's caller, kept per thread.
void setLastError(int code);
void setErrorMessage(int code, const char* message);
int getLastError();
std::string getErrorMessage();

}  // namespace Rodir
}  // namespace Quolex

#define SP_LOG(level, msg, ...)                                                                 \
    do {                                                                                        \
        if (::Quolex::Rodir::logEnabled(level))                                                 \
            ::Quolex::Rodir::logFilter((level), "Unknown", __FILE__, __PRETTY_FUNCTION__,       \
                                       __LINE__, "Unknown", "[%s:%d] tid:%d, " msg, __FILE__,   \
                                       __LINE__,                                                \
                                       ::Quolex::Rodir::CThread::getCurrentThreadID(),          \
                                       ##__VA_ARGS__);                                          \
    } while (0)

#define SP_LOG_ERROR(msg, ...) SP_LOG(2, msg, ##__VA_ARGS__)
#define SP_LOG_WARN(msg, ...) SP_LOG(3, msg, ##__VA_ARGS__)
#define SP_LOG_INFO(msg, ...) SP_LOG(4, msg, ##__VA_ARGS__)
#define SP_LOG_DUMP(msg, ...) SP_LOG(6, msg, ##__VA_ARGS__)
