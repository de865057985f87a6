#include "stream/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {

// Placeholder until the signature table lands: nothing is recognised yet.
uint32_t CFileTypeDetector::Probe(CLogicData& /*probe*/) { return 0; }

IStreamAnalzyer* CFileTypeDetector::CreateStreamParser(uint32_t /*streamType*/) { return nullptr; }

}  // namespace StreamParser
}  // namespace Quolex
