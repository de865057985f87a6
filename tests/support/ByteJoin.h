// Test inputs put together from pieces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Quolex {
namespace Testing {

// The pieces one after another.
inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace Testing
}  // namespace Quolex
