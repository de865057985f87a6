// The exported C functions of the library as a whole and of stream parsers. Each one checks
// its pointers, resolves the handle (taking a reference for the call), calls one method of the
// object and returns its code. No exception leaves them: memory exhaustion (and anything else
// thrown below) becomes 13, or handle 0 for the creating functions.
#include <cstring>
#include <memory>

#include "StreamParser.h"
#include "api/HandleMgr.h"
#include "core/FrameConvert.h"
#include "core/ModuleHandle.h"
#include "stream/StreamAnalyzer.h"

using namespace Quolex::StreamParser;

namespace {

// Returned by SP_GetVersion as a pointer to static storage, so the text stays valid for as long as
// the library is loaded.
constexpr const char kVersion[] = "1.3.44.38502";

// Index 0 is the text of every code outside the table; code c has its text at index c + 1.
constexpr const char* kErrorTexts[] = {
    "Unknown error!",
    "Success!",
    "Invalid handle!",
    "File type no supported!",
    "Stream type no supported!",
    "Create thread failed!",
    "Close thread failed!",
    "Null parameters",
    "Index out of range",
    "File size is 0",
    "File bad formatted!",
    "File read error!",
    "File open error!",
    "Buffer inside dll is overflow!",
    "System is out of memory!",
    "list is empty",
    "IVS version is wrong!",
    "IVS object count out of range!",
    "IVS parse type is not supported!",
};
// The bound 18 in SP_ErrorToString must change together with this count: code 17 reads index 18,
// the last entry.
static_assert(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) == 19, "one text per code 0..17 plus the fallback");

// Which parser kinds exist per stream type; types not listed have none.
struct ParseTypeEntry {
    // The value a caller passes to SP_GetParseType.
    uint32_t streamType;
    // A bit mask of SP_PARSE_TYPE_STREAM and SP_PARSE_TYPE_FILE, naming the parser kinds this type
    // supports.
    uint32_t parseType;
};
// Types with both a stream parser and a file parser.
constexpr uint32_t kBoth = SP_PARSE_TYPE_STREAM | SP_PARSE_TYPE_FILE;
// Types 10, 24, 27 and 151 have no name and no parser of their own.
constexpr ParseTypeEntry kParseTypes[] = {
    {STREAM_TYPE_MPEG4_OLD, kBoth},
    {STREAM_TYPE_KXPT, kBoth},
    {STREAM_TYPE_NEW, kBoth},
    {STREAM_TYPE_AUDIO, kBoth},
    {STREAM_TYPE_PS, kBoth},
    {STREAM_TYPE_KXAV, kBoth},
    {STREAM_TYPE_RAW, kBoth},
    {STREAM_TYPE_TS, kBoth},
    {STREAM_TYPE_SVC, kBoth},
    {STREAM_TYPE_AVI, kBoth},
    {STREAM_TYPE_CGI, kBoth},
    {STREAM_TYPE_WAV, kBoth},
    {STREAM_TYPE_FLV, kBoth},
    {STREAM_TYPE_MPEG4, kBoth},
    {STREAM_TYPE_H264, kBoth},
    {STREAM_TYPE_H265, kBoth},
    {24, kBoth},
    {STREAM_TYPE_MPEG2, kBoth},
    {STREAM_TYPE_SVAC, kBoth},
    {STREAM_TYPE_H263, kBoth},
    {STREAM_TYPE_KXPS, kBoth},
    {STREAM_TYPE_HENGYI, kBoth},
    {STREAM_TYPE_HUANGHE, kBoth},
    {STREAM_TYPE_LANGCHI, kBoth},
    {STREAM_TYPE_TDWY, kBoth},
    {STREAM_TYPE_DALI, kBoth},
    {STREAM_TYPE_LVFF, kBoth},
    {STREAM_TYPE_MDVRX, kBoth},
    {STREAM_TYPE_PU8000, kBoth},
    {STREAM_TYPE_DVR, kBoth},
    {STREAM_TYPE_IFV, kBoth},
    {STREAM_TYPE_264DV, kBoth},
    {STREAM_TYPE_ZWSJ, kBoth},
    {STREAM_TYPE_SANLI, kBoth},
    {STREAM_TYPE_HIKPRIV, kBoth},
    {STREAM_TYPE_HIKPS, kBoth},
    {STREAM_TYPE_STAR, kBoth},
    {STREAM_TYPE_ZLAV, kBoth},
    {STREAM_TYPE_HB, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_RTP, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_VOB, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_RM, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_H3C, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_LIYUAN, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_SSAV, SP_PARSE_TYPE_STREAM},
    {151, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_STAR_EX, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_DONGYANG, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_CREARO, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_XGZT, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_KXOLD, SP_PARSE_TYPE_STREAM},
    {STREAM_TYPE_ASF, SP_PARSE_TYPE_FILE},
    {10, SP_PARSE_TYPE_FILE},
    {STREAM_TYPE_MP4, SP_PARSE_TYPE_FILE},
    {STREAM_TYPE_MKV, SP_PARSE_TYPE_FILE},
    {27, SP_PARSE_TYPE_FILE},
    {STREAM_TYPE_MP3, SP_PARSE_TYPE_FILE},
    {STREAM_TYPE_AAC, SP_PARSE_TYPE_FILE},
};

