#include "stream/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {

namespace {
CFileTypeDetector::StreamParserFactory g_extraFactory = nullptr;
}  // namespace

void CFileTypeDetector::SetExtraStreamParserFactory(StreamParserFactory factory) { g_extraFactory = factory; }

// Placeholder until the signature table lands: nothing is recognised yet.
uint32_t CFileTypeDetector::Probe(CLogicData& /*probe*/) { return 0; }

IStreamAnalzyer* CFileTypeDetector::CreateStreamParser(uint32_t streamType) {
    if (g_extraFactory != nullptr) {
        if (IStreamAnalzyer* parser = g_extraFactory(streamType)) return parser;
    }
    return nullptr;
}

}  // namespace StreamParser
}  // namespace Quolex
