// A positioned reader over the caller's file for the top-level walk of an MP4 file: it keeps
// its own 64-bit position, so box sizes past 4 GiB are stepped over like any other.
#pragma once

#include <cstdint>

#include "file/io/FileManipulate.h"

namespace Quolex {
namespace StreamParser {

class CMP4Reader {
public:
    explicit CMP4Reader(IFileManipulate* file) : m_file(file) {}

    // Reads up to `length` bytes at the position, which advances by the count read.
    uint64_t Read(void* buffer, uint64_t length);
    void SeekTo(uint64_t position) { m_position = position; }
    void Skip(int64_t delta) { m_position = static_cast<uint64_t>(static_cast<int64_t>(m_position) + delta); }
    uint64_t Position() const { return m_position; }
    [[nodiscard]] bool ReadU32BE(uint32_t& out);
    [[nodiscard]] bool ReadU64BE(uint64_t& out);

private:
    IFileManipulate* m_file;
    uint64_t m_position = 0;
};

}  // namespace StreamParser
}  // namespace Quolex
