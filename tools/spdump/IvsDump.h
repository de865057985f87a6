// --ivs: the body of a data frame decoded with SP_ParseIVS, its records turned into objects
// (record kind, id, object type, rectangle or points, attributes) and written under the frame
// line (table) or as the frame's "ivs" array (JSON).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StreamParser.h"

namespace SpDump {

struct IvsAttribute {
    std::string name;
    std::string value;
    bool number;  // JSON writes a number without quotes
};

struct IvsObject {
    const char* record = "";     // record kind: track, track_ex, scene, a1, a1_long, common, traffic
    int64_t id = -1;             // -1: the record has no id
    int64_t objectType = -1;     // -1: the record has no object type
    const char* typeName = "";   // name of the object type, when it has one
    bool hasRect = false;
    SP_IVS_RECT rect{};
    std::vector<std::vector<uint32_t>> points;  // values per point as the record holds them
    std::vector<IvsAttribute> attributes;
};

struct IvsDecoded {
    uint32_t result = SP_SUCCESS;  // SP_ParseIVS's result
    std::vector<IvsObject> objects;
};

// The parse types SP_ParseIVS knows (0, 1, 2, 3, 21); false for anything else.
bool IvsParseTypeFromText(const std::string& text, uint32_t& type);
// A null or empty body is decoded too: SP_ParseIVS's own code for it is printed.
IvsDecoded DecodeIvs(const uint8_t* body, uint32_t length, uint32_t parseType);
// Indented lines, one per object (or one with the result code), each ending in a newline.
std::string IvsTableText(const IvsDecoded& decoded);
// ,"ivs_result":N,"ivs":[...] to be appended inside the frame's JSON object.
std::string IvsJsonText(const IvsDecoded& decoded);

}  // namespace SpDump
