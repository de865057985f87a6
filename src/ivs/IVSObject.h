// The objects of a common-object group. Each object parser is handed the group's reader just
// after the object's type byte, the pass-over byte and its length L (u16, counted from the
// type byte, so L - 4 bytes follow); it checks L against the object's own minimum, takes a
// sub-reader over the L - 4 bytes and fills the 2048-byte record. Result 0 or 9.
#pragma once

#include <cstdint>

#include "StreamParserIVS.h"
#include "rodir/ByteReader.h"

namespace Quolex {
namespace StreamParser {

uint32_t ParseVehicleObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record);
uint32_t ParseFaceObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record);
uint32_t ParseSignalFlow(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record);
uint32_t ParseCommonObject(ByteReader& group, uint16_t objLen, SP_IVS_COMMON_OBJ& record);

}  // namespace StreamParser
}  // namespace Quolex
