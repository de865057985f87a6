/*
 * Binds the WAV stream parser to the shared file parser base.
 */
#include "file/wav/WavFile.h"

#include <new>

#include "stream/wav/WavStream.h"

namespace Quolex {
namespace StreamParser {

CWavFile::CWavFile() : CFileParseBase(new (std::nothrow) CWavStream) {}

}  // namespace StreamParser
}  // namespace Quolex
