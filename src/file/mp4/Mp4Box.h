// ISO base media file format boxes (ISO/IEC 14496-12 4.2): the box header and the walk over a
// parent's children. Every box of an MP4, MOV or 3GP file is read through these, each one
// through a reader limited to its own bytes, so a damaged size never reaches a neighbour.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {
namespace MP4 {

constexpr uint32_t Fourcc(const char (&code)[5]) {
    return (uint32_t{static_cast<uint8_t>(code[0])} << 24) | (uint32_t{static_cast<uint8_t>(code[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(code[2])} << 8) | uint32_t{static_cast<uint8_t>(code[3])};
}

constexpr uint32_t kBoxHeaderSize = 8;        // 32-bit size + type
constexpr uint32_t kLargeBoxHeaderSize = 16;  // size 1: a 64-bit size follows the type
constexpr uint32_t kFullBoxHeaderSize = 12;   // box header + version and flags
constexpr uint32_t kSizeLarge = 1;            // size field 1: the 64-bit size follows
constexpr uint32_t kSizeToEnd = 0;            // size field 0: the box runs to the end of its parent

struct BoxHeader {
    uint32_t type = 0;
    uint64_t size = 0;        // the whole box, header included, as declared
    uint32_t headerSize = 0;  // 8, or 16 with a 64-bit size
    bool toEnd = false;       // size field 0: `size` is what the reader held
};

// Reads the header at the reader's position (which moves past it). False when the header is cut
// short or declares less than itself.
bool ReadBoxHeader(ByteReader& reader, BoxHeader& header);

// The next child of a parent: `body` is a reader over the child's bytes after its header,
// `clamped` tells that its declared size ran past the parent and was cut to what the parent
// holds. The parent moves past the child. False at the end of the parent or at a child whose
// header is damaged (the walk cannot go on from there).
bool NextChild(ByteReader& parent, BoxHeader& header, ByteReader& body, bool& clamped);

// The first child of `type` among the children from the parent's position on; the parent
// moves past it. False when there is none.
bool FindChild(ByteReader& parent, uint32_t type, ByteReader& body, bool& clamped);
bool FindChild(ByteReader& parent, uint32_t type, ByteReader& body);

// The number of table entries a box can be trusted with: `count` when count entries of
// `entrySize` bytes fit in what the reader has left; when they do not, what fits if the box
// itself was cut short by its parent (`clamped`: the table is kept up to the cut), else 0 with
// `fits` false (a table that does not fit is taken as empty). Nothing is allocated before this.
uint32_t TableEntries(uint32_t count, const ByteReader& reader, uint32_t entrySize, bool clamped, bool& fits);

// The text of the sample-table messages ends in a full-width exclamation mark (GBK A3 A1).
#define SP_MP4_BANG "\xA3\xA1"

}  // namespace MP4
}  // namespace StreamParser
}  // namespace Quolex
