// SP_ParseIVS: checks its arguments and hands the payload to the parser of its parse type.
// No handle and no state; the parser frees its records before this returns.
#include "StreamParser.h"
#include "ivs/IVSParser.h"
#include "rodir/Log.h"

using namespace Quolex::StreamParser;

namespace {

using IvsParser = uint32_t (*)(const uint8_t*, uint32_t, SP_IVS_CALLBACK, void*);

struct IvsParseEntry {
    uint32_t parseType;
    IvsParser parser;
};

constexpr IvsParseEntry kIvsParsers[] = {
    {SP_IVS_PARSE_TRACK, ParseIVSTrack},
    {SP_IVS_PARSE_TRACK_EX, ParseIVSTrackEx},
    {SP_IVS_PARSE_TRACK_EX2, ParseIVSTrackEx2},
    {SP_IVS_PARSE_TRACK_EX3, ParseIVSTrackEx3},
    {SP_IVS_PARSE_TRACK_EX15, ParseIVSTrackEx15},
};

}  // namespace

extern "C" SP_API uint32_t SP_ParseIVS(const unsigned char* data, uint32_t len, uint32_t parseType,
                                       SP_IVS_CALLBACK cb, void* user) {
    if (data == nullptr || len == 0) {
        SP_LOG_ERROR("[SP_ParseIVS] input param buffer %p,len %d is invailed! \n", static_cast<const void*>(data),
                     len);
        return SP_ERROR_NULL_PARAM;
    }
    if (cb == nullptr) {
        SP_LOG_ERROR("[SP_ParseIVS] callback is null! \n");
        return SP_ERROR_NULL_PARAM;
    }
    for (const IvsParseEntry& entry : kIvsParsers) {
        if (entry.parseType != parseType) continue;
        try {
            return entry.parser(data, len, cb, user);
        } catch (...) {
            return SP_ERROR_NO_MEMORY;
        }
    }
    SP_LOG_ERROR("[SP_ParseIVS] ivs parsetype %d is invailed \n", parseType);
    return SP_ERROR_IVS_PARSE_TYPE;
}
