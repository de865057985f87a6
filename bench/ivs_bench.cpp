// SP_ParseIVS throughput: one payload of each parse type with 50 objects (type 2: 50 A1
// objects and 50 common objects with attributes; type 21: 50 regions in plans of five),
// parsed again and again. Reports records per second (items_per_second) and bytes/s.
#include <benchmark/benchmark.h>

#include "StreamParser.h"
#include "support/IvsPayloadBuilder.h"

using namespace Quolex::StreamParser;
using namespace Quolex::StreamParser::Testing;

namespace {

constexpr int kObjects = 50;

// Parse callback: adds the number of records in one delivery to the int64_t passed as `user`. For
// fixed-size record types the count is byteLen divided by that record's struct size. Traffic
// records are counted by their regions instead, so a payload of 50 regions in plans of five counts
// 50. Unknown record types add nothing.
void CountRecords(uint32_t type, void* records, uint32_t byteLen, void* user) {
    auto* count = static_cast<int64_t*>(user);
    switch (type) {
        case SP_IVS_RECORD_TRACK: *count += byteLen / sizeof(SP_IVS_TRACK_OBJ); break;
        case SP_IVS_RECORD_TRACK_EX: *count += byteLen / sizeof(SP_IVS_TRACK_EX_OBJ); break;
        case SP_IVS_RECORD_SCENE: *count += byteLen / sizeof(SP_IVS_SCENE); break;
        case SP_IVS_RECORD_A1: *count += byteLen / sizeof(SP_IVS_A1_OBJ); break;
        case SP_IVS_RECORD_COMMON_OBJ: *count += byteLen / sizeof(SP_IVS_COMMON_OBJ); break;
        case SP_IVS_RECORD_TRAFFIC: {
            const auto* t = static_cast<const SP_IVS_TRAFFIC*>(records);
            for (uint32_t i = 0; i < byteLen / sizeof(SP_IVS_TRAFFIC); ++i)
                for (uint16_t p = 0; p < t[i].nPlanCount; ++p) *count += t[i].pPlans[p].nRegionCount;
            break;
        }
        default: break;
    }
}

// Runs SP_ParseIVS on one prebuilt payload per iteration. The callback adds to `records`, which is
// never reset, so it ends as the total over all iterations. SetItemsProcessed divided by run time
// then gives records per second. Bytes processed is the iteration count times the payload size. A
// nonzero return code marks the run as failed but does not stop the loop.
void ParseIvs(benchmark::State& state, uint32_t parseType, const Bytes& payload) {
    int64_t records = 0;
    for (auto _ : state) {
        const uint32_t rc = SP_ParseIVS(payload.data(), static_cast<uint32_t>(payload.size()), parseType,
                                        CountRecords, &records);
        if (rc != SP_SUCCESS) state.SkipWithError("parse failed");
        // Keeps the running count observable so the parse calls cannot be optimised away.
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}

}  // namespace

// Each capture builds its payload once, at registration, so payload construction is not timed.
BENCHMARK_CAPTURE(ParseIvs, Track, SP_IVS_PARSE_TRACK, SampleTrackPayload(kObjects));
BENCHMARK_CAPTURE(ParseIvs, TrackEx, SP_IVS_PARSE_TRACK_EX, SampleTrackExPayload(kObjects));
BENCHMARK_CAPTURE(ParseIvs, TrackEx2, SP_IVS_PARSE_TRACK_EX2, SampleTrackEx2Payload(kObjects));
BENCHMARK_CAPTURE(ParseIvs, Scenes, SP_IVS_PARSE_TRACK_EX3, SampleSceneEx3Payload(kObjects));
BENCHMARK_CAPTURE(ParseIvs, Traffic, SP_IVS_PARSE_TRACK_EX15, SampleTrafficPayload(kObjects));

BENCHMARK_MAIN();
