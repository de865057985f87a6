// The attribute item walk and one parser per item type. Items made only of fixed fields are
// described by a table (field name, width, place in the area) read in payload order; items
// with counted or trailing parts have a parser of their own. Every field read goes through
// the item's own sub-reader, so an item never reads its neighbour.
#include "ivs/IVSAttribute.h"

#include <cstddef>
#include <cstring>

#include "ivs/IVSRecords.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Type minus this value gives both the parser table index and the mask bit: 0x8C maps to index 12
// and mask bit 0x1000.
constexpr uint8_t kFirstAttributeType = 0x80;
constexpr uint8_t kSignalFlowAttributeType = 0x8D;
// The head is a type byte and a length byte, and the length counts these two bytes, so an item of
// length 8 has a 6-byte body.
constexpr size_t kItemHeadLen = 2;
// The length is one byte, so the largest valid item is 252 bytes, with a body of at most 250.
constexpr uint8_t kItemLengthUnit = 4;

// Skip steps over one payload byte without storing or dumping it.
enum class Field : uint8_t { U8, U16, I16, U32, Skip };

struct FieldSpec {
    const char* name;  // as dumped at level 6
    Field kind;
    // Must address a member whose size matches kind, because ReadFields copies exactly the read
    // width there; a U16 entry over an 8-bit member would overwrite the next member.
    size_t at;         // offset in SP_IVS_ATTRIBUTES
};

// Offsets are taken in SP_IVS_ATTRIBUTES, so one entry can address a member nested in a rectangle
// or colour inside the area.
#define SP_AT(member) offsetof(SP_IVS_ATTRIBUTES, member)
// Expands to four U16 entries in payload order x, y, xSize, ySize; names come from literal
// concatenation, so "arrtibute80.windowPosition" gives "arrtibute80.windowPosition.x".
#define SP_RECT_FIELDS(prefix, member)                                                       \
    {prefix ".x", Field::U16, SP_AT(member) + offsetof(SP_IVS_RECT, nX)},                     \
        {prefix ".y", Field::U16, SP_AT(member) + offsetof(SP_IVS_RECT, nY)},                 \
        {prefix ".xSize", Field::U16, SP_AT(member) + offsetof(SP_IVS_RECT, nXSize)},         \
        {prefix ".ySize", Field::U16, SP_AT(member) + offsetof(SP_IVS_RECT, nYSize)}
// Expands to four U8 entries in payload order r, g, b, a, named like "arrtibute80.color_r".
#define SP_COLOR_FIELDS(prefix, member)                                                      \
    {prefix "_r", Field::U8, SP_AT(member) + offsetof(SP_IVS_COLOR, nR)},                     \
        {prefix "_g", Field::U8, SP_AT(member) + offsetof(SP_IVS_COLOR, nG)},                 \
        {prefix "_b", Field::U8, SP_AT(member) + offsetof(SP_IVS_COLOR, nB)},                 \
        {prefix "_a", Field::U8, SP_AT(member) + offsetof(SP_IVS_COLOR, nA)}

// Item 0x80 has 22 payload bytes: two U8, four colour bytes, three U16, one U8, one skipped byte
// and an 8-byte rectangle. It therefore needs length 24 or more, whose 22-byte body is read
// exactly.
constexpr FieldSpec kVehicle80[] = {
    {"arrtibute80.colorVailed", Field::U8, SP_AT(nColorVailed)},
    {"arrtibute80.carModel", Field::U8, SP_AT(nCarModel)},
    SP_COLOR_FIELDS("arrtibute80.color", stColor),
    {"arrtibute80.brand", Field::U16, SP_AT(nBrand)},
    {"arrtibute80.subbrand", Field::U16, SP_AT(nSubBrand)},
    {"arrtibute80.year", Field::U16, SP_AT(nYear)},
    {"arrtibute80.nReliabilityOfVehicleBodyDetection", Field::U8, SP_AT(nReliabilityOfVehicleBodyDetection)},
    {"", Field::Skip, 0},
    SP_RECT_FIELDS("arrtibute80.windowPosition", stWindowPosition),
};

// Two rectangles and four U8 flags make 20 bytes; with length 24 the body has 22 bytes, and the
// last 2 are left unread.
constexpr FieldSpec kOccupants81[] = {
    SP_RECT_FIELDS("arrtibute81.mainPosition", stMainPosition),
    SP_RECT_FIELDS("arrtibute81.coPosition", stCoPosition),
    {"arrtibute81.mainSafetyBelt", Field::U8, SP_AT(nMainSafetyBelt)},
    {"arrtibute81.coSafetyBelt", Field::U8, SP_AT(nCoSafetyBelt)},
    {"arrtibute81.mainSunvisor", Field::U8, SP_AT(nMainSunvisor)},
    {"arrtibute81.coSunvisor", Field::U8, SP_AT(nCoSunvisor)},
};

