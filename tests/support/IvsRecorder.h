// Records every call of an SP_ParseIVS callback with copies of the records (and of what the
// 0xA2 holder and the traffic records point to), so that tests look at them after the call.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "StreamParser.h"
#include "support/IvsPayloadBuilder.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

// regions[p] holds the regions of plans[p]; both are copied out of the pointers inside the traffic
// record.
struct IvsTrafficCopy {
    SP_IVS_TRAFFIC traffic;
    std::vector<SP_IVS_TRAFFIC_PLAN> plans;
    std::vector<std::vector<SP_IVS_TRAFFIC_REGION>> regions;  // per plan
};

struct IvsCall {
    uint32_t type = 0;
    uint32_t byteLen = 0;
    // True when the callback got null records; bytes then stays empty while byteLen keeps what was
    // passed.
    bool null = true;
    Bytes bytes;
    std::vector<SP_IVS_A1_LONG_OBJ> longRecords;  // type 0xA2
    std::vector<IvsTrafficCopy> traffic;           // type 177

    // Reads bytes as whole T records; a tail shorter than sizeof(T) is dropped, and memcpy avoids
    // reading through a misaligned pointer.
    template <typename T>
    std::vector<T> As() const {
        std::vector<T> out(bytes.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
};

class IvsRecorder {
public:
    // Copies the raw bytes of every call first; the two typed branches below add deep copies of
    // what those bytes point to.
    static void Callback(uint32_t type, void* records, uint32_t byteLen, void* user) {
        auto* self = static_cast<IvsRecorder*>(user);
        IvsCall call;
        call.type = type;
        call.byteLen = byteLen;
        call.null = records == nullptr;
        if (records != nullptr) {
            const auto* p = static_cast<const uint8_t*>(records);
            call.bytes.assign(p, p + byteLen);
        }
        // The bytes hold only the holder; its records sit behind pRecords, counted as nByteLen /
        // sizeof(SP_IVS_A1_LONG_OBJ).
        if (type == SP_IVS_RECORD_A1_LONG && records != nullptr) {
            const auto* holder = static_cast<const SP_IVS_A1_LONG_HOLDER*>(records);
            call.longRecords.assign(holder->pRecords, holder->pRecords + holder->nByteLen / sizeof(SP_IVS_A1_LONG_OBJ));
        }
        if (type == SP_IVS_RECORD_TRAFFIC && records != nullptr) {
            const auto* t = static_cast<const SP_IVS_TRAFFIC*>(records);
            // byteLen gives the number of traffic records; each one's plans and their regions are
            // followed by nPlanCount and nRegionCount.
            for (size_t i = 0; i < byteLen / sizeof(SP_IVS_TRAFFIC); ++i) {
                IvsTrafficCopy c;
                c.traffic = t[i];
                for (size_t p = 0; p < t[i].nPlanCount; ++p) {
                    const SP_IVS_TRAFFIC_PLAN& plan = t[i].pPlans[p];
                    c.plans.push_back(plan);
                    c.regions.emplace_back(plan.pRegions, plan.pRegions + plan.nRegionCount);
                }
                call.traffic.push_back(c);
            }
        }
        self->calls.push_back(call);
    }

    uint32_t Parse(uint32_t parseType, const Bytes& payload) {
        // An empty payload goes in as a null pointer with length 0. Calls append to calls across
        // Parse calls and are never cleared.
        return SP_ParseIVS(payload.empty() ? nullptr : payload.data(), static_cast<uint32_t>(payload.size()),
                           parseType, &IvsRecorder::Callback, this);
    }

    std::vector<IvsCall> calls;
};

// One expected callback: record type, byte length, null records.
struct IvsCallShape {
    uint32_t type;
    uint32_t byteLen;
    bool null;
};

// Reduces each call to its type, length and null flag, for comparing against an expected list with
// EXPECT_EQ.
inline std::vector<IvsCallShape> Shapes(const std::vector<IvsCall>& calls) {
    std::vector<IvsCallShape> out;
    for (const IvsCall& c : calls) out.push_back({c.type, c.byteLen, c.null});
    return out;
}

inline bool operator==(const IvsCallShape& a, const IvsCallShape& b) {
    return a.type == b.type && a.byteLen == b.byteLen && a.null == b.null;
}

// gtest uses this to print shapes in failure messages.
inline void PrintTo(const IvsCallShape& s, std::ostream* os) {
    *os << "{type " << s.type << ", len " << s.byteLen << (s.null ? ", null}" : "}");
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
