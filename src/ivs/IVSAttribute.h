// Attribute items of a common object: a sequence of (type u8, total length u8, body), each
// length a non-zero multiple of 4. Types 0x80..0x90 that have a parser set bit (type - 0x80)
// of the area's mask and fill their part of the area; other types are stepped over.
#pragma once

#include <cstdint>

#include "StreamParserIVS.h"
#include "rodir/ByteReader.h"

namespace Quolex {
namespace StreamParser {

// All items in items (a reader over exactly the object's attribute bytes). 0, or 9 for an
// item whose length is 0, not a multiple of 4 or past the end, or whose body its parser
// rejects.
uint32_t ParseAttribute(ByteReader items, SP_IVS_ATTRIBUTES& area);

// The same walk for a signal-flow object: only item 0x8D is parsed (mask bit 13).
uint32_t ParseSignalFlowAttribute8D(ByteReader items, SP_IVS_SIGNAL_FLOW_ATTRIBUTES& area);

}  // namespace StreamParser
}  // namespace Quolex
