// SP_ParseIVS over every parse type: the first input byte picks the type (0, 1, 2, 3, 21 and
// one unknown type), the rest is the payload, copied into an exact-size block so that a read
// past it shows. The callback reads every byte it is handed, and what the 0xA2 holder, the
// face objects and the traffic records point to.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "StreamParser.h"

namespace {

constexpr uint32_t kParseTypes[] = {SP_IVS_PARSE_TRACK,     SP_IVS_PARSE_TRACK_EX, SP_IVS_PARSE_TRACK_EX2,
                                    SP_IVS_PARSE_TRACK_EX3, SP_IVS_PARSE_TRACK_EX15, 4};

void TouchRecords(uint32_t type, void* records, uint32_t byteLen, void*) {
    const auto* bytes = static_cast<const unsigned char*>(records);
    FuzzSupport::Keep(FuzzSupport::Touch(bytes, byteLen));
    if (records == nullptr) return;
    if (type == SP_IVS_RECORD_A1_LONG) {
        const auto* holder = static_cast<const SP_IVS_A1_LONG_HOLDER*>(records);
        FuzzSupport::Keep(FuzzSupport::Touch(reinterpret_cast<const unsigned char*>(holder->pRecords), holder->nByteLen));
    } else if (type == SP_IVS_RECORD_COMMON_OBJ) {
        const auto* objects = static_cast<const SP_IVS_COMMON_OBJ*>(records);
        for (uint32_t i = 0; i < byteLen / sizeof(SP_IVS_COMMON_OBJ); ++i)
            FuzzSupport::Keep(FuzzSupport::Touch(objects[i].pFaceData, objects[i].nFaceDataLen));
    } else if (type == SP_IVS_RECORD_TRAFFIC) {
        const auto* traffic = static_cast<const SP_IVS_TRAFFIC*>(records);
        for (uint32_t i = 0; i < byteLen / sizeof(SP_IVS_TRAFFIC); ++i)
            for (uint16_t p = 0; p < traffic[i].nPlanCount; ++p) {
                const SP_IVS_TRAFFIC_PLAN& plan = traffic[i].pPlans[p];
                FuzzSupport::Keep(FuzzSupport::Touch(reinterpret_cast<const unsigned char*>(plan.pRegions),
                                                     plan.nRegionCount * sizeof(SP_IVS_TRAFFIC_REGION)));
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t parseType = kParseTypes[data[0] % (sizeof(kParseTypes) / sizeof(kParseTypes[0]))];
    const size_t len = size - 1;
    std::unique_ptr<unsigned char[]> payload(new unsigned char[len ? len : 1]);
    for (size_t i = 0; i < len; ++i) payload[i] = data[1 + i];
    (void)SP_ParseIVS(len ? payload.get() : nullptr, static_cast<uint32_t>(len), parseType, TouchRecords, nullptr);
    return 0;
}
