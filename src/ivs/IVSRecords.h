// What the IVS parsers share: the result block they allocate (zeroed, freed on every path,
// null when memory runs out so that the parser can answer 13) and the result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "StreamParser.h"

namespace Quolex {
namespace StreamParser {

constexpr uint32_t kIvsOk = SP_SUCCESS;
constexpr uint32_t kIvsNullInput = SP_ERROR_NULL_PARAM;
constexpr uint32_t kIvsBadData = SP_ERROR_BAD_FORMAT;
constexpr uint32_t kIvsNoMemory = SP_ERROR_NO_MEMORY;
constexpr uint32_t kIvsVersion = SP_ERROR_IVS_VERSION;
constexpr uint32_t kIvsObjectCount = SP_ERROR_IVS_OBJECT_COUNT;
constexpr uint32_t kIvsLength = SP_IVS_ERROR_LENGTH;

// count zeroed records of type T; null when the allocation fails.
template <typename T>
std::unique_ptr<T[]> AllocateRecords(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Hands records to the caller; the byte length always fits in 32 bits because every count
// is capped well below that by the payload length.
template <typename T>
void Deliver(SP_IVS_CALLBACK cb, void* user, uint32_t type, T* records, size_t count) {
    cb(type, records, static_cast<uint32_t>(count * sizeof(T)), user);
}

inline void DeliverNone(SP_IVS_CALLBACK cb, void* user, uint32_t type) { cb(type, nullptr, 0, user); }

}  // namespace StreamParser
}  // namespace Quolex
