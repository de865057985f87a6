// The module whose directory is searched when a library is loaded at run time.
#pragma once

namespace Quolex {
namespace StreamParser {

// A module is represented by any address inside it (dladdr turns it into the module's path).
// Until SetModuleHandle is called it is an address inside this library itself.
const void* GetModuleHandle();
void SetModuleHandle(const void* module);

}  // namespace StreamParser
}  // namespace Quolex
