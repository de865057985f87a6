#include "core/ModuleHandle.h"

#include <atomic>

namespace Quolex {
namespace StreamParser {
namespace {

// Its own address is the library's default module handle.
std::atomic<const void*> g_moduleHandle{&g_moduleHandle};

}  // namespace

const void* GetModuleHandle() { return g_moduleHandle.load(std::memory_order_acquire); }

void SetModuleHandle(const void* module) { g_moduleHandle.store(module, std::memory_order_release); }

}  // namespace StreamParser
}  // namespace Quolex
