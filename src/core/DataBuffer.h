// Growable byte buffer under CLogicData: 16 KiB first, doubling up to 256000 bytes of
// capacity, then by half the capacity (at least 64 KiB) at a time, so that appending n bytes
// costs O(n) in total however large the buffer becomes. Bytes may be dropped from the front
// without moving the rest (DropFront); the space they leave is reused when the live bytes
// are moved down, which happens only when at least as many bytes were dropped as remain.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

class CDataBuffer {
public:
    static constexpr uint32_t kFirstCapacity = 16384;
    static constexpr uint32_t kDoublingLimit = 256000;
    static constexpr uint32_t kLinearStep = 0x10000;

    CDataBuffer() = default;
    ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;

    // When n exceeds the capacity: frees everything and allocates n zeroed bytes (size 0).
    // 0, or 13 when the allocation fails.
    uint32_t Reserve(uint32_t n);

    // Appends n bytes. 6 on a null source, 13 when growing fails; n < 1 appends nothing.
    // With keepPrevious the storage replaced by a growth stays allocated until the next
    // growth or Clear, so pointers handed out into it stay valid that long.
    uint32_t Append(const uint8_t* bytes, int64_t n, bool keepPrevious);

    // Size 0; frees the storage kept from the last growth.
    void Clear();

    // Forgets the first n live bytes (n is clipped to the size) without moving the others:
    // Data() then points n bytes further. When at least as many bytes were dropped as remain,
    // the live bytes are moved to the front of the storage, so pointers into the buffer are
    // valid only until the next DropFront, Append or Clear.
    void DropFront(uint32_t n);

    // Bytes that can be appended without a new storage.
    uint32_t Room() const { return m_capacity - m_head - m_size; }

    // Frees the storage kept from the last growth (pointers into it die).
    void ReleasePrevious() { FreePrevious(); }

    // Exchanges the contents of two buffers (no copy).
    void Swap(CDataBuffer& other);

    uint8_t* Data() const { return m_data + m_head; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    const uint8_t* PreviousData() const { return m_previous; }

private:
    uint32_t Grow(uint64_t needed, bool keepPrevious);
    void FreePrevious();

    uint8_t* m_data = nullptr;
    uint32_t m_head = 0;  // dropped bytes in front of the live ones
    uint8_t* m_previous = nullptr;
    uint32_t m_previousSize = 0;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