// Nine fixed bytes; ParseAttribute83 then takes the rest of the body as company text.
constexpr FieldSpec kPlate83[] = {
    {"arrtibute83.colorVailed", Field::U8, SP_AT(nPlateColorVailed)},
    SP_COLOR_FIELDS("arrtibute83.color", stPlateColor),
    {"arrtibute83.plateType", Field::U16, SP_AT(nPlateType)},
    {"arrtibute83.plateWidth", Field::U16, SP_AT(nPlateWidth)},
};

// Seven bytes in all. A length of 8 (6-byte body) is rejected, and 12 is the least length that
// passes.
constexpr FieldSpec kSpeed86[] = {
    {"arrtibute86.speedType", Field::U8, SP_AT(nSpeedType)},
    {"arrtibute86.speed", Field::U16, SP_AT(nSpeed)},
    {"arrtibute86.speedX", Field::U16, SP_AT(nSpeedX)},
    {"arrtibute86.speedY", Field::U16, SP_AT(nSpeedY)},
};

// One leading byte is stepped over before the 8-byte rectangle.
constexpr FieldSpec kTrackPoint87[] = {
    {"", Field::Skip, 0},
    SP_RECT_FIELDS("arrtibute87.trackPoint", stTrackPoint),
};

// Eight single-byte values and one trailing skipped byte, 9 bytes in all.
constexpr FieldSpec kPerson88[] = {
    {"arrtibute88.age", Field::U8, SP_AT(nAge)},
    {"arrtibute88.sex", Field::U8, SP_AT(nSex)},
    {"arrtibute88.face", Field::U8, SP_AT(nFace)},
    {"arrtibute88.glass", Field::U8, SP_AT(nGlass)},
    {"arrtibute88.hat", Field::U8, SP_AT(nHat)},
    {"arrtibute88.call", Field::U8, SP_AT(nCall)},
    {"arrtibute88.backPack", Field::U8, SP_AT(nBackPack)},
    {"arrtibute88.umbrella", Field::U8, SP_AT(nUmbrella)},
    {"", Field::Skip, 0},
};

// Read as I16 only so the dump shows negative angles; the stored bytes are the same as for U16.
constexpr FieldSpec kFaceAngles89[] = {
    {"arrtibute89.yawAngle", Field::I16, SP_AT(nYawAngle)},
    {"arrtibute89.rollAngle", Field::I16, SP_AT(nRollAngle)},
    {"arrtibute89.pitchAngle", Field::I16, SP_AT(nPitchAngle)},
};

// Dump names indexed by point number; only the first posCount are used.
constexpr const char* kFacePositionNames[SP_IVS_FACE_POSITIONS_MAX] = {
    "arrtibute89.lEyePos", "arrtibute89.rEyePos", "arrtibute89.nosePos", "arrtibute89.lMouthPos",
    "arrtibute89.rMouthPos"};

// One little-endian U32, 4 bytes.
constexpr FieldSpec kQueue90[] = {
    {"arrtibute90.m_QueuingTime", Field::U32, SP_AT(nQueuingTime)},
};

#undef SP_COLOR_FIELDS
#undef SP_RECT_FIELDS
#undef SP_AT

// Common dump line for table fields; signed and unsigned values alike pass through long.
void DumpField(const char* function, const char* name, long value) {
    SP_LOG_DUMP("[%s] %s = %ld \n", function, name, value);
}