// Linear scan in which the first matching entry wins. An unlisted type gives 0, meaning neither
// kind; for example STREAM_TYPE_ASF gives only SP_PARSE_TYPE_FILE.
uint32_t ParseTypeOf(uint32_t streamType) {
    for (const ParseTypeEntry& entry : kParseTypes)
        if (entry.streamType == streamType) return entry.parseType;
    return 0;
}

// The RTP record's fields in the order they are handed to the parser, with their offsets.
struct RtpKey {
    // The name passed to the analyzer's SetParam and GetParam.
    const char* key;
    // Each offset is read and written as one uint32_t (4 bytes) of the caller's SP_RTP_PARAM.
    size_t offset;
};
// SP_SetParam and SP_GetParam both walk this table, so one more RTP field needs only one more
// entry here.
constexpr RtpKey kRtpKeys[] = {
    {"rtp_payload_type", offsetof(SP_RTP_PARAM, nPayloadType)},
    {"rtp_encode_type", offsetof(SP_RTP_PARAM, nEncodeType)},
    {"rtp_audio_sample", offsetof(SP_RTP_PARAM, nAudioSample)},
    {"rtp_audio_channels", offsetof(SP_RTP_PARAM, nAudioChannels)},
    {"rtp_channel_count", offsetof(SP_RTP_PARAM, nChannelCount)},
    {"rtp_channel_id", offsetof(SP_RTP_PARAM, nChannelId)},
    {"rtp_discard_flag", offsetof(SP_RTP_PARAM, nDiscardFlag)},
    {"rtp_audio_payload_type", offsetof(SP_RTP_PARAM, nAudioPayloadType)},
    {"rtp_audio_encode_type", offsetof(SP_RTP_PARAM, nAudioEncodeType)},
    {"rtp_deinter_lace", offsetof(SP_RTP_PARAM, nDeinterlace)},
    {"rtp_frame_rate", offsetof(SP_RTP_PARAM, nFrameRate)},
};

// The process-wide handle table; every handle call below resolves through it.
CHandleMgr& Table() { return CHandleMgr::Instance(); }

// Runs a call on a stream handle: 1 when the handle does not resolve to a stream parser;
// the reference taken by the lookup is released on every path.
template <typename Call>
uint32_t WithStream(SP_HANDLE handle, Call call) {
    // The try covers the lookup, the reference guard and the parser call, so anything thrown
    // inside the parser method also becomes 13.
    try {
        CStreamAnalyzer* stream = Table().LookupStream(handle);
        // Returns before the guard is built, so a guard exists only for a resolved handle.
        if (stream == nullptr) return ERR_INVALID_HANDLE;
        // Its destructor runs both on return and on an exception from call, releasing the
        // reference taken by the lookup.
        CHandleRef ref(Table(), handle);
        return call(*stream);
    } catch (...) {
        return ERR_NO_MEMORY;
    }
}

