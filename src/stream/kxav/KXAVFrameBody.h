// What every reader of a KXAV frame does to its body after the parse: the decryption mark
// that a frame decrypted in place gets in its own header, and the inner header at the start
// of some data-frame bodies that is skipped before the body is handed out. Used by the
// stream parser, the stream front, the file base and the KXAV file parser alike.
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"

namespace Quolex {
namespace StreamParser {
namespace KXAV {

// The inner header of a data body: its length and the values it carries.
struct BodyPrefix {
    uint32_t length = 0;  // bytes to skip, the header counted in
    uint8_t values21[3] = {};
    uint16_t values22[2] = {};
    uint8_t byte22A = 0;
    uint8_t byte22B = 0;
};

// Once a frame was decrypted in place, its header must stop announcing encryption: kind 1
// marks its encryption item with 255 in the byte after the item's tag, kind 8 with 0 two
// bytes after it. The byte is written into the frame data itself and only when it lies
// inside the frame, so that a position taken from a damaged header cannot reach the
// neighbouring data. Clears the record's encryption type and length. Does nothing for a
// frame that was not decrypted.
void MarkDecrypted(FrameInfo& frame);

// Reads the inner header of a body of data sub-type 21 (a length byte counting itself and
// three values) or 22 (u16 length, two u16 values, a byte A, two bytes, a byte B). False for
// other sub-types and for a body too short to hold the whole inner header.
bool ReadBodyPrefix(uint32_t subType, const uint8_t* body, uint32_t length, BodyPrefix& prefix);

// Moves the body past an inner header of `skip` bytes when the body holds that many.
void SkipBodyPrefix(FrameInfo& frame, uint32_t skip);

// Whether a data frame of this sub-type carries a picture header (TEXT, JPEG, BMP) in front
// of its picture.
bool IsPictureSubType(uint32_t subType);

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex
