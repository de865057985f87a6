// Parse type 3: scene records of 144 bytes laid end to end; bytes after the last whole
// record are ignored. Each record carries up to 16 points from offset 80.
#include "ivs/IVSParser.h"
#include "ivs/IVSRecords.h"
#include "rodir/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr size_t kMinLen = 8;
// The cap checked on the computed record count.
constexpr size_t kMaxScenes = 512;
constexpr size_t kPointsAt = offsetof(SP_IVS_SCENE, astPoint);

// r is a copy limited to one record. The point count is checked before any point is read, so
// astPoint never overflows. Seek skips any bytes between the count and the points.
bool ReadScene(ByteReader r, SP_IVS_SCENE& s) {
    bool ok = r.ReadU32LE(s.nValue0) && r.ReadU16LE(s.nValue4) && r.ReadU16LE(s.nValue6) &&
              r.CopyBytes(s.abyData, sizeof(s.abyData)) && r.CopyBytes(s.abyValue72, sizeof(s.abyValue72)) &&
              r.ReadU8(s.nPointCount) && r.Seek(kPointsAt);
    if (!ok || s.nPointCount > SP_IVS_SCENE_MAX_POINTS) return false;
    for (uint8_t i = 0; ok && i < s.nPointCount; ++i)
        ok = r.ReadU16LE(s.astPoint[i].nX) && r.ReadU16LE(s.astPoint[i].nY);
    return ok;
}

}  // namespace

uint32_t ParseIVSTrackEx3(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    if (data == nullptr || len < kMinLen) {
        SP_LOG_ERROR("[ParseIVSTrackEx3] data is not enough! len =  %d\n", len);
        return kIvsLength;
    }
    // Whole records only. For example, len 300 gives 2 records. Lengths from 8 up to one byte
    // short of a record give 0 and fail with 18.
    const size_t count = len / sizeof(SP_IVS_SCENE);
    if (count == 0 || count > kMaxScenes) {
        SP_LOG_ERROR("[ParseIVSTrackEx3] scene_points is not allowed! nIvsObjNum =  %d\n", static_cast<int>(count));
        return kIvsLength;
    }
    auto records = AllocateRecords<SP_IVS_SCENE>(count);
    if (!records) {
        SP_LOG_ERROR("[ParseIVSTrackEx3] out of memory %d * %d\n", static_cast<int>(count),
                     static_cast<int>(sizeof(SP_IVS_SCENE)));
        return kIvsNoMemory;
    }
    ByteReader r(data, len);
    for (size_t i = 0; i < count; ++i) {
        ByteReader scene;
        // Any bad record returns 9 with nothing delivered, including records already read.
        if (!r.SubReader(sizeof(SP_IVS_SCENE), scene) || !ReadScene(scene, records[i])) {
            SP_LOG_ERROR("[ParseIVSTrackEx3] point count of record %d is out of range! nPointCount = %d\n",
                         static_cast<int>(i), records[i].nPointCount);
            return kIvsBadData;
        }
    }
    Deliver(cb, user, SP_IVS_RECORD_SCENE, records.get(), count);
    return kIvsOk;
}

}  // namespace StreamParser
}  // namespace Quolex
