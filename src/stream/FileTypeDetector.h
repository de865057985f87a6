// Finds the stream type of unknown data, and creates the parser for a stream type.
#pragma once

#include <cstdint>

#include "core/LogicData.h"
#include "core/StreamAnalzyer.h"

namespace Quolex {
namespace StreamParser {

class CFileTypeDetector {
public:
    // A factory consulted before the built-in table (tests register parsers of their own
    // through it). Null removes it. Set it before parsers are created; not synchronised.
    using StreamParserFactory = IStreamAnalzyer* (*)(uint32_t streamType);
    static void SetExtraStreamParserFactory(StreamParserFactory factory);

    // Examines the probe input; returns the stream type or 0 while undecided. Trims the
    // probe input as detection requires.
    uint32_t Probe(CLogicData& probe);

    // The stream parser for a stream type (owned by the caller), or null when this build has
    // no stream parser for it.
    IStreamAnalzyer* CreateStreamParser(uint32_t streamType);
};

}  // namespace StreamParser
}  // namespace Quolex
