// The video-analytics (IVS) record parsers, one per parse type of SP_ParseIVS. Each takes one
// payload, reads it through a length-limited ByteReader (a sub-reader per segment, group,
// object, attribute and block), hands the records to the callback and frees them before it
// returns. No state is kept between calls.
//
// Result codes: 0; 6 null input; 9 malformed object or attribute data; 13 out of memory;
// 15 wrong version; 16 too many objects; 18 length or segment error (SP_IVS_ERROR_LENGTH).
#pragma once

#include <cstdint>

#include "StreamParser.h"

namespace Quolex {
namespace StreamParser {

uint32_t ParseIVSTrack(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user);
uint32_t ParseIVSTrackEx(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user);
uint32_t ParseIVSTrackEx2(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user);
uint32_t ParseIVSTrackEx3(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user);
uint32_t ParseIVSTrackEx15(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user);

}  // namespace StreamParser
}  // namespace Quolex
