// The process-wide table that maps handles to parser objects.
//
// 4096 slots, slot 0 never used; a handle is a slot number. The table owns its objects. Each
// slot counts its holders: the creator's reference plus one per call in progress, so that
// SP_Destroy from another thread during a call defers the deletion to the end of that call.
// Each slot's lock is held only while the slot is read or changed, never during a parser
// operation (GetErrorCode excepted) nor while an object is deleted.
#pragma once

#include <atomic>
#include <cstdint>

#include "StreamParser.h"
#include "core/Error.h"
#include "core/SPMutex.h"

namespace Quolex {
namespace StreamParser {

class CStreamAnalyzer;

class CHandleMgr {
public:
    static constexpr uint32_t kSlotCount = 4096;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
    enum Kind : uint32_t { KIND_STREAM = 1, KIND_FILE = 2, KIND_FREE = 0xFFFFFFFF };

    CHandleMgr() = default;
    // Deletes every object still registered.
    ~CHandleMgr();
    CHandleMgr(const CHandleMgr&) = delete;
    CHandleMgr& operator=(const CHandleMgr&) = delete;

    // The table of the exported functions; built on first use, torn down at unload.
    static CHandleMgr& Instance();

    // Stores the object in the lowest free slot with one (the creator's) reference and returns
    // the slot number; kNoSlot when the table is full (the object then stays the caller's).
    uint32_t Register(IGetError* object, uint32_t kind);

    // The object behind a handle of the given kind with one more reference, or null for a
    // handle out of range, free or of the other kind. Every hit must be Released.
    IGetError* Lookup(SP_HANDLE handle, uint32_t kind);
    CStreamAnalyzer* LookupStream(SP_HANDLE handle);
    IGetError* LookupFile(SP_HANDLE handle);

    // Drops one reference; the object is deleted when none is left. False for a handle not in
    // use.
    bool Release(SP_HANDLE handle);

    // Drops the creator's reference (once per object); false when the handle is not in use or
    // its creator's reference is already gone.
    bool Destroy(SP_HANDLE handle);

    // The object's last error, asked under the slot lock; false for a handle not in use.
    bool GetErrorCode(SP_HANDLE handle, uint32_t& code);

private:
    struct HandleEntry {
        CSPMutex lock;
        // Read without the lock only as a hint that the slot is free or used; every decision
        // is taken again under the lock.
        std::atomic<IGetError*> object{nullptr};
        uint32_t kind = KIND_FREE;
        int32_t references = -1;
        bool creatorReleased = false;
    };

    HandleEntry* Slot(SP_HANDLE handle);
    // Frees the slot (under its lock) and hands back the object for deletion.
    static IGetError* Remove(HandleEntry& entry);
    bool DropReference(SP_HANDLE handle, bool creator);

    HandleEntry m_entries[kSlotCount];
};

// Holds one reference taken by a lookup and releases it on every exit path.
class CHandleRef {
public:
    CHandleRef(CHandleMgr& table, SP_HANDLE handle) : m_table(table), m_handle(handle) {}
    ~CHandleRef() { m_table.Release(m_handle); }
    CHandleRef(const CHandleRef&) = delete;
    CHandleRef& operator=(const CHandleRef&) = delete;

private:
    CHandleMgr& m_table;
    SP_HANDLE m_handle;
};

}  // namespace StreamParser
}  // namespace Quolex
