#include "core/FrameArena.h"

#include <cstring>
#include <new>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint64_t kFirstCapacity = 65536;
// Below this the storage doubles; above it grows in steps of this size.
constexpr uint64_t kDoublingLimit = 64u << 20;

}  // namespace

uint32_t CFrameArena::Grow(uint64_t needed) {
    // Storage full of frames delivered in this call is too small for a call: grow it even
    // when the frame being collected alone would fit, so that steady calls stop allocating.
    uint64_t capacity = m_capacity;
    if (capacity < kFirstCapacity) capacity = kFirstCapacity;
    else capacity = capacity < kDoublingLimit ? capacity * 2 : capacity + kDoublingLimit;
    while (capacity < needed) capacity = capacity < kDoublingLimit ? capacity * 2 : capacity + kDoublingLimit;
    if (capacity > UINT32_MAX) return ERR_NO_MEMORY;
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[capacity]);
    if (!storage) return ERR_NO_MEMORY;
    if (m_size != 0) std::memcpy(storage.get(), m_storage.get() + m_start, m_size);
    // Frames delivered before the frame being collected still lie in the old storage.
    if (m_start != 0) m_retired.push_back(std::move(m_storage));
    m_storage = std::move(storage);
    m_capacity = static_cast<uint32_t>(capacity);
    m_start = 0;
    return ERR_SUCCESS;
}

uint32_t CFrameArena::Reserve(uint32_t n) {
    if (uint64_t{m_start} + n <= m_capacity) return ERR_SUCCESS;
    return Grow(uint64_t{m_size} > n ? m_size : n);
}

uint32_t CFrameArena::Append(const uint8_t* bytes, uint32_t n) {
    if (n == 0) return ERR_SUCCESS;
    if (bytes == nullptr) return ERR_NULL_PARAM;
    const uint64_t end = uint64_t{m_start} + m_size + n;
    if (end > m_capacity) {
        const uint32_t result = Grow(uint64_t{m_size} + n);
        if (result != ERR_SUCCESS) return result;
    }
    std::memcpy(m_storage.get() + m_start + m_size, bytes, n);
    m_size += n;
    return ERR_SUCCESS;
}

void CFrameArena::Publish() {
    m_start += m_size;
    m_size = 0;
}

const uint8_t* CFrameArena::Store(const uint8_t* bytes, uint32_t n) {
    if (n == 0 || m_size != 0 || Append(bytes, n) != ERR_SUCCESS) return nullptr;
    const uint8_t* at = Data();
    Publish();
    return at;
}

void CFrameArena::Reset() {
    m_retired.clear();
    if (m_start != 0 && m_size != 0) std::memmove(m_storage.get(), m_storage.get() + m_start, m_size);
    m_start = 0;
}

}  // namespace StreamParser
}  // namespace Quolex
