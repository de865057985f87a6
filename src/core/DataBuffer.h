// Growable byte buffer under CLogicData: 16 KiB first, doubling up to 256000 bytes of
// capacity, then 64 KiB steps.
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

    // Exchanges the contents of two buffers (no copy).
    void Swap(CDataBuffer& other);

    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    const uint8_t* PreviousData() const { return m_previous; }

private:
    uint32_t Grow(uint64_t needed, bool keepPrevious);
    void FreePrevious();

    uint8_t* m_data = nullptr;
    uint8_t* m_previous = nullptr;
    uint32_t m_previousSize = 0;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
