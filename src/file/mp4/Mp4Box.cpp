/*
 * Reads box headers and walks a parent's children, handing each child out as a reader limited to
 * its body. NextChild builds on ReadBoxHeader, and FindChild repeats NextChild until the type
 * matches. TableEntries bounds a table's count by the bytes its box really holds, before any
 * caller sizes a vector.
 */
#include "file/mp4/Mp4Box.h"

namespace Quolex {
namespace StreamParser {
namespace MP4 {

bool ReadBoxHeader(ByteReader& reader, BoxHeader& header) {
    uint32_t size32 = 0;
    if (!reader.ReadU32BE(size32) || !reader.ReadU32BE(header.type)) return false;
    header.headerSize = kBoxHeaderSize;
    header.size = size32;
    header.toEnd = size32 == kSizeToEnd;
    if (size32 == kSizeLarge) {
        if (!reader.ReadU64BE(header.size)) return false;
        header.headerSize = kLargeBoxHeaderSize;
    } else if (size32 == kSizeToEnd) {
        // Size field 0: the box is taken to hold everything left in the reader, so its content is
        // exactly the remaining bytes.
        header.size = uint64_t{header.headerSize} + reader.remaining();
    }
    // A declared size smaller than the header would give a negative content length, so it ends the
    // walk. For example, 4 with an 8-byte header is refused.
    return header.size >= header.headerSize;
}

bool NextChild(ByteReader& parent, BoxHeader& header, ByteReader& body, bool& clamped) {
    clamped = false;
    if (parent.remaining() < kBoxHeaderSize) return false;
    if (!ReadBoxHeader(parent, header)) return false;
    uint64_t content = header.size - header.headerSize;
    if (content > parent.remaining()) {
        content = parent.remaining();
        clamped = true;
    }
    return parent.SubReader(static_cast<size_t>(content), body);
}

bool FindChild(ByteReader& parent, uint32_t type, ByteReader& body, bool& clamped) {
    BoxHeader header;
    while (NextChild(parent, header, body, clamped))
        if (header.type == type) return true;
    return false;
}

bool FindChild(ByteReader& parent, uint32_t type, ByteReader& body) {
    bool clamped = false;
    return FindChild(parent, type, body, clamped);
}

uint32_t TableEntries(uint32_t count, const ByteReader& reader, uint32_t entrySize, bool clamped, bool& fits) {
    // For example, a count of 1000 four-byte entries with 400 bytes left gives room 100. The
    // result is then 100 when the box was clamped, and 0 otherwise.
    const size_t room = reader.remaining() / entrySize;
    fits = count <= room;
    if (fits) return count;
    return clamped ? static_cast<uint32_t>(room) : 0;
}

}  // namespace MP4
}  // namespace StreamParser
}  // namespace Quolex
