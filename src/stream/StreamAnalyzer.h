// The stream front: the object behind every stream-parser handle.
//
// The caller pushes a live byte stream in blocks of any size and takes the frames out one at a
// time. Until the stream type is known (given by the caller or found by the detector) every
// block is kept, up to 4 MiB; then the one container parser for the type is created and is
// handed everything kept so far. Each ParseData drops the frames not taken since the previous
// one. Video frames of KXAV (and SVC) streams get the extended record of the key frame they
// belong to attached when they are taken.
//
// Threads: one thread at a time drives ParseData, GetOneFrame, FlushBuffer, ClearBuffer,
// GetRemainData and the parameters. SetEncryptKey may run on any thread at any time (the key
// store has its own lock), and so may GetErrorCode and GetStreamType.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/Error.h"
#include "core/FrameInfo.h"
#include "core/LogicData.h"
#include "core/SPMutex.h"
#include "core/IStreamAnalzyer.h"
#include "stream/detect/FileTypeDetector.h"

namespace Quolex {
namespace StreamParser {

class CStreamAnalyzer : public IFrameCallBack, public IGetError {
public:
    // Undetected input beyond this is dropped except for its last 4 bytes.
    static constexpr int32_t kMaxDetectionInput = 4 * 1024 * 1024;
    static constexpr uint32_t kKeyBufferReserve = 1024;
    // Kind-8 key entries waiting for the next parse. The decryptor keeps ten keys, so a far
    // larger backlog only means a caller adding keys in a loop without parsing; it is refused
    // (12) instead of growing without bound.
    static constexpr uint32_t kMaxPendingKey8Bytes = 65536;

    explicit CStreamAnalyzer(uint32_t bufferSize);
    ~CStreamAnalyzer() override;
    CStreamAnalyzer(const CStreamAnalyzer&) = delete;
    CStreamAnalyzer& operator=(const CStreamAnalyzer&) = delete;

    // Fixes the stream type; call before Initialize. 0 leaves detection to the data.
    void SetType(uint32_t streamType) { m_streamType.store(streamType, std::memory_order_relaxed); }

    // Reserves the input buffers and the key buffer. 0, or 13.
    uint32_t Initialize();

    // Parses one block. The block is not copied: it must stay unchanged and alive until the
    // next ParseData or ClearBuffer, since queued frames and the kept input may point into it.
    // 0; 15 while the type is unknown; 3 for a type without a stream parser; 13 on memory
    // exhaustion or a null block; or the container parser's own error.
    uint32_t ParseData(uint8_t* data, uint32_t length);

    // The oldest queued frame. 14 when none is queued (outputs untouched). `ext` receives the
    // extended key-frame record that belongs to the frame, if there is one; otherwise it is
    // left as passed.
    uint32_t GetOneFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext);

    // The bytes kept for the next parse, valid until the next call on this object. 6 for a
    // null out pointer.
    uint32_t GetRemainData(const uint8_t** data, uint32_t* length);

    // Lets the container parser deliver what it still holds (end of input); the frames are
    // appended to the queue. 15 while there is no container parser.
    uint32_t FlushBuffer();

    // Drops queued frames and all buffered input. The parser, the type and the keys stay.
    uint32_t ClearBuffer();

    uint32_t GetStreamType() const { return m_streamType.load(std::memory_order_relaxed); }

    // Stores a key for the container parser; it is handed over at the start of the next
    // ParseData. Kind 1 replaces the kind-1 key; kind-8 keys given before the next ParseData
    // accumulate in one buffer. 0; 6 for a null key, a length <= 0 (as signed) or another
    // kind; 13 when the key cannot be stored.
    uint32_t SetEncryptKey(uint32_t kind, const uint8_t* key, uint32_t length);

    // String-keyed parameters of the container parser, which is created first if the type is
    // known by now. The result is the parser's flag; true when no parser could be created.
    bool SetParam(const char* key, uint32_t value);
    bool GetParam(const char* key, uint32_t& value);

    uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) override;
    uint32_t GetErrorCode() override { return m_error.GetError(); }

    uint32_t BufferSize() const { return m_bufferSize; }
    // The detector's view of the undetected input (empty once detection has started over).
    const CLogicData& ProbeInput() const { return m_probe; }

protected:
    // Examines the probe input for the stream type; 0 while undecided.
    virtual uint32_t DetectStreamType(CLogicData& probe) { return m_detector.Probe(probe); }

private:
    uint32_t CreateParser();
    uint32_t KeepUndetectedInput();
    void HandOverKey();
    void ClearFrames();
    uint32_t FileKeyRecord(int32_t sequence, const ExtKXAVIFrameInfo& ext);
    void AttachKeyRecord(const FrameInfo& frame, ExtKXAVIFrameInfo& ext) const;
    uint32_t Fail(uint32_t code) {
        m_error.SetError(code);
        return code;
    }

    uint32_t m_bufferSize;
    bool m_parserReady = false;
    CError m_error;
    CLogicData m_input;
    CLogicData m_probe;
    std::unique_ptr<IStreamAnalzyer> m_parser;
    // First-in-first-out: frames before m_queueHead have been taken. Storage is reused
    // between calls.
    std::vector<FrameInfo> m_queue;
    size_t m_queueHead = 0;
    std::map<int32_t, ExtKXAVIFrameInfo> m_keyRecords;
    ExtKXAVIFrameInfo m_lastKeyRecord;
    std::atomic<uint32_t> m_streamType{0};
    uint32_t m_keyKind = 0;
    std::vector<uint8_t> m_key1;
    CDataBuffer m_key8;
    CFileTypeDetector m_detector;
    CSPMutex m_keyLock;
    std::atomic<bool> m_keyPending{false};
    bool m_keyRecordSeen = false;
};

}  // namespace StreamParser
}  // namespace Quolex