// Returns the registered slot as the handle, or 0 on any failure; the object is deleted on every
// failing path.
SP_HANDLE CreateStream(uint32_t streamType, uint32_t bufferSize) {
    try {
        // The unique_ptr owns the analyzer until the handle table takes it.
        auto stream = std::make_unique<CStreamAnalyzer>(bufferSize);  // bad_alloc: handle 0
        stream->SetType(streamType);
        // On failure the unique_ptr deletes the half-built analyzer.
        if (stream->Initialize() != ERR_SUCCESS) return 0;
        // Registered as KIND_STREAM, which is what makes LookupStream accept the handle later.
        const uint32_t slot = Table().Register(stream.get(), CHandleMgr::KIND_STREAM);
        // The table has no slot for it, so the unique_ptr frees the object.
        if (slot == CHandleMgr::kNoSlot) return 0;
        // Ownership passes to the table only once registration has succeeded; from now on
        // SP_Destroy frees the object.
        stream.release();
        return slot;
    } catch (...) {
        // Any exception, bad_alloc included, gives handle 0.
        return 0;
    }
}

}  // namespace

extern "C" {

SP_API const char* SP_GetVersion(void) { return kVersion; }

// Reads the second pointer-sized field of the caller's block, so a non-null pLibraryInfo must
// point to at least two pointers' worth of bytes. A null block is success and leaves the module
// handle unchanged.
SP_API uint32_t SP_LoadLibrary(const void* pLibraryInfo) {
    if (pLibraryInfo == nullptr) return ERR_SUCCESS;
    const void* module = nullptr;
    // memcpy reads the field without requiring the caller's block to be aligned for a pointer.
    std::memcpy(&module, static_cast<const unsigned char*>(pLibraryInfo) + sizeof(void*), sizeof(module));
    SetModuleHandle(module);
    return ERR_SUCCESS;
}

// Does nothing and reports success.
SP_API uint32_t SP_ReleaseLibrary(void) { return ERR_SUCCESS; }

// Returns 1 when the handle is unknown; otherwise it returns the object's own last code, which may
// itself be 0.
SP_API uint32_t SP_GetLastError(SP_HANDLE handle) {
    try {
        uint32_t code = 0;
        if (!Table().GetErrorCode(handle, code)) return ERR_INVALID_HANDLE;
        return code;
    } catch (...) {
        return ERR_NO_MEMORY;
    }
}

SP_API uint32_t SP_ErrorToString(uint32_t errorCode, const char** ppText) {
    if (ppText == nullptr) return ERR_NULL_PARAM;
    // Codes of 2^31 and above turn negative and fall to the fallback text. For example 0xFFFFFFFF
    // gives -1, hence "Unknown error!"; 18 also gives the fallback, and 0 gives index 1,
    // "Success!".
    const int32_t code = static_cast<int32_t>(errorCode);
    *ppText = (code >= 0 && code < 18) ? kErrorTexts[code + 1] : kErrorTexts[0];
    return ERR_SUCCESS;
}

// An unlisted type still returns success, with *pParseType set to 0.
SP_API uint32_t SP_GetParseType(uint32_t streamType, uint32_t* pParseType) {
    if (pParseType == nullptr) return ERR_NULL_PARAM;
    *pParseType = ParseTypeOf(streamType);
    return ERR_SUCCESS;
}

// Creates the parser with STREAM_TYPE_UNKNOWN; otherwise the same as SP_CreateStreamParserEx.
SP_API SP_HANDLE SP_CreateStreamParser(uint32_t bufferSize) { return CreateStream(STREAM_TYPE_UNKNOWN, bufferSize); }

SP_API SP_HANDLE SP_CreateStreamParserEx(uint32_t streamType, uint32_t bufferSize) {
    return CreateStream(streamType, bufferSize);
}

// pData and length are not checked here; they go to the analyzer as given.
SP_API uint32_t SP_ParseData(SP_HANDLE handle, unsigned char* pData, uint32_t length) {
    return WithStream(handle, [&](CStreamAnalyzer& stream) { return stream.ParseData(pData, length); });
}

SP_API uint32_t SP_GetOneFrame(SP_HANDLE handle, SP_FRAME_INFO* pFrame) {
    // Checked before the handle, so a null pFrame gives 6 even when the handle is invalid.
    if (pFrame == nullptr) return ERR_NULL_PARAM;
    return WithStream(handle, [&](CStreamAnalyzer& stream) {
        // Zeroed copies: with no frame waiting every written field comes out zero, and a frame
        // without an extended record has zeros in every extension field.
        FrameInfo frame;
        ExtKXAVIFrameInfo ext;
        ClearFrame(frame);
        ClearExt(ext);
        // ConvertToPublic below overwrites *pFrame whatever this result is, so a failed call still
        // leaves a fully written (zeroed where unset) record.
        const uint32_t result = stream.GetOneFrame(frame, ext);
        ConvertToPublic(frame, &ext, *pFrame);
        return result;
    });
}

// ppData and pLength are not checked here; the analyzer receives them as given.
SP_API uint32_t SP_GetRemainData(SP_HANDLE handle, const unsigned char** ppData, uint32_t* pLength) {
    return WithStream(handle, [&](CStreamAnalyzer& stream) { return stream.GetRemainData(ppData, pLength); });
}

SP_API uint32_t SP_FlushBuffer(SP_HANDLE handle) {
    return WithStream(handle, [](CStreamAnalyzer& stream) { return stream.FlushBuffer(); });
}

SP_API uint32_t SP_ClearBuffer(SP_HANDLE handle) {
    return WithStream(handle, [](CStreamAnalyzer& stream) { return stream.ClearBuffer(); });
}

// For an invalid handle the stream type is left at 0.
SP_API uint32_t SP_GetStreamType(SP_HANDLE handle, uint32_t* pStreamType) {
    if (pStreamType == nullptr) return ERR_NULL_PARAM;
    *pStreamType = 0;
    return WithStream(handle, [&](CStreamAnalyzer& stream) {
        *pStreamType = stream.GetStreamType();
        return ERR_SUCCESS;
    });
}

SP_API uint32_t SP_StreamEncryptKey(SP_HANDLE handle, uint32_t keyType, const unsigned char* pKey,
                                    uint32_t keyLength) {
    // The key pointer and length are passed through unchecked.
    return WithStream(handle, [&](CStreamAnalyzer& stream) { return stream.SetEncryptKey(keyType, pKey, keyLength); });
}

SP_API uint32_t SP_SetParam(SP_HANDLE handle, uint32_t paramType, const void* pParam, uint32_t size) {
    // Checked before the parameter type, so a null pParam gives 6 even for types this function
    // otherwise ignores.
    if (pParam == nullptr) return ERR_NULL_PARAM;
    return WithStream(handle, [&](CStreamAnalyzer& stream) -> uint32_t {
        // Parameter types other than RTP are accepted and ignored, returning success.
        if (paramType != SP_PARAM_RTP) return ERR_SUCCESS;
        // A block too small for SP_RTP_PARAM is reported with the null-parameter code 6, not a
        // size code.
        if (size < sizeof(SP_RTP_PARAM)) return ERR_NULL_PARAM;
        // The results of the single keys are not reported.
        for (const RtpKey& entry : kRtpKeys) {
            uint32_t value = 0;
            // An unaligned read of one 4-byte field at the table's offset.
            std::memcpy(&value, static_cast<const unsigned char*>(pParam) + entry.offset, sizeof(value));
            stream.SetParam(entry.key, value);
        }
        return ERR_SUCCESS;
    });
}

SP_API uint32_t SP_GetParam(SP_HANDLE handle, uint32_t paramType, void* pParam, uint32_t* pSize) {
    // Both pointers are checked before the handle is looked up.
    if (pParam == nullptr || pSize == nullptr) return ERR_NULL_PARAM;
    return WithStream(handle, [&](CStreamAnalyzer& stream) -> uint32_t {
        // A type other than RTP reports zero bytes written and success.
        if (paramType != SP_PARAM_RTP) {
            *pSize = 0;
            return ERR_SUCCESS;
        }
        // A block that is too small returns 6 and leaves *pSize unchanged.
        if (*pSize < sizeof(SP_RTP_PARAM)) return ERR_NULL_PARAM;
        for (const RtpKey& entry : kRtpKeys) {
            uint32_t value = 0;  // what parsers that keep no such parameter report
            // The result is not checked, so a key the parser does not keep leaves the 0 set above.
            stream.GetParam(entry.key, value);
            std::memcpy(static_cast<unsigned char*>(pParam) + entry.offset, &value, sizeof(value));
        }
        *pSize = sizeof(SP_RTP_PARAM);
        return ERR_SUCCESS;
    });
}

SP_API uint32_t SP_Destroy(SP_HANDLE handle) {
    try {
        // A handle the table does not know gives 1.
        return Table().Destroy(handle) ? ERR_SUCCESS : ERR_INVALID_HANDLE;
    } catch (...) {
        return ERR_NO_MEMORY;
    }
}

}  // extern "C"
