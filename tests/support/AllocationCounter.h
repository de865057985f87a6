// Counts operator new calls made by the current thread while a scope is open, so that a test
// or benchmark can assert that a code path does not allocate; and makes nothrow allocations
// fail on request.
#pragma once

#include <cstddef>

namespace Quolex {
namespace Testing {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    // Allocations by this thread since the scope opened.
    size_t Count() const;

private:
    size_t m_start;
};

// While open, every nothrow operator new of the current thread returns null, so that a test
// can drive a parser's out-of-memory path. Throwing allocations are not affected.
class FailingNothrowAllocations {
public:
    FailingNothrowAllocations();
    ~FailingNothrowAllocations();
    FailingNothrowAllocations(const FailingNothrowAllocations&) = delete;
    FailingNothrowAllocations& operator=(const FailingNothrowAllocations&) = delete;
};

}  // namespace Testing
}  // namespace Quolex
