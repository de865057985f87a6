#include "stream/StreamAnalyzer.h"

#include <new>

#include "stream/kxav/KXAVFrameBody.h"

namespace Quolex {
namespace StreamParser {
namespace {

bool CarriesKeyRecords(const FrameInfo& frame) {
    return frame.nStreamType == STREAM_TYPE_KXAV || frame.nStreamType == STREAM_TYPE_SVC;
}

// Sub-types whose extended record is filed under their own sequence number.
bool IsKeyFrameForFiling(uint32_t subType) {
    return subType == SUB_TYPE_I || subType == SUB_TYPE_I_VARIANT1 || subType == SUB_TYPE_I_VARIANT2 ||
           subType == SUB_TYPE_JPEG;
}

// Sub-types that look their record up by their exact sequence number; every other video
// frame takes the record of the nearest earlier key frame.
bool TakesOwnRecord(uint32_t subType) {
    return subType == SUB_TYPE_I || subType == SUB_TYPE_I_VARIANT1 || subType == SUB_TYPE_I_VARIANT2 ||
           subType == SUB_TYPE_P_VARIANT1;
}

}  // namespace

CStreamAnalyzer::CStreamAnalyzer(uint32_t bufferSize) : m_bufferSize(bufferSize) {
    ClearExt(m_lastKeyRecord);
    // The caller's buffer size raises the bytes a parser may hold for an unfinished frame.
    m_input.SetHoldLimit(bufferSize);
}

CStreamAnalyzer::~CStreamAnalyzer() {
    ClearBuffer();
    m_key8.Clear();
    m_parser.reset();
}

uint32_t CStreamAnalyzer::Initialize() {
    uint32_t result = m_probe.Reserve();
    if (result == ERR_SUCCESS) result = m_key8.Reserve(kKeyBufferReserve);
    if (result == ERR_SUCCESS) result = m_input.Reserve();
    return result;
}

uint32_t CStreamAnalyzer::CreateParser() {
    uint32_t type = GetStreamType();
    if (type == STREAM_TYPE_UNKNOWN) {
        type = DetectStreamType(m_probe);
        m_streamType.store(type, std::memory_order_relaxed);
    }
    if (type == STREAM_TYPE_UNKNOWN) return Fail(ERR_TYPE_NOT_DETECTED);
    std::unique_ptr<IStreamAnalzyer> parser(m_detector.CreateStreamParser(type));
    if (!parser) return Fail(ERR_STREAM_TYPE);
    if (parser->Initialize() != ERR_SUCCESS) return Fail(ERR_NO_MEMORY);
    m_parser = std::move(parser);
    return ERR_SUCCESS;
}

// While the type is unknown every byte stays for the parser to come, up to the detection
// limit; beyond it only the last 4 bytes (a possibly cut signature) stay and detection starts
// over.
uint32_t CStreamAnalyzer::KeepUndetectedInput() {
    const int32_t size = m_input.GetSize();
    if (size == 0) return ERR_SUCCESS;
    if (size <= kMaxDetectionInput) return m_input.KeepFrom(0);
    m_probe.Reset();
    return m_input.KeepFrom(size - 4);
}

uint32_t CStreamAnalyzer::ParseData(uint8_t* data, uint32_t length) {
    ClearFrames();
    // Refused before the inputs are touched: committing them would drop the bytes kept from
    // the previous call.
    if (data == nullptr) return Fail(ERR_NO_MEMORY);
    uint32_t result = m_input.SetData(data, length);
    if (result != ERR_SUCCESS) return Fail(result);
    if (!m_parserReady) {
        result = m_probe.SetData(data, length);
        if (result != ERR_SUCCESS) return Fail(result);
        result = CreateParser();
        if (result != ERR_SUCCESS) {
            const uint32_t kept = KeepUndetectedInput();
            return Fail(kept == ERR_NO_MEMORY ? kept : result);
        }
        m_parserReady = true;
    }
    if (!m_parser) return ERR_SUCCESS;
    HandOverKey();
    result = m_parser->ParseData(m_input, this);
    if (result != ERR_SUCCESS) return Fail(result);
    return ERR_SUCCESS;
}

void CStreamAnalyzer::HandOverKey() {
    if (!m_keyPending.load(std::memory_order_acquire)) return;
    CSPAutoMutexLock lock(&m_keyLock);
    if (!m_keyPending.load(std::memory_order_relaxed)) return;
    if (m_keyKind == 1) {
        m_parser->SetDecryptKey(1, m_key1.data(), static_cast<uint32_t>(m_key1.size()));
    } else if (m_keyKind == 8) {
        m_parser->SetDecryptKey(8, m_key8.Data(), m_key8.Size());
        m_key8.Clear();
    }
    m_keyPending.store(false, std::memory_order_relaxed);
}

void CStreamAnalyzer::ClearFrames() {
    m_queue.clear();
    m_queueHead = 0;
    m_keyRecords.clear();
}

uint32_t CStreamAnalyzer::FileKeyRecord(int32_t sequence, const ExtKXAVIFrameInfo& ext) {
    try {
        m_keyRecords.insert_or_assign(sequence, ext);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    return ERR_SUCCESS;
}

uint32_t CStreamAnalyzer::OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (frame == nullptr) return ERR_NULL_PARAM;
    try {
        m_queue.push_back(*frame);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    if (frame->nFrameType != FRAME_TYPE_VIDEO || !CarriesKeyRecords(*frame)) return ERR_SUCCESS;

    ExtKXAVIFrameInfo none;
    if (ext == nullptr) {
        ClearExt(none);
        ext = &none;
    }
    if (IsKeyFrameForFiling(frame->nFrameSubType)) {
        m_keyRecordSeen = true;
        m_lastKeyRecord = *ext;
        return FileKeyRecord(frame->nFrameSeq, *ext);
    }
    // The key frame of this group may have come in an earlier call, whose records are gone.
    if (m_keyRecords.empty() && m_keyRecordSeen) {
        const uint32_t result = FileKeyRecord(static_cast<int32_t>(m_lastKeyRecord.nIFrameSeq), m_lastKeyRecord);
        if (result != ERR_SUCCESS) return result;
    }
    if (frame->nFrameSubType == SUB_TYPE_P_VARIANT1) return FileKeyRecord(frame->nFrameSeq, *ext);
    return ERR_SUCCESS;
}

uint32_t CStreamAnalyzer::GetOneFrame(FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    if (m_queueHead >= m_queue.size()) return ERR_LIST_EMPTY;
    frame = m_queue[m_queueHead++];
    if (m_queueHead == m_queue.size()) {
        m_queue.clear();
        m_queueHead = 0;
    }
    if (!CarriesKeyRecords(frame)) return ERR_SUCCESS;
    // Decrypted in place by the container parser: the header must stop announcing encryption.
    KXAV::MarkDecrypted(frame);
    AttachKeyRecord(frame, ext);
    return ERR_SUCCESS;
}

void CStreamAnalyzer::AttachKeyRecord(const FrameInfo& frame, ExtKXAVIFrameInfo& ext) const {
    if (frame.nFrameType != FRAME_TYPE_VIDEO || m_keyRecords.empty()) return;
    const int32_t sequence = frame.nFrameSeq;  // the map takes keys by reference: no packed field
    if (TakesOwnRecord(frame.nFrameSubType)) {
        const auto it = m_keyRecords.find(sequence);
        if (it != m_keyRecords.end()) ext = it->second;
        return;
    }
    auto it = m_keyRecords.lower_bound(sequence);
    if (it == m_keyRecords.begin()) return;
    --it;
    ext = it->second;
    // The record came with a P-frame variant: its reference is that frame's, not this one's.
    if (ext.nCarrierSubType == SUB_TYPE_P_VARIANT1) ext.nRefFrameSeq = 0;
}

uint32_t CStreamAnalyzer::GetRemainData(const uint8_t** data, uint32_t* length) {
    if (data == nullptr || length == nullptr) return Fail(ERR_NULL_PARAM);
    *data = m_input.NextKeptData();
    *length = m_input.NextKeptSize();
    return ERR_SUCCESS;
}

uint32_t CStreamAnalyzer::FlushBuffer() {
    if (!m_parser) return ERR_TYPE_NOT_DETECTED;
    return m_parser->FlushBuffer(m_input, this);
}

uint32_t CStreamAnalyzer::ClearBuffer() {
    ClearFrames();
    m_input.Reset();
    return ERR_SUCCESS;
}

uint32_t CStreamAnalyzer::SetEncryptKey(uint32_t kind, const uint8_t* key, uint32_t length) {
    CSPAutoMutexLock lock(&m_keyLock);
    if (key == nullptr || static_cast<int32_t>(length) <= 0) return ERR_NULL_PARAM;
    if (kind == 1) {
        try {
            m_key1.assign(key, key + length);
        } catch (const std::bad_alloc&) {
            return ERR_NO_MEMORY;
        }
    } else if (kind == 8) {
        if (length > kMaxPendingKey8Bytes - m_key8.Size()) return ERR_BUFFER_OVERFLOW;
        if (m_key8.Append(key, length, false) != ERR_SUCCESS) return ERR_NO_MEMORY;
    } else {
        return ERR_NULL_PARAM;
    }
    m_keyKind = kind;
    m_keyPending.store(true, std::memory_order_release);
    return ERR_SUCCESS;
}

bool CStreamAnalyzer::SetParam(const char* key, uint32_t value) {
    if (!m_parserReady) {
        if (CreateParser() != ERR_SUCCESS) return true;
        m_parserReady = true;
    }
    return m_parser->SetParam(key, value);
}

bool CStreamAnalyzer::GetParam(const char* key, uint32_t& value) {
    if (!m_parserReady) {
        if (CreateParser() != ERR_SUCCESS) return true;
        m_parserReady = true;
    }
    return m_parser->GetParam(key, value);
}

}  // namespace StreamParser
}  // namespace Quolex
