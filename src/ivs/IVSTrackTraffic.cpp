// Parse type 21: a sequence of blocks (u16 type at 0, u32 total length at 4, head of 8 bytes).
// Blocks of type 13 carry traffic plans, each plan an entry with its u16 total length at 6 and
// its 8-byte regions after an 8-byte head.
//
// The walk runs twice over the same bytes: once to check every count and length and to add up
// the plans and regions, once to fill one result block holding the traffic records, then the
// plans, then the regions. A failure can therefore only come from the first walk, before
// anything is allocated.
#include <algorithm>
#include <array>

#include "ivs/IVSParser.h"
#include "ivs/IVSRecords.h"
#include "rodir/ByteReader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr size_t kBlockHeadLen = 8;
constexpr uint16_t kTrafficBlockType = 13;
constexpr size_t kMaxTrafficBlocks = 32;
constexpr size_t kPlanHeadLen = 8;
constexpr size_t kPlanLengthAt = 6;
constexpr size_t kMaxPlans = 32;
constexpr size_t kRegionLen = 8;
constexpr size_t kMaxRegions = 32;

// Where the filling walk writes; null members during the checking walk.
struct TrafficCursor {
    SP_IVS_TRAFFIC_PLAN* plans = nullptr;
    SP_IVS_TRAFFIC_REGION* regions = nullptr;
    size_t planCount = 0;
    size_t regionCount = 0;
    bool Filling() const { return plans != nullptr; }
};

// The next entry of a walk: its length field read from a copy of the reader, then a
// sub-reader over the whole entry. False (and the walk ends) for a length below 1, one past
// the data or a head that does not fit.
bool NextEntry(ByteReader& r, size_t headLen, size_t lengthAt, bool wideLength, ByteReader& entry) {
    if (r.remaining() < headLen) return false;
    ByteReader peek = r;
    uint32_t length = 0;
    uint16_t length16 = 0;
    const bool ok = wideLength ? peek.Skip(lengthAt) && peek.ReadU32LE(length)
                               : peek.Skip(lengthAt) && peek.ReadU16LE(length16);
    if (!wideLength) length = length16;
    return ok && length >= 1 && r.SubReader(length, entry);
}

}  // namespace

static uint32_t ParseIVSTrackTrafficPlanRegion(ByteReader regions, TrafficCursor& cursor,
                                               SP_IVS_TRAFFIC_PLAN* plan) {
    if (regions.remaining() < kRegionLen) return kIvsNullInput;
    const size_t count = regions.remaining() / kRegionLen;
    if (count < 1 || count > kMaxRegions) {
        SP_LOG_ERROR("[ParseIVSTrackTrafficPlanRegion] scene_points is not allowed! nIvsTrafficPlanRegionNum =  %d\n",
                     static_cast<int>(count));
        return kIvsLength;
    }
    if (cursor.Filling()) {
        plan->pRegions = cursor.regions + cursor.regionCount;
        plan->nRegionCount = static_cast<uint16_t>(count);
        for (size_t i = 0; i < count; ++i) {
            SP_IVS_TRAFFIC_REGION& out = plan->pRegions[i];
            uint8_t v0 = 0;
            uint8_t v1 = 0;
            (void)(regions.ReadU8(v0) && regions.ReadU8(v1) && regions.Skip(2) && regions.ReadU32LE(out.nValue4));
            out.nValue0 = v0;
            out.nValue1 = v1;
        }
    }
    cursor.regionCount += count;
    return kIvsOk;
}

static uint32_t ParseIVSTrackTrafficPlan(ByteReader data, TrafficCursor& cursor, SP_IVS_TRAFFIC* traffic) {
    if (data.remaining() < kPlanHeadLen) {
        SP_LOG_ERROR("[ParseIVSTrackTrafficPlan] data is not enough! len =  %d\n", static_cast<int>(data.remaining()));
        return kIvsLength;
    }
    std::array<ByteReader, kMaxPlans> entries;
    size_t count = 0;
    ByteReader entry;
    while (NextEntry(data, kPlanHeadLen, kPlanLengthAt, false, entry)) {
        if (count < kMaxPlans) entries[count] = entry;
        ++count;
    }
    if (count < 1 || count > kMaxPlans) {
        SP_LOG_ERROR("[ParseIVSTrackTrafficPlan] scene_points is not allowed! nIVSTrackTrafficPlanNum =  %d\n",
                     static_cast<int>(count));
        return kIvsLength;
    }
    if (cursor.Filling()) {
        traffic->pPlans = cursor.plans + cursor.planCount;
        traffic->nPlanCount = static_cast<uint16_t>(count);
    }
    for (size_t i = 0; i < count; ++i) {
        ByteReader& e = entries[i];
        SP_IVS_TRAFFIC_PLAN* plan = cursor.Filling() ? &traffic->pPlans[i] : nullptr;
        if (plan != nullptr) {
            uint8_t v0 = 0;
            ByteReader head = e;
            (void)(head.ReadU8(v0) && head.Skip(1) && head.ReadU16LE(plan->nValue2));
            plan->nValue0 = v0;
        }
        ByteReader regions;
        const size_t regionBytes = e.size() > kPlanHeadLen ? e.size() - kPlanHeadLen : 0;
        (void)(e.Skip(std::min(e.size(), kPlanHeadLen)) && e.SubReader(regionBytes, regions));
        const uint32_t rc = ParseIVSTrackTrafficPlanRegion(regions, cursor, plan);
        if (rc != kIvsOk) return rc;
    }
    cursor.planCount += count;
    return kIvsOk;
}

