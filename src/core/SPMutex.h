// The lock used by the handle table and the stream front's key store, and its scoped holder.
#pragma once

#include <mutex>

namespace Quolex {
namespace StreamParser {

// One non-recursive lock. Lock and Unlock must come from the same thread, in pairs.
class CSPMutex {
public:
    CSPMutex() = default;
    CSPMutex(const CSPMutex&) = delete;
    CSPMutex& operator=(const CSPMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a CSPMutex for its own lifetime; a null mutex is not locked.
class CSPAutoMutexLock {
public:
    explicit CSPAutoMutexLock(CSPMutex* mutex) : m_mutex(mutex) {
        if (m_mutex != nullptr) m_mutex->Lock();
    }
    ~CSPAutoMutexLock() {
        if (m_mutex != nullptr) m_mutex->Unlock();
    }
    CSPAutoMutexLock(const CSPAutoMutexLock&) = delete;
    CSPAutoMutexLock& operator=(const CSPAutoMutexLock&) = delete;

private:
    CSPMutex* m_mutex;
};

}  // namespace StreamParser
}  // namespace Quolex
