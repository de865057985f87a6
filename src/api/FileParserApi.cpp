// The exported C functions of file parsers. Each resolves a handle of the file kind, calls one
// method of the file front and returns its code; nothing thrown below leaves them.
#include <cstring>
#include <memory>

#include "StreamParser.h"
#include "api/HandleMgr.h"
#include "core/FrameConvert.h"
#include "file/FileAnalyzer.h"

using namespace Quolex::StreamParser;

namespace {

// Every exported function goes through this one process-wide table.
CHandleMgr& Table() { return CHandleMgr::Instance(); }

template <typename Call>
uint32_t WithFile(SP_HANDLE handle, Call call) {
    // Any exception comes back as ERR_NO_MEMORY, and once ref exists its destructor still releases
    // the reference while unwinding.
    try {
        IGetError* object = Table().LookupFile(handle);
        // Null covers a handle out of range, a free slot and a stream handle, so none of these
        // reaches the cast below.
        if (object == nullptr) return ERR_INVALID_HANDLE;
        // Lookup added a reference; ref drops it when the call ends, which is when an SP_Destroy
        // made meanwhile from another thread actually deletes the front.
        CHandleRef ref(Table(), handle);
        // Within this file, file-kind slots are registered with CFileAnalyzer objects, and the
        // cast depends on that.
        return call(*static_cast<CFileAnalyzer*>(object));
    } catch (...) {
        return ERR_NO_MEMORY;
    }
}

// Registers a new front at once (callbacks may reach the caller before this returns, with
// the front's address), then opens it; a failed open frees the slot again.
SP_HANDLE CreateFile(uint32_t streamType, const char* path, IndexCallback indexCallback,
                     FileInfoCallback fileInfoCallback, void* user, bool slice, int64_t start, int64_t count) {
    try {
        std::unique_ptr<CFileAnalyzer> front(new CFileAnalyzer);
        const uint32_t slot = Table().Register(front.get(), CHandleMgr::KIND_FILE);
        // The table is full: front still owns the analyzer and deletes it on return.
        if (slot == CHandleMgr::kNoSlot) return 0;
        // From here the table owns the analyzer, so front must not delete it as well.
        CFileAnalyzer* analyzer = front.release();
        // The slice bounds are set before Open, so they are in place when it runs.
        if (slice) analyzer->SetSlice(start, count);
        if (analyzer->Open(streamType, path, indexCallback, fileInfoCallback, user) != ERR_SUCCESS) {
            // Destroy drops the creator's reference; with no call holding the slot, this deletes
            // the analyzer and frees the slot, and 0 tells the caller that no handle exists.
            Table().Destroy(slot);
            return 0;
        }
        return slot;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

SP_API SP_HANDLE SP_CreateFileParser(const char* pPath, IndexCallback pIndexCallback, void* pUser) {
    // Because slice is false, the -1 start and count never reach SetSlice.
    return CreateFile(STREAM_TYPE_UNKNOWN, pPath, pIndexCallback, nullptr, pUser, false, -1, -1);
}

SP_API SP_HANDLE SP_CreateFileParserEx(uint32_t streamType, const char* pPath, IndexCallback pIndexCallback,
                                       void* pUser) {
    return CreateFile(streamType, pPath, pIndexCallback, nullptr, pUser, false, -1, -1);
}

SP_API SP_HANDLE SP_CreateFileParserEx1(uint32_t streamType, const char* pPath, IndexCallback pIndexCallback,
                                        FileInfoCallback pFileInfoCallback, void* pUser) {
    return CreateFile(streamType, pPath, pIndexCallback, pFileInfoCallback, pUser, false, -1, -1);
}

SP_API SP_HANDLE SP_CreateSliceParser(const char* pPath, IndexCallback pIndexCallback, void* pUser, int64_t start,
                                      int64_t byteCount) {
    return CreateFile(STREAM_TYPE_UNKNOWN, pPath, pIndexCallback, nullptr, pUser, true, start, byteCount);
}

SP_API SP_HANDLE SP_CreateFileHandle(uint32_t streamType, const char* pPath) {
    try {
        std::unique_ptr<CFileAnalyzer> front(new CFileAnalyzer);
        // Unlike CreateFile, this opens the file before registering it, since no callback is given
        // that could need the handle; on failure front deletes the analyzer and no slot is used.
        if (front->OpenOnly(streamType, pPath) != ERR_SUCCESS) return 0;
        const uint32_t slot = Table().Register(front.get(), CHandleMgr::KIND_FILE);
        if (slot == CHandleMgr::kNoSlot) return 0;
        front.release();
        return slot;
    } catch (...) {
        return 0;
    }
}

SP_API uint32_t SP_FileParser(SP_HANDLE handle, IndexCallback pIndexCallback, FileInfoCallback pFileInfoCallback,
                              void* pUser) {
    return WithFile(handle, [&](CFileAnalyzer& front) { return front.Start(pIndexCallback, pFileInfoCallback, pUser); });
}

SP_API uint32_t SP_FileEncryptKey(SP_HANDLE handle, uint32_t keyType, const unsigned char* pKey, uint32_t keyLength) {
    return WithFile(handle, [&](CFileAnalyzer& front) { return front.SetEncryptKey(keyType, pKey, keyLength); });
}

SP_API uint32_t SP_GetFileStreamType(SP_HANDLE handle, uint32_t* pStreamType) {
    // This is checked before the lookup, so a null pointer never takes a reference; the zero
    // written next is what the caller sees if the handle proves invalid.
    if (pStreamType == nullptr) return ERR_NULL_PARAM;
    *pStreamType = 0;
    return WithFile(handle, [&](CFileAnalyzer& front) {
        *pStreamType = front.GetFileStreamType();
        return ERR_SUCCESS;
    });
}

SP_API uint32_t SP_GetProcess(SP_HANDLE handle, uint32_t* pProgress) {
    return WithFile(handle, [&](CFileAnalyzer& front) { return front.GetProcess(pProgress); });
}

SP_API uint32_t SP_GetOneIndex(SP_HANDLE handle, uint32_t index, indexInfo* pIndex, void* /*pUnused*/) {
    return WithFile(handle, [&](CFileAnalyzer& front) {
        // The frame and its extension are scratch outputs for the front: they are cleared first
        // and never passed back to the caller.
        FrameInfo frame;
        ExtKXAVIFrameInfo ext;
        ClearFrame(frame);
        ClearExt(ext);
        return front.GetOneIndex(index, pIndex, &frame, &ext);
    });
}

SP_API uint32_t SP_GetIndexCount(SP_HANDLE handle, uint32_t mask, uint32_t* pCount) {
    return WithFile(handle, [&](CFileAnalyzer& front) { return front.GetIndexCount(mask, pCount); });
}

SP_API uint32_t SP_GetAllIndex(SP_HANDLE handle, uint32_t mask, indexInfo* pEntries, void* /*pUnused*/,
                               uint32_t maxCount, uint32_t* pCount) {
    // The pUnused argument is ignored, and null is passed in its place.
    return WithFile(handle,
                    [&](CFileAnalyzer& front) { return front.GetAllIndex(mask, pEntries, nullptr, maxCount, pCount); });
}

SP_API uint32_t SP_GetFrameByIndex(SP_HANDLE handle, indexInfo* pIndex, SP_FRAME_INFO* pFrame) {
    // Both pointers are checked before any reference is taken; pFrame is written even when the
    // front's call fails.
    if (pIndex == nullptr || pFrame == nullptr) return ERR_NULL_PARAM;
    return WithFile(handle, [&](CFileAnalyzer& front) {
        FrameInfo frame;
        ExtKXAVIFrameInfo ext;
        ClearFrame(frame);
        ClearExt(ext);
        const uint32_t result = front.GetFrameByIndex(pIndex, &frame, &ext);
        // Conversion runs whatever the result, so on failure pFrame receives the cleared or partly
        // filled frame together with the error code.
        ConvertToPublic(frame, &ext, *pFrame);
        return result;
    });
}

}  // extern "C"
