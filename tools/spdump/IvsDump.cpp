// Decodes data-frame bodies with SP_ParseIVS and turns the records of each callback into
// printable objects. Records are copied out of the callback's array before they are read
// (the array is only guaranteed byte-aligned to the caller), and counts inside a record are
// capped at the size of the array that holds the values.
#include "IvsDump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Dump.h"

namespace SpDump {
namespace {

constexpr uint32_t kParseTypes[] = {SP_IVS_PARSE_TRACK, SP_IVS_PARSE_TRACK_EX, SP_IVS_PARSE_TRACK_EX2,
                                    SP_IVS_PARSE_TRACK_EX3, SP_IVS_PARSE_TRACK_EX15};

// Object types of common objects that have parsers of their own.
constexpr uint8_t kObjVehicle = 2;
constexpr uint8_t kObjVehicleAlt = 5;
constexpr uint8_t kObjFace = 15;
constexpr uint8_t kObjSignalFlow = 18;

// Attribute mask bit of item type 0x80 + n.
constexpr uint32_t AttrBit(uint32_t itemType) { return 1u << (itemType - 0x80); }

// Copies record i, the sizeof(T) bytes starting at i * sizeof(T), into an aligned local so its
// fields can be read whatever the alignment of records. For example, with a 16-byte T and i = 2,
// bytes 32 to 47 are copied. Callers keep i below byteLen / sizeof(T).
template <typename T>
T RecordAt(const uint8_t* records, size_t i) {
    T record;
    std::memcpy(&record, records + i * sizeof(T), sizeof(T));
    return record;
}

// Number attributes are written bare in both formats. In JSON they go unquoted and in the table
// without quotes or escaping.
void Number(IvsObject& o, const char* name, int64_t value) {
    o.attributes.push_back({name, std::to_string(value), true});
}

// Keeps all length bytes, zeros included. Escaped later drops only the trailing zeros, so zero
// bytes in the middle appear as escapes.
void Text(IvsObject& o, const char* name, const uint8_t* bytes, size_t length) {
    o.attributes.push_back({name, std::string(reinterpret_cast<const char*>(bytes), length), false});
}

// Joins the values with commas, so {3,0,7} gives "3,0,7". A count of 0 gives an empty string. The
// result is stored as text, so JSON quotes it.
void Values(IvsObject& o, const char* name, const uint16_t* values, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(values[i]);
    o.attributes.push_back({name, text, false});
}

// Stored as one "r,g,b" text attribute rather than three numbers.
void Color(IvsObject& o, const char* name, const SP_IVS_COLOR& c) {
    char text[32];
    std::snprintf(text, sizeof(text), "%u,%u,%u", c.nR, c.nG, c.nB);
    o.attributes.push_back({name, text, false});
}

// The count is capped at SP_IVS_TRACK_MAX_POINTS, so a larger nPointCount never reads past the
// point array. Each point becomes a group of four values.
void Point4s(IvsObject& o, const SP_IVS_POINT4* points, uint32_t count) {
    for (uint32_t i = 0; i < std::min<uint32_t>(count, SP_IVS_TRACK_MAX_POINTS); ++i)
        o.points.push_back({points[i].anValue[0], points[i].anValue[1], points[i].anValue[2], points[i].anValue[3]});
}

// Reads exactly count points with no cap of its own. Every caller caps the count to its array size
// first.
void Points(IvsObject& o, const SP_IVS_POINT* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) o.points.push_back({points[i].nX, points[i].nY});
}

// The point_count attribute keeps the raw count, so it can be larger than the number of points
// listed.
IvsObject Track(const SP_IVS_TRACK_OBJ& t) {
    IvsObject o;
    o.record = "track";
    o.id = t.nObjId;
    Point4s(o, t.astPoint, t.nPointCount);
    Number(o, "kind_flag", t.nKindFlag);
    Number(o, "point_count", t.nPointCount);
    return o;
}

// The ten ext values and ext24 are added only when nExtLen is nonzero. The ten values always come
// in the fixed order listed.
IvsObject TrackEx(const SP_IVS_TRACK_EX_OBJ& t) {
    IvsObject o;
    o.record = "track_ex";
    o.id = t.nObjId;
    o.objectType = t.nObjType;
    Point4s(o, t.astPoint, t.nPointCount);
    Number(o, "index", t.nObjIndex);
    Number(o, "flag", t.nFlag);
    Number(o, "byte10", t.nObjByte10);
    if (t.nExtLen != 0) {
        const uint16_t ext[] = {t.nExt6,  t.nExt8,  t.nExt10, t.nExt12, t.nExt13,
                                t.nExt14, t.nExt16, t.nExt18, t.nExt20, t.nExt22};
        Values(o, "ext", ext, sizeof(ext) / sizeof(ext[0]));
        Number(o, "ext24", t.nExt24);
    }
    return o;
}

// nValue0 serves as the id. The points are capped at SP_IVS_SCENE_MAX_POINTS.
IvsObject Scene(const SP_IVS_SCENE& s) {
    IvsObject o;
    o.record = "scene";
    o.id = s.nValue0;
    Points(o, s.astPoint, std::min<uint32_t>(s.nPointCount, SP_IVS_SCENE_MAX_POINTS));
    Number(o, "value4", s.nValue4);
    Number(o, "value6", s.nValue6);
    return o;
}

// A1 records carry no id or object type, so both stay -1 and are left out of the table and JSON.
// The record name is a parameter so that A1Long can reuse this with "a1_long".
IvsObject A1(const SP_IVS_A1_OBJ& a, const char* record) {
    IvsObject o;
    o.record = record;
    Number(o, "value0", a.nValue0);
    Number(o, "value1", a.nValue1);
    Values(o, "values4", a.anValue4, 4);
    Number(o, "value12", a.nValue12);
    return o;
}

// Adds three fixed-size text fields at their full array size. Trailing zero padding is trimmed
// only when the text is printed.
IvsObject A1Long(const SP_IVS_A1_LONG_OBJ& a) {
    IvsObject o = A1(a.stBase, "a1_long");
    Number(o, "value24", a.nValue24);
    Number(o, "value25", a.nValue25);
    Number(o, "value26", a.nValue26);
    Text(o, "text28", a.abyText28, sizeof(a.abyText28));
    Text(o, "text38", a.abyText38, sizeof(a.abyText38));
    Text(o, "text48", a.abyText48, sizeof(a.abyText48));
    return o;
}

// Type 2 and type 5 both read as "vehicle". Any type without its own parser prints as "object".
const char* CommonTypeName(uint8_t type) {
    switch (type) {
        case kObjVehicle:
        case kObjVehicleAlt: return "vehicle";
        case kObjFace: return "face";
        case kObjSignalFlow: return "signal_flow";
        default: return "object";
    }
}

// The attribute items the mask names, with the fields a reader looks for first.
void CommonAttributes(IvsObject& o, const SP_IVS_ATTRIBUTES& a) {
    const uint32_t mask = a.nAttrMask;
    if (mask & AttrBit(0x80)) {
        Color(o, "color", a.stColor);
        Number(o, "car_model", a.nCarModel);
        Number(o, "brand", a.nBrand);
        Number(o, "sub_brand", a.nSubBrand);
        Number(o, "year", a.nYear);
    }
    if (mask & AttrBit(0x81)) {
        Number(o, "main_safety_belt", a.nMainSafetyBelt);
        Number(o, "co_safety_belt", a.nCoSafetyBelt);
    }
    if (mask & AttrBit(0x82))
        Text(o, "plate", a.abyPlateInfo, std::min<size_t>(a.nPlateInfoLen, SP_IVS_PLATE_TEXT_MAX));
    if (mask & AttrBit(0x83)) {
        Color(o, "plate_color", a.stPlateColor);
        Number(o, "plate_type", a.nPlateType);
        Number(o, "plate_width", a.nPlateWidth);
    }
    if (mask & AttrBit(0x84))
        Points(o, a.astTrackPoint, std::min<uint32_t>(a.nTrackPointCount, SP_IVS_TRACK_POINTS_MAX));
    if (mask & AttrBit(0x85)) Number(o, "main_colors", a.nMainColorCount);
    if (mask & AttrBit(0x86)) {
        Number(o, "speed", a.nSpeed);
        Number(o, "speed_x", a.nSpeedX);
        Number(o, "speed_y", a.nSpeedY);
    }
    // A rectangle already set from a vehicle's anPosition takes precedence. stTrackPoint is used
    // only when no rectangle exists yet.
    if ((mask & AttrBit(0x87)) && !o.hasRect) {
        o.hasRect = true;
        o.rect = a.stTrackPoint;
    }
    if (mask & AttrBit(0x88)) {
        Number(o, "age", a.nAge);
        Number(o, "sex", a.nSex);
        Number(o, "glass", a.nGlass);
        Number(o, "hat", a.nHat);
        Number(o, "backpack", a.nBackPack);
    }
    if (mask & AttrBit(0x89)) {
        Number(o, "yaw", a.nYawAngle);
        Number(o, "roll", a.nRollAngle);
        Number(o, "pitch", a.nPitchAngle);
    }
    if (mask & AttrBit(0x8E)) Text(o, "name", a.abyName, std::min<size_t>(a.nNameLength, SP_IVS_NAME_MAX));
    if (mask & AttrBit(0x90)) Number(o, "queuing_time", a.nQueuingTime);
}

// Face and signal-flow objects read their own fields and skip the attribute mask. Every other
// type, vehicles included, goes through CommonAttributes. That is why a vehicle's rectangle is set
// before the mask is read.
IvsObject Common(const SP_IVS_COMMON_OBJ& c) {
    IvsObject o;
    o.record = "common";
    o.id = c.nObjId;
    o.objectType = c.nObjType;
    o.typeName = CommonTypeName(c.nObjType);
    Number(o, "group", c.nGroupId);
    if (c.nObjType == kObjVehicle || c.nObjType == kObjVehicleAlt) {
        o.hasRect = true;
        o.rect = {c.anPosition[0], c.anPosition[1], c.anPosition[2], c.anPosition[3]};
        Number(o, "valid", c.nValid);
    }
    if (c.nObjType == kObjFace) {
        Number(o, "face_value", c.nFaceValue);
        Number(o, "face_data_len", c.nFaceDataLen);
    } else if (c.nObjType == kObjSignalFlow) {
        const SP_IVS_SIGNAL_FLOW_ATTRIBUTES& s = c.u.stSignalFlow;
        // Only the capped number of lanes is read. The "lanes" attribute still reports the raw
        // nLaneCount.
        const uint32_t lanes = std::min<uint32_t>(s.nLaneCount, SP_IVS_SIGNAL_LANES_MAX);
        Number(o, "lanes", s.nLaneCount);
        for (uint32_t i = 0; i < lanes; ++i) {
            // Each attribute is named by the lane's id rather than its position, so lane id 3
            // gives "lane3_vehicles".
            const std::string name = "lane" + std::to_string(s.astLane[i].nLaneId) + "_vehicles";
            o.attributes.push_back({name, std::to_string(s.astLane[i].nVehicleCount), true});
        }
    } else {
        CommonAttributes(o, c.u.stAttr);
    }
    return o;
}

// One object per plan of a traffic block, with its regions.
void Traffic(const SP_IVS_TRAFFIC& t, std::vector<IvsObject>& out) {
    for (uint32_t p = 0; t.pPlans != nullptr && p < t.nPlanCount; ++p) {
        SP_IVS_TRAFFIC_PLAN plan;
        std::memcpy(&plan, &t.pPlans[p], sizeof(plan));
        IvsObject o;
        o.record = "traffic";
        o.id = plan.nValue0;
        Number(o, "block_type", t.nBlockType);
        Number(o, "value2", plan.nValue2);
        for (uint32_t r = 0; plan.pRegions != nullptr && r < plan.nRegionCount; ++r) {
            SP_IVS_TRAFFIC_REGION region;
            std::memcpy(&region, &plan.pRegions[r], sizeof(region));
            const std::string name = "region" + std::to_string(r);
            o.attributes.push_back({name, std::to_string(region.nValue0) + "," + std::to_string(region.nValue1) + "," +
                                              std::to_string(region.nValue4),
                                    false});
        }
        out.push_back(std::move(o));
    }
}

// The record count is byteLen / sizeof(T), and a partial record at the end is ignored. For
// example, 50 bytes of 16-byte records gives 3 records and 2 bytes are skipped. A null array gives
// none.
template <typename T, typename F>
void EachRecord(const uint8_t* records, uint32_t byteLen, F&& f) {
    for (size_t i = 0; records != nullptr && i < byteLen / sizeof(T); ++i) f(RecordAt<T>(records, i));
}

// This is the callback handed to SP_ParseIVS. The user pointer is the IvsDecoded from DecodeIvs.
// The objects from each call are appended after those already collected, and unlisted record types
// add nothing.
void OnRecords(uint32_t type, void* records, uint32_t byteLen, void* user) {
    auto& out = static_cast<IvsDecoded*>(user)->objects;
    const auto* bytes = static_cast<const uint8_t*>(records);
    switch (type) {
        case SP_IVS_RECORD_TRACK:
            EachRecord<SP_IVS_TRACK_OBJ>(bytes, byteLen, [&](const SP_IVS_TRACK_OBJ& r) { out.push_back(Track(r)); });
            break;
        case SP_IVS_RECORD_TRACK_EX:
            EachRecord<SP_IVS_TRACK_EX_OBJ>(bytes, byteLen,
                                            [&](const SP_IVS_TRACK_EX_OBJ& r) { out.push_back(TrackEx(r)); });
            break;
        case SP_IVS_RECORD_SCENE:
            EachRecord<SP_IVS_SCENE>(bytes, byteLen, [&](const SP_IVS_SCENE& r) { out.push_back(Scene(r)); });
            break;
        case SP_IVS_RECORD_A1:
            EachRecord<SP_IVS_A1_OBJ>(bytes, byteLen, [&](const SP_IVS_A1_OBJ& r) { out.push_back(A1(r, "a1")); });
            break;
        case SP_IVS_RECORD_A1_LONG:
            // Each A1_LONG entry is a holder pointing to a separate array with its own byte
            // length. Both levels are walked with EachRecord, so each is copied before use and
            // skipped if null.
            EachRecord<SP_IVS_A1_LONG_HOLDER>(bytes, byteLen, [&](const SP_IVS_A1_LONG_HOLDER& h) {
                EachRecord<SP_IVS_A1_LONG_OBJ>(reinterpret_cast<const uint8_t*>(h.pRecords), h.nByteLen,
                                               [&](const SP_IVS_A1_LONG_OBJ& r) { out.push_back(A1Long(r)); });
            });
            break;
        case SP_IVS_RECORD_COMMON_OBJ:
            EachRecord<SP_IVS_COMMON_OBJ>(bytes, byteLen,
                                          [&](const SP_IVS_COMMON_OBJ& r) { out.push_back(Common(r)); });
            break;
        case SP_IVS_RECORD_TRAFFIC:
            EachRecord<SP_IVS_TRAFFIC>(bytes, byteLen, [&](const SP_IVS_TRAFFIC& r) { Traffic(r, out); });
            break;
        default: break;  // record type 0 with no records: "no objects"
    }
}

// Only the length error gets a wording of its own here. All other codes take the library's text
// through ErrorText.
std::string ResultText(uint32_t code) {
    if (code == SP_IVS_ERROR_LENGTH) return "segment or length error";
    return ErrorText(code);
}

// Printable ASCII as it is; other bytes as \xNN (table) or \u00NN (JSON). Trailing zero bytes
// of a fixed-size text field are dropped.
std::string Escaped(const std::string& raw, bool json) {
    std::string text = raw;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::string out;
    for (unsigned char c : text) {
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof(buf), json ? "\\u%04x" : "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Prints as "x,y wxh", for example 10,20 30x40.
std::string RectText(const SP_IVS_RECT& r) {
    return std::to_string(r.nX) + "," + std::to_string(r.nY) + " " + std::to_string(r.nXSize) + "x" +
           std::to_string(r.nYSize);
}

std::string JoinValues(const std::vector<uint32_t>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

}  // namespace

// Matches the exact decimal text of each listed type, so "0x1" or " 1" is refused. On false, type
// is left unchanged.
bool IvsParseTypeFromText(const std::string& text, uint32_t& type) {
    for (uint32_t t : kParseTypes)
        if (text == std::to_string(t)) {
            type = t;
            return true;
        }
    return false;
}

// Because decoded is the user pointer, OnRecords fills objects during the call, and the result is
// stored once the call returns. Objects collected before a failing result stay in decoded.
IvsDecoded DecodeIvs(const uint8_t* body, uint32_t length, uint32_t parseType) {
    IvsDecoded decoded;
    decoded.result = SP_ParseIVS(body, length, parseType, &OnRecords, &decoded);
    return decoded;
}

std::string IvsTableText(const IvsDecoded& decoded) {
    constexpr const char* kIndent = "       ivs ";
    // On a failing result only the result line is printed, even if some objects were collected.
    // JSON, by contrast, writes both the result and the objects.
    if (decoded.result != SP_SUCCESS)
        return kIndent + std::string("result ") + std::to_string(decoded.result) + ": " +
               ResultText(decoded.result) + "\n";
    if (decoded.objects.empty()) return kIndent + std::string("no objects\n");
    std::string out;
    for (const IvsObject& o : decoded.objects) {
        std::string line = kIndent + std::string(o.record);
        // The -1 and empty-name defaults mean "absent", so those fields are simply omitted.
        if (o.id >= 0) line += " id " + std::to_string(o.id);
        if (o.objectType >= 0) line += " type " + std::to_string(o.objectType);
        if (*o.typeName) line += std::string(" ") + o.typeName;
        if (o.hasRect) line += " rect " + RectText(o.rect);
        if (!o.points.empty()) {
            line += " points";
            for (const auto& p : o.points) line += " (" + JoinValues(p) + ")";
        }
        for (const IvsAttribute& a : o.attributes)
            line += " " + a.name + "=" + (a.number ? a.value : "\"" + Escaped(a.value, false) + "\"");
        out += line + "\n";
    }
    return out;
}

std::string IvsJsonText(const IvsDecoded& decoded) {
    // The fragment starts with a comma because it is appended after the frame's last field, inside
    // its still-open object. ivs_result is written even on success, and the array may be empty.
    std::string out = ",\"ivs_result\":" + std::to_string(decoded.result) + ",\"ivs\":[";
    for (size_t i = 0; i < decoded.objects.size(); ++i) {
        const IvsObject& o = decoded.objects[i];
        out += std::string(i ? "," : "") + "{\"record\":\"" + o.record + "\"";
        if (o.id >= 0) out += ",\"id\":" + std::to_string(o.id);
        if (o.objectType >= 0) out += ",\"object_type\":" + std::to_string(o.objectType);
        if (*o.typeName) out += ",\"object_name\":\"" + std::string(o.typeName) + "\"";
        if (o.hasRect)
            out += ",\"rect\":[" + std::to_string(o.rect.nX) + "," + std::to_string(o.rect.nY) + "," +
                   std::to_string(o.rect.nXSize) + "," + std::to_string(o.rect.nYSize) + "]";
        if (!o.points.empty()) {
            out += ",\"points\":[";
            for (size_t p = 0; p < o.points.size(); ++p)
                out += std::string(p ? "," : "") + "[" + JoinValues(o.points[p]) + "]";
            out += "]";
        }
        out += ",\"attributes\":{";
        for (size_t a = 0; a < o.attributes.size(); ++a) {
            const IvsAttribute& at = o.attributes[a];
            out += std::string(a ? "," : "") + "\"" + at.name + "\":" +
                   (at.number ? at.value : "\"" + Escaped(at.value, true) + "\"");
        }
        out += "}}";
    }
    return out + "]";
}

}  // namespace SpDump
