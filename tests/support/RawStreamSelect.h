// How the raw-stream fuzz target reads its input, shared with the regression test that
// replays its findings: byte 0 picks the parser, byte 1 the block sizes, the rest is the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream/raw/RawH263Stream.h"
#include "stream/raw/RawH264Stream.h"
#include "stream/raw/RawH265Stream.h"
#include "stream/raw/RawMPEG2Stream.h"
#include "stream/raw/RawMPEG4Stream.h"
#include "stream/raw/RawSvacStream.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {

inline std::unique_ptr<IStreamAnalzyer> MakeRawStream(uint8_t selector) {
    switch (selector % 7) {
        case 0: return std::make_unique<CRawMPEG4Stream>();
        case 1: return std::make_unique<CRawMPEG4StreamEx>();
        case 2: return std::make_unique<CRawH264Stream>();
        case 3: return std::make_unique<CRawH265Stream>();
        case 4: return std::make_unique<CRawMPEG2Stream>();
        case 5: return std::make_unique<CRawSvacStream>();
        default: return std::make_unique<CRawH263Stream>();
    }
}

// Size of the turn-th block (from 1): sizing 0 means one block of everything.
inline size_t RawFuzzBlockSize(uint8_t sizing, size_t turn, size_t left) {
    const size_t n = sizing == 0 ? left : 1 + (sizing * turn) % 61;
    return n < left ? n : left;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex
