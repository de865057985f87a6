// Creates the file-format parser for a stream type. Kept in the file layer (the stream layer's
// detector cannot name file parsers without including the layer above it).
#pragma once

#include <cstdint>

#include "file/IFileAnalzyer.h"

namespace Quolex {
namespace StreamParser {

// A factory consulted before the built-in table (tests register parsers of their own through
// it). Null removes it. Set it before parsers are created; not synchronised.
using FileParserFactory = IFileAnalzyer* (*)(uint32_t streamType);
void SetExtraFileParserFactory(FileParserFactory factory);

// The file parser for a stream type (owned by the caller), or null when this build has none.
IFileAnalzyer* CreateFileParser(uint32_t streamType);

}  // namespace StreamParser
}  // namespace Quolex
