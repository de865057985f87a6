// Last-error reporting of the parser objects behind the handles.
#pragma once

#include <atomic>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

// What the handle table needs of every object it owns: deletion through the base, and the
// object's last error code (SP_GetLastError).
class IGetError {
public:
    virtual ~IGetError() = default;
    virtual uint32_t GetErrorCode() = 0;
};

// The last error of one object (not per thread). Atomic so that SP_GetLastError may read it
// from another thread while a call on the object records a new code.
class CError {
public:
    void SetError(uint32_t code) { m_code.store(code, std::memory_order_relaxed); }
    uint32_t GetError() const { return m_code.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_code{0};
};

}  // namespace StreamParser
}  // namespace Quolex