// Reads the fields in payload order and stores each at its place in the area (as the
// field's own type would).
template <size_t N>
bool ReadFields(ByteReader& r, const FieldSpec (&fields)[N], void* area, const char* function) {
    // Table offsets are byte offsets from the start of the area.
    auto* base = static_cast<uint8_t*>(area);
    for (const FieldSpec& f : fields) {
        bool ok = true;
        long value = 0;
        switch (f.kind) {
            case Field::Skip:
                // A missing skip byte fails the whole table.
                if (!r.Skip(1)) return false;
                continue;
            case Field::U8: {
                uint8_t v = 0;
                ok = r.ReadU8(v);
                // Storing with memcpy at a byte offset means the member's alignment does not
                // matter.
                std::memcpy(base + f.at, &v, sizeof(v));
                value = v;
                break;
            }
            case Field::U16:
            case Field::I16: {
                uint16_t v = 0;
                ok = r.ReadU16LE(v);
                std::memcpy(base + f.at, &v, sizeof(v));
                // Sign affects only the dumped value: 0xFFFF dumps as -1 for I16 and as 65535 for
                // U16.
                value = f.kind == Field::I16 ? static_cast<int16_t>(v) : v;
                break;
            }
            case Field::U32: {
                uint32_t v = 0;
                ok = r.ReadU32LE(v);
                std::memcpy(base + f.at, &v, sizeof(v));
                value = static_cast<long>(v);
                break;
            }
        }
        // The first failed read stops the table. Fields read before it stay stored, and nothing
        // further is dumped.
        if (!ok) return false;
        DumpField(function, f.name, value);
    }
    return r.ok();
}

// Eight little-endian bytes in x, y, xSize, ySize order; stops at the first short read.
bool ReadRect(ByteReader& r, SP_IVS_RECT& rect) {
    return r.ReadU16LE(rect.nX) && r.ReadU16LE(rect.nY) && r.ReadU16LE(rect.nXSize) && r.ReadU16LE(rect.nYSize);
}

// Four bytes, x then y.
bool ReadPoint(ByteReader& r, SP_IVS_POINT& point) { return r.ReadU16LE(point.nX) && r.ReadU16LE(point.nY); }

// Copies the rest of the body into a field of room bytes; false when it does not fit.
bool CopyRest(ByteReader& r, uint8_t* out, size_t room, size_t& copied) {
    // The copied length is set even when the rest is too long to fit.
    copied = r.remaining();
    return copied <= room && r.CopyBytes(out, copied);
}

// Copies a text of len bytes into a field of room bytes.
bool CopyText(ByteReader& r, uint8_t* out, size_t room, size_t len) { return len <= room && r.CopyBytes(out, len); }

}  // namespace