static uint32_t WalkTraffic(const std::array<ByteReader, kMaxTrafficBlocks>& blocks, size_t count,
                            TrafficCursor& cursor, SP_IVS_TRAFFIC* records) {
    for (size_t i = 0; i < count; ++i) {
        if (records != nullptr) records[i].nBlockType = kTrafficBlockType;
        ByteReader block = blocks[i];
        if (block.size() <= kBlockHeadLen) continue;
        ByteReader plans;
        (void)(block.Skip(kBlockHeadLen) && block.SubReader(block.remaining(), plans));
        const uint32_t rc = ParseIVSTrackTrafficPlan(plans, cursor, records != nullptr ? &records[i] : nullptr);
        if (rc != kIvsOk) return rc;
    }
    return kIvsOk;
}

static uint32_t ParseIVSTrackTraffic(const std::array<ByteReader, kMaxTrafficBlocks>& blocks, size_t count,
                                     uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    if (count < 1 || count > kMaxTrafficBlocks) {
        SP_LOG_ERROR("[ParseIVSTrackTraffic] scene_points is not allowed! nIvsTrafficNum =  %d\n",
                     static_cast<int>(count));
        return kIvsLength;
    }
    if (len < kBlockHeadLen) {
        SP_LOG_ERROR("[ParseIVSTrackTraffic] data is not enough! len =  %d\n", len);
        return kIvsLength;
    }
    TrafficCursor totals;
    const uint32_t rc = WalkTraffic(blocks, count, totals, nullptr);
    if (rc != kIvsOk) return rc;

    // One block: the traffic records, then the plans, then the regions (all 4-byte aligned
    // sizes, so each part starts aligned).
    const size_t bytes = count * sizeof(SP_IVS_TRAFFIC) + totals.planCount * sizeof(SP_IVS_TRAFFIC_PLAN) +
                         totals.regionCount * sizeof(SP_IVS_TRAFFIC_REGION);
    auto block = AllocateRecords<uint64_t>((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (!block) {
        SP_LOG_ERROR("[ParseIVSTrackTraffic] out of memory %d * %d\n", static_cast<int>(count),
                     static_cast<int>(sizeof(SP_IVS_TRAFFIC)));
        return kIvsNoMemory;
    }
    auto* records = reinterpret_cast<SP_IVS_TRAFFIC*>(block.get());
    TrafficCursor fill;
    fill.plans = reinterpret_cast<SP_IVS_TRAFFIC_PLAN*>(records + count);
    fill.regions = reinterpret_cast<SP_IVS_TRAFFIC_REGION*>(fill.plans + totals.planCount);
    (void)WalkTraffic(blocks, count, fill, records);
    Deliver(cb, user, SP_IVS_RECORD_TRAFFIC, records, count);
    return kIvsOk;
}

uint32_t ParseIVSTrackEx15(const uint8_t* data, uint32_t len, SP_IVS_CALLBACK cb, void* user) {
    if (data == nullptr) return kIvsNullInput;
    if (len < kBlockHeadLen) {
        SP_LOG_ERROR("[ParseIVSTrackEx15] data is not enough! len =  %d\n", len);
        return kIvsLength;
    }
    // Every block is stepped over by its own length; type-13 blocks are kept for the traffic
    // parser (only as many as it accepts, the rest are counted).
    std::array<ByteReader, kMaxTrafficBlocks> traffic;
    size_t trafficCount = 0;
    ByteReader r(data, len);
    ByteReader block;
    constexpr size_t kBlockLengthAt = 4;
    while (NextEntry(r, kBlockHeadLen, kBlockLengthAt, true, block)) {
        ByteReader head = block;
        uint16_t type = 0;
        if (!head.ReadU16LE(type) || type != kTrafficBlockType) continue;
        if (trafficCount < kMaxTrafficBlocks) traffic[trafficCount] = block;
        ++trafficCount;
    }
    if (trafficCount == 0) return kIvsOk;
    return ParseIVSTrackTraffic(traffic, trafficCount, len, cb, user);
}

}  // namespace StreamParser
}  // namespace Quolex
