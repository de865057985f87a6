#include "core/DataBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {

CDataBuffer::~CDataBuffer() {
    std::free(m_data);
    std::free(m_previous);
}

uint32_t CDataBuffer::Reserve(uint32_t n) {
    if (n <= m_capacity) return ERR_SUCCESS;
    std::free(m_data);
    FreePrevious();
    m_data = nullptr;
    m_head = 0;
    m_capacity = 0;
    m_size = 0;
    void* storage = std::calloc(n, 1);
    if (storage == nullptr) return ERR_NO_MEMORY;
    m_data = static_cast<uint8_t*>(storage);
    m_capacity = n;
    return ERR_SUCCESS;
}

void CDataBuffer::FreePrevious() {
    std::free(m_previous);
    m_previous = nullptr;
    m_previousSize = 0;
}

uint32_t CDataBuffer::Grow(uint64_t needed, bool keepPrevious) {
    if (needed > UINT32_MAX) return ERR_NO_MEMORY;
    if (m_capacity == 0) {
        uint32_t result = Reserve(kFirstCapacity);
        if (result != ERR_SUCCESS || needed <= m_capacity) return result;
    }
    // Geometric steps: a buffer grown to n bytes has copied fewer than 3n bytes on the way.
    uint64_t capacity = m_capacity;
    while (capacity < needed)
        capacity = capacity <= kDoublingLimit ? capacity * 2 : capacity + std::max<uint64_t>(kLinearStep, capacity / 2);
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;  // needed fits: the logical input stays below 2 GiB
    auto* storage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (storage == nullptr) return ERR_NO_MEMORY;
    if (m_size > 0) std::memcpy(storage, m_data + m_head, m_size);
    FreePrevious();
    if (keepPrevious) {
        m_previous = m_data;
        m_previousSize = m_head + m_size;
    } else {
        std::free(m_data);
    }
    m_data = storage;
    m_head = 0;
    m_capacity = static_cast<uint32_t>(capacity);
    return ERR_SUCCESS;
}

uint32_t CDataBuffer::Append(const uint8_t* bytes, int64_t n, bool keepPrevious) {
    if (bytes == nullptr) return ERR_NULL_PARAM;
    if (n < 1) return ERR_SUCCESS;
    const uint64_t needed = uint64_t{m_size} + static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(n) > Room()) {
        // Sized for the dropped bytes too, so that every growth multiplies the capacity (the
        // dropped part stays below the live part, see DropFront).
        uint32_t result = Grow(m_head + needed, keepPrevious);
        if (result != ERR_SUCCESS) return result;
    }
    std::memmove(m_data + m_head + m_size, bytes, static_cast<size_t>(n));
    m_size = static_cast<uint32_t>(needed);
    return ERR_SUCCESS;
}

void CDataBuffer::Clear() {
    m_size = 0;
    m_head = 0;
    FreePrevious();
}

void CDataBuffer::DropFront(uint32_t n) {
    n = std::min(n, m_size);
    m_head += n;
    m_size -= n;
    if (m_size == 0) {
        m_head = 0;
    } else if (m_head >= m_size) {
        // Moving the live bytes costs no more than the bytes dropped since the last move.
        std::memmove(m_data, m_data + m_head, m_size);
        m_head = 0;
    }
}

void CDataBuffer::Swap(CDataBuffer& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_head, other.m_head);
    std::swap(m_previous, other.m_previous);
    std::swap(m_previousSize, other.m_previousSize);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_size, other.m_size);
}

}  // namespace StreamParser
}  // namespace Quolex