// A failed table read becomes kIvsBadData, which makes the whole item walk fail.
static uint32_t ParseAttribute80(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kVehicle80, &a, "ParseAttribute80") ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute81(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kOccupants81, &a, "ParseAttribute81") ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute82(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    // The text length comes from its own byte and must not exceed abyPlateInfo; the text follows
    // that byte directly.
    const bool ok = body.ReadU8(a.nPlateEncode) && body.ReadU8(a.nPlateInfoLen) &&
                    CopyText(body, a.abyPlateInfo, sizeof(a.abyPlateInfo), a.nPlateInfoLen);
    // The encoding and length are logged even when the text was rejected.
    SP_LOG_DUMP("[ParseAttribute82] arrtibute82.plateEncode = %d \n", a.nPlateEncode);
    SP_LOG_DUMP("[ParseAttribute82] arrtibute82.plateInfoLen = %d \n", a.nPlateInfoLen);
    return ok ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute83(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    size_t companyLen = 0;
    // After the nine fixed bytes, the whole remaining body is the company text, rejected when
    // longer than abyCompany.
    const bool ok = ReadFields(body, kPlate83, &a, "ParseAttribute83") &&
                    CopyRest(body, a.abyCompany, sizeof(a.abyCompany), companyLen);
    return ok ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute84(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    if (!(body.ReadU8(a.nTrackType) && body.ReadU8(a.nFatherCount) && body.ReadU8(a.nTrackPointCount)))
        return kIvsBadData;
    SP_LOG_DUMP("[ParseAttribute84] arrtibute84.trackType = %d \n", a.nTrackType);
    SP_LOG_DUMP("[ParseAttribute84] arrtibute84.fatherCount = %d \n", a.nFatherCount);
    // The count is checked against the bound before any point is read, so astTrackPoint is never
    // indexed past SP_IVS_TRACK_POINTS_MAX.
    if (a.nTrackPointCount > SP_IVS_TRACK_POINTS_MAX) {
        SP_LOG_ERROR("[ParseAttribute84] arrtibute84.pointCount is not corret ,attr.arrtibute84.pointCount = %d \n",
                     a.nTrackPointCount);
        return kIvsBadData;
    }
    bool ok = true;
    // Each point is 4 bytes, so three points need 12 bytes after the three header bytes.
    for (uint8_t i = 0; ok && i < a.nTrackPointCount; ++i) ok = ReadPoint(body, a.astTrackPoint[i]);
    return ok ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute85(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    if (!(body.ReadU8(a.nColorSpace) && body.ReadU8(a.nMainColorCount))) return kIvsBadData;
    SP_LOG_DUMP("[ParseAttribute85] arrtibute85.colorSpace = %d \n", a.nColorSpace);
    // Bound checked before the loop, so astMainColor stays in range.
    if (a.nMainColorCount > SP_IVS_MAIN_COLORS_MAX) {
        SP_LOG_ERROR(
            "[ParseAttribute85] arrtibute85.mainColorCount is not corret ,attr.arrtibute85.mainColorCount = %d \n",
            a.nMainColorCount);
        return kIvsBadData;
    }
    bool ok = true;
    // Each main colour is 12 bytes: four colour bytes, then a rectangle.
    for (uint8_t i = 0; ok && i < a.nMainColorCount; ++i) {
        SP_IVS_MAIN_COLOR& c = a.astMainColor[i];
        ok = body.ReadU8(c.stColor.nR) && body.ReadU8(c.stColor.nG) && body.ReadU8(c.stColor.nB) &&
             body.ReadU8(c.stColor.nA) && ReadRect(body, c.stRect);
    }
    return ok ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute86(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kSpeed86, &a, "ParseAttribute86") ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute87(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kTrackPoint87, &a, "ParseAttribute87") ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute88(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kPerson88, &a, "ParseAttribute88") ? kIvsOk : kIvsBadData;
}

// posCount tells how many of the five face positions follow the angles; the rest of the body
// is the feature values.
static uint32_t ParseAttribute89(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    // posCount comes first in the payload, ahead of the angles the table reads.
    if (!body.ReadU8(a.nPosCount)) return kIvsBadData;
    if (a.nPosCount > SP_IVS_FACE_POSITIONS_MAX) {
        SP_LOG_ERROR("[ParseAttribute89] arrtibute89.posCount is not corret ,attr.arrtibute89.posCount = %d \n",
                     a.nPosCount);
        return kIvsBadData;
    }
    // Points follow the 6 bytes of angles; two points take 8 more bytes.
    bool ok = ReadFields(body, kFaceAngles89, &a, "ParseAttribute89");
    for (uint8_t i = 0; ok && i < a.nPosCount; ++i) {
        ok = ReadPoint(body, a.astFacePos[i]);
        if (ok) SP_LOG_DUMP("[ParseAttribute89] %s = %d,%d \n", kFacePositionNames[i], a.astFacePos[i].nX, a.astFacePos[i].nY);
    }
    size_t featureLen = 0;
    // Whatever follows the points is the feature. The body holds at most 250 bytes and at least 7
    // are read before this, so the length fits the 8-bit nFeatureLen.
    ok = ok && CopyRest(body, a.abyFeature, sizeof(a.abyFeature), featureLen);
    a.nFeatureLen = static_cast<uint8_t>(featureLen);
    return ok ? kIvsOk : kIvsBadData;
}

// Four counted lists of rectangles, in the order of SP_IVS_ATTRIBUTES.astAccessory.
static uint32_t ParseAttribute8C(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    // Each list is a count byte followed by that many 8-byte rectangles. A count over
    // SP_IVS_ACCESSORY_RECTS_MAX fails before any rectangle of that list is read.
    for (size_t list = 0; list < SP_IVS_ACCESSORY_LISTS; ++list) {
        uint8_t& count = a.anAccessoryCount[list];
        if (!body.ReadU8(count) || count > SP_IVS_ACCESSORY_RECTS_MAX) return kIvsBadData;
        for (uint8_t i = 0; i < count; ++i)
            if (!ReadRect(body, a.astAccessory[list][i])) return kIvsBadData;
    }
    return kIvsOk;
}

static uint32_t ParseAttribute8E(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    // Same layout as 0x82: format byte, length byte, then that many text bytes, which must fit
    // abyName.
    const bool ok = body.ReadU8(a.nNameCodecFormat) && body.ReadU8(a.nNameLength) &&
                    CopyText(body, a.abyName, sizeof(a.abyName), a.nNameLength);
    SP_LOG_DUMP("[ParseAttribute8E] arrtibute8E.name_codec_format = %d \n", a.nNameCodecFormat);
    SP_LOG_DUMP("[ParseAttribute8E] arrtibute8E.name_lenth = %d \n", a.nNameLength);
    return ok ? kIvsOk : kIvsBadData;
}

static uint32_t ParseAttribute90(ByteReader body, SP_IVS_ATTRIBUTES& a) {
    return ReadFields(body, kQueue90, &a, "ParseAttribute90") ? kIvsOk : kIvsBadData;
}

namespace {

using AttributeParser = uint32_t (*)(ByteReader, SP_IVS_ATTRIBUTES&);

// Indexed by type - 0x80; null for the types that are stepped over.
constexpr AttributeParser kAttributeParsers[] = {
    ParseAttribute80, ParseAttribute81, ParseAttribute82, ParseAttribute83, ParseAttribute84,
    ParseAttribute85, ParseAttribute86, ParseAttribute87, ParseAttribute88, ParseAttribute89,
    nullptr,          nullptr,          ParseAttribute8C, nullptr,          ParseAttribute8E,
    nullptr,          ParseAttribute90,
};
// 17 entries, covering types 0x80 through 0x90.
constexpr size_t kAttributeTypeCount = sizeof(kAttributeParsers) / sizeof(kAttributeParsers[0]);

// Walks the items and gives each (type, body) to handle.
template <typename Handle>
uint32_t WalkItems(ByteReader& items, Handle handle) {
    // Fewer than two trailing bytes cannot form an item head, so they end the walk with success.
    while (items.remaining() >= kItemHeadLen) {
        uint8_t type = 0;
        uint8_t len = 0;
        (void)(items.ReadU8(type) && items.ReadU8(len));
        // Checked before the body is taken, so len - kItemHeadLen never underflows; the smallest
        // accepted length is 4, giving a 2-byte body.
        if (len == 0 || len % kItemLengthUnit != 0) {
            SP_LOG_ERROR("[ParseAttribute] attribute length is invailed! type = 0x%x, len = %d\n", type, len);
            return kIvsBadData;
        }
        ByteReader body;
        // An item whose body runs past the end fails the walk, for example length 12 with only 6
        // bytes left after the head.
        if (!items.SubReader(len - kItemHeadLen, body)) {
            SP_LOG_ERROR("[ParseAttribute] attribute data is not enough! type = 0x%x, len = %d, left = %d\n", type,
                         len, static_cast<int>(items.remaining()));
            return kIvsBadData;
        }
        // An item its handler rejects ends the walk; items before it have already filled the area.
        if (handle(type, body) != kIvsOk) {
            SP_LOG_ERROR("[ParseAttribute] attribute 0x%x is invailed! len = %d\n", type, len);
            return kIvsBadData;
        }
    }
    return kIvsOk;
}

}  // namespace

uint32_t ParseAttribute(ByteReader items, SP_IVS_ATTRIBUTES& area) {
    return WalkItems(items, [&area](uint8_t type, ByteReader body) -> uint32_t {
        // The value wraps for types below 0x80, but the next check rejects those before index is
        // used.
        const size_t index = static_cast<uint8_t>(type - kFirstAttributeType);
        if (type < kFirstAttributeType || index >= kAttributeTypeCount || kAttributeParsers[index] == nullptr)
            return kIvsOk;
        // The bit is set before the parser runs, so a rejected body still leaves it set. A
        // repeated type refills the same part of the area, and the last item wins.
        area.nAttrMask |= 1u << index;
        return kAttributeParsers[index](body, area);
    });
}

uint32_t ParseSignalFlowAttribute8D(ByteReader items, SP_IVS_SIGNAL_FLOW_ATTRIBUTES& area) {
    return WalkItems(items, [&area](uint8_t type, ByteReader body) -> uint32_t {
        // Every other type, parsable or not, is stepped over here.
        if (type != kSignalFlowAttributeType) return kIvsOk;
        area.nAttrMask |= 1u << (kSignalFlowAttributeType - kFirstAttributeType);
        // The lane count is followed by one byte that is stepped over.
        if (!body.ReadU8(area.nLaneCount) || !body.Skip(1)) return kIvsBadData;
        SP_LOG_DUMP("[ParseSignalFlowAttribute8D] arrtibute8D.laneCount = %d \n", area.nLaneCount);
        // Bound checked before any lane is read, so astLane stays in range.
        if (area.nLaneCount > SP_IVS_SIGNAL_LANES_MAX) return kIvsBadData;
        // Each lane is 4 bytes: id, direction, then a little-endian 16-bit vehicle count.
        for (uint8_t i = 0; i < area.nLaneCount; ++i) {
            SP_IVS_SIGNAL_LANE& lane = area.astLane[i];
            if (!(body.ReadU8(lane.nLaneId) && body.ReadU8(lane.nDirection) && body.ReadU16LE(lane.nVehicleCount)))
                return kIvsBadData;
        }
        return kIvsOk;
    });
}

}  // namespace StreamParser
}  // namespace Quolex
