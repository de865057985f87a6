// Counts operator new calls made by the current thread while a scope is open, so that a test
// or benchmark can assert that a code path does not allocate.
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

}  // namespace Testing
}  // namespace Quolex
