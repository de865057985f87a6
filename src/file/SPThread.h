// A thread that runs the owner's Run once.
#pragma once

#include <cstdint>
#include <thread>

namespace Quolex {
namespace StreamParser {

class CSPThread {
public:
    CSPThread() = default;
    // Joins; a subclass must join in its own destructor already, before its members go.
    virtual ~CSPThread() { Join(); }
    CSPThread(const CSPThread&) = delete;
    CSPThread& operator=(const CSPThread&) = delete;

    virtual void Run() = 0;

    // False when the thread cannot be created (both flags stay clear).
    bool Start();
    // Waits for the thread without a time limit; nothing when it was never started. Must not
    // be called from the thread itself.
    void Join();
    bool IsRunning() const { return m_started && m_running; }
    bool WasStarted() const { return m_started; }

private:
    bool m_started = false;
    bool m_running = false;
    std::thread m_thread;
};

}  // namespace StreamParser
}  // namespace Quolex
