/*
 * Replaces the global operator new and delete so that each thread's allocations are counted in
 * thread-local counters while any AllocationScope is open. Nothrow allocations return null while a
 * FailingNothrowAllocations is open. Scopes nest by counting, and Count subtracts the total seen
 * when the scope opened.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t g_allocations = 0;
thread_local int g_openScopes = 0;
thread_local int g_failNothrow = 0;

void* CountedAllocate(size_t size) {
    if (g_openScopes > 0) ++g_allocations;
    // A zero-size request asks malloc for one byte, so a size-0 new gets real storage rather than
    // a null that would be thrown as bad_alloc.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return CountedAllocate(size); }
void* operator new[](size_t size) { return CountedAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (g_openScopes > 0) ++g_allocations;
    if (g_failNothrow > 0) return nullptr;
    return std::malloc(size ? size : 1);
}
// The array nothrow form forwards to the single form, so it is counted and failed the same way.
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace Quolex {
namespace Testing {

AllocationScope::AllocationScope() : m_start(g_allocations) { ++g_openScopes; }
AllocationScope::~AllocationScope() { --g_openScopes; }
size_t AllocationScope::Count() const { return g_allocations - m_start; }

FailingNothrowAllocations::FailingNothrowAllocations() { ++g_failNothrow; }
FailingNothrowAllocations::~FailingNothrowAllocations() { --g_failNothrow; }

}  // namespace Testing
}  // namespace Quolex
