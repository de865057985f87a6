// WAV files: pushed through the WAV stream parser; each block of samples is read back as
// stored.
#pragma once

#include "file/FileParseBase.h"

namespace Quolex {
namespace StreamParser {

class CWavFile : public CFileParseBase {
public:
    CWavFile();
};

}  // namespace StreamParser
}  // namespace Quolex
