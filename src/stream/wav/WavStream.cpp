/*
 * Parses WAV input that arrives in pieces: ParseData and FlushBuffer both go through Run, which
 * reads the wave format header once at a fixed offset, then looks for the "data" chunk, then hands
 * its bytes to Deliver block by block. The members m_fmtRead, m_dataFound, m_dataLeft and
 * m_searchFrom carry progress from one call to the next. Every pass through Run ends in KeepFrom
 * with the first position not yet consumed. FlushBuffer sets atEnd, so a block cut short by the
 * end of the input is delivered instead of waited for.
 */
#include "stream/wav/WavStream.h"

#include <algorithm>

namespace Quolex {
namespace StreamParser {
namespace {

using namespace RIFF;

// 12 bytes of RIFF head plus 4 of "fmt " plus the 20 read by ReadFormat: 16 + 20 = 36 bytes must
// be there before the format can be read.
constexpr int32_t kFirstCallBytes = 36;
constexpr int32_t kFormatOffset = 16;        // the format chunk's size, right after "fmt "
constexpr int32_t kFormatRead = 20;          // its size and the 16-byte wave format header
constexpr int32_t kRiffHeadSize = 12;
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagImaAdpcm = 17;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr int32_t kBits8 = 8;
constexpr int32_t kBits16 = 16;
constexpr uint64_t kMsPerSecond = 1000;

// Any other tag gives 0; its samples are still delivered, with encode type 0.
uint32_t EncodeTypeOf(uint16_t tag) {
    switch (tag) {
        case kTagPcm: return ENC_AUDIO_PCM16;
        case kTagALaw: return ENC_AUDIO_G711A;
        case kTagMuLaw: return ENC_AUDIO_G711U;
        case kTagImaAdpcm: return ENC_AUDIO_IMA_ADPCM;
        default: return 0;
    }
}

}  // namespace

uint32_t CWavStream::ParseData(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr || !data.HasBlock()) return ERR_NULL_PARAM;
    return Run(data, sink, false);
}

uint32_t CWavStream::FlushBuffer(CLogicData& data, IFrameCallBack* sink) {
    if (sink == nullptr) return ERR_NULL_PARAM;
    static uint8_t empty[1];
    uint32_t result = data.SetData(empty, 0);
    if (result != ERR_SUCCESS) return result;
    // With atEnd set, a trailing block shorter than the block size is delivered. If the format was
    // never read, Run returns success without delivering anything.
    result = Run(data, sink, true);
    if (result == ERR_SUCCESS) result = data.KeepFrom(data.GetSize());
    return result;
}

bool CWavStream::ReadFormat(CLogicData& data) {
    if (data.GetSize() < kFirstCallBytes) return false;
    uint8_t scratch[kFormatRead];
    const uint8_t* p = data.Peek(kFormatOffset, kFormatRead, scratch);
    if (p == nullptr) return false;
    ByteReader reader(p, kFormatRead);
    constexpr size_t kFmtSizeField = 4;  // the format chunk's size; the header read is fixed
    if (!reader.Skip(kFmtSizeField) || !ReadWaveFormat(reader, m_format)) return false;
    m_encodeType = EncodeTypeOf(m_format.wFormatTag);
    // Any other sample width is reported as 16 bits.
    m_bitsPerSample = (m_format.wBitsPerSample == kBits8 || m_format.wBitsPerSample == kBits16)
                          ? m_format.wBitsPerSample : kBits16;
    // For IMA ADPCM each frame is exactly one coded block; nBlockAlign 0 keeps the 4096-byte
    // default.
    if (m_format.wFormatTag == kTagImaAdpcm && m_format.nBlockAlign != 0) m_blockSize = m_format.nBlockAlign;
    m_fmtRead = true;
    // The search for "data" begins after the 12-byte RIFF head.
    m_searchFrom = kRiffHeadSize;
    return true;
}

bool CWavStream::FindData(CLogicData& data, int32_t& pos, int32_t& keep) {
    const int32_t size = data.GetSize();
    uint8_t scratch[kChunkHeadSize];
    // FindByte jumps to the next copy of the code's first byte, and the full four bytes are
    // compared only there. A mismatch resumes one byte later.
    for (int32_t p = std::max(pos, m_searchFrom); p <= size - 4;) {
        const int32_t hit = data.FindByte(p, size - 3, static_cast<uint8_t>(kData >> 24));
        if (hit < 0) break;
        if (LoadU32BE(data.Peek(hit, 4, scratch)) != kData) {
            p = hit + 1;
            continue;
        }
        // The code is there but its length is not yet. Keeping from hit lets the next call find
        // the whole header again.
        if (size - hit < static_cast<int32_t>(kChunkHeadSize)) {  // wait for the size
            keep = hit;
            // Reset so the next call scans from the start of what it is given.
            m_searchFrom = 0;
            return false;
        }
        const uint32_t length = LoadU32LE(data.Peek(hit + 4, 4, scratch) );
        m_unbounded = length == 0 || length == kUnknownLength;
        m_dataLeft = length;
        m_dataFound = true;
        // pos now points at the first sample byte, past the chunk header.
        pos = hit + static_cast<int32_t>(kChunkHeadSize);
        return true;
    }
    // Nothing before the last three bytes can begin the code any more.
    keep = std::max(0, size - 3);
    m_searchFrom = 0;
    return false;
}

uint32_t CWavStream::Run(CLogicData& data, IFrameCallBack* sink, bool atEnd) {
    const int32_t size = data.GetSize();
    if (!m_fmtRead && !ReadFormat(data)) return atEnd ? ERR_SUCCESS : data.KeepFrom(0);
    int32_t pos = 0;
    if (!m_dataFound) {
        int32_t keep = 0;
        if (!FindData(data, pos, keep)) return data.KeepFrom(keep);
    }
    while (pos < size && (m_unbounded || m_dataLeft > 0)) {
        uint64_t want = m_blockSize;
        // Example: 1000 bytes left with a 4096-byte block gives want 1000. With only 600 available
        // and atEnd false, the loop stops and waits for more.
        if (!m_unbounded) want = std::min<uint64_t>(want, m_dataLeft);
        const uint32_t available = static_cast<uint32_t>(size - pos);
        if (available < want) {
            if (!atEnd) break;
            want = available;  // the input ends inside the block
        }
        Deliver(data, sink, pos, static_cast<uint32_t>(want));
        pos += static_cast<int32_t>(want);
        // Unbounded data has no count to lower; it runs until the input ends.
        if (!m_unbounded) m_dataLeft -= want;
    }
    // After the data chunk nothing more is read.
    if (!m_unbounded && m_dataLeft == 0) pos = size;
    return data.KeepFrom(pos);
}

void CWavStream::Deliver(CLogicData& data, IFrameCallBack* sink, int32_t pos, uint32_t length) {
    uint8_t* p = data.GetPointer(pos, static_cast<int32_t>(length));
    // Without a contiguous pointer nothing is delivered, and neither m_delivered nor m_frameCount
    // advances.
    if (p == nullptr) return;
    FrameInfo frame;
    ClearFrame(frame);
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nStreamType = STREAM_TYPE_WAV;
    frame.nEncodeType = m_encodeType;
    frame.pFrameData = p;
    frame.pFrameBody = p;
    frame.nFrameDataLen = length;
    frame.nFrameBodyLen = length;
    frame.nChannels = m_format.nChannels;
    // nSamplesPerSec is clamped because the frame field is a signed 32-bit value.
    frame.nSamplesPerSec = static_cast<int32_t>(std::min<uint32_t>(m_format.nSamplesPerSec, INT32_MAX));
    frame.nBitsPerSample = m_bitsPerSample;
    frame.nBitsPerSec = m_format.nAvgBytesPerSec * 8u;
    if (m_format.nAvgBytesPerSec != 0)
        frame.nTimeStamp = static_cast<uint32_t>(m_delivered * kMsPerSecond / m_format.nAvgBytesPerSec);
    m_delivered += length;
    // Sequence numbers start at 1.
    frame.nFrameSeq = ++m_frameCount;
    data.SetIndex(pos, pos);
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    sink->OnFrame(&frame, &ext);
}

}  // namespace StreamParser
}  // namespace Quolex
