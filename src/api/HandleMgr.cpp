/*
 * Implements the handle table as a fixed array of slots, each guarded by its own mutex and holding
 * an atomic object pointer, a kind and a reference count. Register fills a free slot with a count
 * of one; each Lookup adds one, and each Release or the single Destroy removes one. The call that
 * takes the count below one frees the slot through Remove and deletes the object once the lock is
 * dropped.
 */
#include "api/HandleMgr.h"

#include "stream/StreamAnalyzer.h"

namespace Quolex {
namespace StreamParser {

CHandleMgr::~CHandleMgr() {
    for (uint32_t slot = 1; slot < kSlotCount; ++slot) {
        HandleEntry& entry = m_entries[slot];
        if (entry.object.load(std::memory_order_acquire) == nullptr) continue;
        IGetError* object = nullptr;
        {
            CSPAutoMutexLock lock(&entry.lock);
            if (entry.object.load(std::memory_order_relaxed) != nullptr) object = Remove(entry);
        }
        try {
            delete object;
        } catch (...) {
            // Unloading goes on whatever one object's destructor does.
        }
    }
}

CHandleMgr& CHandleMgr::Instance() {
    // As a function-local static, the table is constructed once on first call, even with
    // concurrent callers, and destroyed at process exit or unload.
    static CHandleMgr table;
    return table;
}

CHandleMgr::HandleEntry* CHandleMgr::Slot(SP_HANDLE handle) {
    // Slot 0 is never handed out, so both handle 0 (which the create functions return on failure)
    // and kNoSlot are rejected here.
    if (handle < 1 || handle >= kSlotCount) return nullptr;
    HandleEntry& entry = m_entries[handle];
    if (entry.object.load(std::memory_order_acquire) == nullptr) return nullptr;
    return &entry;
}

uint32_t CHandleMgr::Register(IGetError* object, uint32_t kind) {
    if (object == nullptr) return kNoSlot;
    for (uint32_t slot = 1; slot < kSlotCount; ++slot) {
        HandleEntry& entry = m_entries[slot];
        if (entry.object.load(std::memory_order_acquire) != nullptr) continue;
        CSPAutoMutexLock lock(&entry.lock);
        // Another thread may have filled the slot between the unlocked load and taking the lock,
        // so the test is repeated before the slot is claimed.
        if (entry.object.load(std::memory_order_relaxed) != nullptr) continue;
        entry.kind = kind;
        entry.references = 1;
        entry.creatorReleased = false;
        // The pointer is stored last, after the kind and the count, so a slot seen as in use
        // already has both set.
        entry.object.store(object, std::memory_order_release);
        return slot;
    }
    return kNoSlot;
}

IGetError* CHandleMgr::Lookup(SP_HANDLE handle, uint32_t kind) {
    HandleEntry* entry = Slot(handle);
    if (entry == nullptr) return nullptr;
    CSPAutoMutexLock lock(&entry->lock);
    IGetError* object = entry->object.load(std::memory_order_relaxed);
    if (object == nullptr || entry->kind != kind) return nullptr;
    ++entry->references;
    return object;
}

CStreamAnalyzer* CHandleMgr::LookupStream(SP_HANDLE handle) {
    return static_cast<CStreamAnalyzer*>(Lookup(handle, KIND_STREAM));
}

IGetError* CHandleMgr::LookupFile(SP_HANDLE handle) { return Lookup(handle, KIND_FILE); }

IGetError* CHandleMgr::Remove(HandleEntry& entry) {
    IGetError* object = entry.object.load(std::memory_order_relaxed);
    entry.object.store(nullptr, std::memory_order_release);
    entry.kind = KIND_FREE;
    // A count of -1 marks a free slot; Register sets it back to 1.
    entry.references = -1;
    entry.creatorReleased = false;
    return object;
}

bool CHandleMgr::DropReference(SP_HANDLE handle, bool creator) {
    HandleEntry* entry = Slot(handle);
    if (entry == nullptr) return false;
    IGetError* removed = nullptr;
    {
        CSPAutoMutexLock lock(&entry->lock);
        if (entry->object.load(std::memory_order_relaxed) == nullptr) return false;
        if (creator) {
            // A second destroy while a call still holds the object would take that call's
            // reference and delete the object under it.
            if (entry->creatorReleased) return false;
            entry->creatorReleased = true;
        }
        // Example: the creator's reference alone gives a count of 1, and Destroy takes it to 0 and
        // frees the slot; during a call the count is 2, so Destroy leaves 1 and the call's Release
        // removes the object.
        if (--entry->references < 1) removed = Remove(*entry);
    }
    // Deleted outside the lock: the slot is already free, and a destructor that waits for
    // a thread of its own must not hold up (or be held up by) calls that touch this slot.
    delete removed;
    return true;
}

bool CHandleMgr::Release(SP_HANDLE handle) { return DropReference(handle, false); }

bool CHandleMgr::Destroy(SP_HANDLE handle) { return DropReference(handle, true); }

bool CHandleMgr::GetErrorCode(SP_HANDLE handle, uint32_t& code) {
    HandleEntry* entry = Slot(handle);
    if (entry == nullptr) return false;
    CSPAutoMutexLock lock(&entry->lock);
    IGetError* object = entry->object.load(std::memory_order_relaxed);
    if (object == nullptr) return false;
    // Holding the lock keeps the object from being removed, and so deleted, while its error is
    // read.
    code = object->GetErrorCode();
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex
