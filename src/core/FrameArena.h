// Buffer that collects one frame at a time and keeps every frame delivered from it in place
// until the next Reset: a demuxer appends payload bytes once, and the delivered frame's body
// is where those bytes already lie. Frames of one parse call sit one after another; growing
// moves only the frame still being collected, and the storage the delivered frames lie in
// stays allocated until Reset.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Quolex {
namespace StreamParser {

class CFrameArena {
public:
    CFrameArena() = default;
    CFrameArena(const CFrameArena&) = delete;
    CFrameArena& operator=(const CFrameArena&) = delete;

    // Makes room for n bytes in all, allocating only when there is less. 0, or 13.
    uint32_t Reserve(uint32_t n);
    // Appends n bytes to the frame being collected. 0; 6 for a null source with n > 0; 13
    // when the storage cannot grow (the frame collected so far is kept).
    uint32_t Append(const uint8_t* bytes, uint32_t n);
    // The frame being collected (null before the first allocation).
    uint8_t* Data() const { return m_storage ? m_storage.get() + m_start : nullptr; }
    uint32_t Size() const { return m_size; }
    // Drops the frame being collected; its space is used again.
    void Clear() { m_size = 0; }
    // Delivers the frame being collected: it stays where Data() said until Reset, and the
    // next frame starts empty after it.
    void Publish();
    // Stores n bytes (n > 0) as one delivered frame, when no frame is being collected:
    // returns where they lie until Reset, or null (out of memory, null source, n == 0, or a
    // frame being collected).
    const uint8_t* Store(const uint8_t* bytes, uint32_t n);
    // Delivered frames may be overwritten from now on; the frame being collected moves to
    // the start of the storage.
    void Reset();

private:
    uint32_t Grow(uint64_t needed);

    std::unique_ptr<uint8_t[]> m_storage;
    uint32_t m_capacity = 0;
    uint32_t m_start = 0;  // where the frame being collected begins
    uint32_t m_size = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_retired;  // outgrown storage holding delivered frames
};

}  // namespace StreamParser
}  // namespace Quolex
