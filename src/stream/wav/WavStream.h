// Stream parser of WAV (stream type 17): reads the wave format header that follows the RIFF
// head, finds the "data" chunk and cuts its samples into blocks of 4096 bytes (IMA ADPCM:
// one coded block of nBlockAlign bytes each). A block is delivered once all its bytes are
// there; the last one of the data chunk may be shorter. A data size of 0 or 0xFFFFFFFF
// (written by recorders that cannot seek back) means the data runs to the end of the input.
#pragma once

#include <cstdint>

#include "core/IStreamAnalzyer.h"
#include "stream/avi/RiffChunks.h"

namespace Quolex {
namespace StreamParser {

class CWavStream : public IStreamAnalzyer {
public:
    static constexpr uint32_t kDefaultBlockSize = 4096;

    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return STREAM_TYPE_WAV; }
    // Delivers the samples still held as one last, shorter block.
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

    const RIFF::WaveFormat& Format() const { return m_format; }
    uint32_t BlockSize() const { return m_blockSize; }

private:
    uint32_t Run(CLogicData& data, IFrameCallBack* sink, bool atEnd);
    bool ReadFormat(CLogicData& data);
    // Finds the data chunk from pos; false with keep set when it is not there yet.
    bool FindData(CLogicData& data, int32_t& pos, int32_t& keep);
    void Deliver(CLogicData& data, IFrameCallBack* sink, int32_t pos, uint32_t length);

    bool m_fmtRead = false;
    bool m_dataFound = false;
    RIFF::WaveFormat m_format;
    uint32_t m_encodeType = 0;
    int32_t m_bitsPerSample = 0;
    bool m_unbounded = false;       // the data runs to the end of the input
    uint64_t m_dataLeft = 0;        // bytes of the data chunk not yet delivered
    uint64_t m_delivered = 0;       // bytes delivered, for the time stamps
    uint32_t m_blockSize = kDefaultBlockSize;
    int32_t m_frameCount = 0;
    int32_t m_searchFrom = 0;       // where the search for "data" goes on
};

}  // namespace StreamParser
}  // namespace Quolex
