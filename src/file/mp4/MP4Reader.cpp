/*
 * Reads at the reader's own 64-bit position: every read seeks there first, and the big-endian
 * helpers fail when fewer bytes than they need arrive.
 */
#include "file/mp4/MP4Reader.h"

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {

uint64_t CMP4Reader::Read(void* buffer, uint64_t length) {
    // Positions past INT64_MAX cannot be passed to Seek. Like a failed seek, they read nothing and
    // leave the position unchanged.
    if (m_file == nullptr || m_position > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (!m_file->Seek(static_cast<int64_t>(m_position), kSeekBegin)) return 0;
    const uint64_t got = m_file->Read(buffer, length);
    m_position += got;
    return got;
}

bool CMP4Reader::ReadU32BE(uint32_t& out) {
    uint8_t bytes[4];
    ByteReader reader(bytes, Read(bytes, sizeof(bytes)));
    return reader.ReadU32BE(out);
}

bool CMP4Reader::ReadU64BE(uint64_t& out) {
    uint8_t bytes[8];
    ByteReader reader(bytes, Read(bytes, sizeof(bytes)));
    return reader.ReadU64BE(out);
}

}  // namespace StreamParser
}  // namespace Quolex
