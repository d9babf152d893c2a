// Lock owners and lock areas of the OpenGL driver's DriverLock. Each entry
// hangs on an engine driver object of the process that made it, so the
// engine's process clean-up reaches it.
#include <cstring>

#include "display/driver/shared_mutex.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"

namespace hlxq {

namespace {

// Keeps two slot tables in the PDEV, one of lock owners with their referenced events and one of
// lock areas in client memory, and hands out slot + 1 as the id. ulSharedMutexEscape adds and
// removes entries on request; the engine's driver-object callbacks remove them when a process
// ends, after releaseDeadHolds has freed a lock that process still held. The two tables meet
// there, since the lock word in an area names its holder by owner id. vFreeSharedMutexes empties
// both tables and vMoveSharedMutexes hands them to another PDEV.
constexpr uint32_t kTagFmtx = 0x58544D46;  // "FMTX"
constexpr uint32_t kTableGrowth = 16;

// Makes room for one more entry; false when the allocation fails.
template <typename T>
bool grow(uint32_t count, uint32_t* slots, T*** table) {
    // Holes left by removed entries count as room: the table is replaced when live entries fill
    // it, so after a true return freeSlot finds an empty slot. On failure the old table and its
    // size stay as they were.
    if (count < *slots) return true;
    uint32_t capacity = *slots + kTableGrowth;
    auto** bigger = static_cast<T**>(EngAllocMem(FL_ZERO_MEMORY, capacity * sizeof(T*), kTagFmtx));
    if (!bigger) return false;
    if (*table) {
        std::memcpy(bigger, *table, *slots * sizeof(T*));
        EngFreeMem(*table);
    }
    *table = bigger;
    *slots = capacity;
    return true;
}

template <typename T>
uint32_t freeSlot(uint32_t slots, T** table) {
    for (uint32_t i = 0; i < slots; ++i)
        if (!table[i]) return i;
    return slots;
}

bool bCloseLockOwner(uint32_t id, PDEV* pdev, bool deleteObject = true) {
    // Id 0 and ids past the table are refused, while an in-range slot that is already empty counts
    // as closed, so closing twice succeeds.
    if (id == 0 || id - 1 >= pdev->cOwnerSlots) return false;
    LockOwnerRecord* r = pdev->apOwners[id - 1];
    if (!r) return true;
    pdev->cOwners--;
    // The first FALSE stops the engine from calling bLockOwnerCleanup, which would free r a second
    // time. When that callback is itself the caller, the engine is already removing the object,
    // hence deleteObject false.
    if (deleteObject) EngDeleteDriverObj(r->driverObj, FALSE, FALSE);
    if (r->eventObject) {
        kvl::EventRecord record{r->eventObject, 0, 0};
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_DEREFERENCE_EVENT, &record, sizeof(record), nullptr, 0);
    }
    pdev->apOwners[id - 1] = nullptr;
    EngFreeMem(r);
    return true;
}

// Follows the id rules of bCloseLockOwner, but has no event to give back and leaves the client's
// memory untouched.
bool bReleaseLockArea(uint32_t id, PDEV* pdev, bool deleteObject = true) {
    if (id == 0 || id - 1 >= pdev->cLockAreaSlots) return false;
    LockAreaRecord* r = pdev->apLockAreas[id - 1];
    if (!r) return true;
    pdev->cLockAreas--;
    if (deleteObject) EngDeleteDriverObj(r->driverObj, FALSE, FALSE);
    pdev->apLockAreas[id - 1] = nullptr;
    EngFreeMem(r);
    return true;
}

// A process has ended: a lock that one of its owners still holds in its own
// process's lock area is released, and a waiter is woken. Only that
// process's areas are ever written. Both clean-ups run this, so the engine
// may tear owners and areas down in either order.
void releaseDeadHolds(PDEV* pdev, uint32_t pid) {
    for (uint32_t i = 0; i < pdev->cLockAreaSlots; ++i) {
        LockAreaRecord* area = pdev->apLockAreas[i];
        if (!area || area->pid != pid) continue;
        auto* lock = Ulong32ToPtr<volatile DriverLockRecord>(area->address);
        uint32_t word = lock->lockWord;
        uint32_t id = word & kLockOwnerMask;
        // The word comes from client memory, so its id is range-checked before it indexes the
        // table; id 3 means slot 2. Id 0, an empty slot or an owner of another process leaves the
        // lock alone.
        LockOwnerRecord* owner = id && id - 1 < pdev->cOwnerSlots ? pdev->apOwners[id - 1] : nullptr;
        if (!owner || owner->pid != pid) continue;
        // The count goes first: once lockWord is 0 another thread may take the lock, and a later
        // write would wipe its count.
        lock->recursionCount = 0;
        lock->lockWord = 0;
        // The flag is tested in the copy read before the clear. The event set is the one
        // registered for the dead holder.
        if (word & kLockWaiters) {
            kvl::EventRecord record{owner->eventObject, 0, 0};
            Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_EVENT, &record, sizeof(record), nullptr, 0);
        }
    }
}

BOOL bLockOwnerCleanup(DRIVEROBJ* obj) {
    auto* owner = static_cast<LockOwnerRecord*>(obj->pvObj);
    PDEV* pdev = owner->pdev;
    if (owner->ownerId - 1 >= pdev->cOwnerSlots || pdev->apOwners[owner->ownerId - 1] != owner) return TRUE;
    // Must precede the close, since the holder and its event are found through the owner table.
    releaseDeadHolds(pdev, owner->pid);
    bCloseLockOwner(owner->ownerId, pdev, false);
    return TRUE;
}

BOOL bLockAreaCleanup(DRIVEROBJ* obj) {
    auto* area = static_cast<LockAreaRecord*>(obj->pvObj);
    // The area must still be in its slot here, because releaseDeadHolds walks the area table.
    releaseDeadHolds(area->pdev, area->pid);
    bReleaseLockArea(area->areaId, area->pdev, false);
    return TRUE;
}

LockOwnerRecord* pCreateLockOwner(PDEV* pdev, uint32_t eventHandle) {
    if (!grow(pdev->cOwners, &pdev->cOwnerSlots, &pdev->apOwners)) return nullptr;
    auto* r = static_cast<LockOwnerRecord*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(LockOwnerRecord), kTagFmtx));
    if (!r) return nullptr;
    kvl::EventRecord record{eventHandle, 0, 0};
    uint32_t slot = freeSlot(pdev->cOwnerSlots, pdev->apOwners);
    // The handle goes in and the referenced object comes back in the same record. Once this
    // succeeds, a later failure has to give the reference back.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_REFERENCE_EVENT, &record, sizeof(record), &record, sizeof(record)) != 0) {
        EngFreeMem(r);
        return nullptr;
    }
    *r = {record.event, slot + 1, 0, platform::CurrentPid(), pdev};
    r->driverObj = EngCreateDriverObj(r, bLockOwnerCleanup, pdev->hdev);
    if (!r->driverObj) {
        kvl::EventRecord deref{record.event, 0, 0};
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_DEREFERENCE_EVENT, &deref, sizeof(deref), nullptr, 0);
        EngFreeMem(r);
        return nullptr;
    }
    // Count and slot are set last, so a failure above leaves no half-made entry in the table.
    pdev->cOwners++;
    pdev->apOwners[slot] = r;
    return r;
}

LockAreaRecord* pRegisterLockArea(PDEV* pdev, uint32_t address) {
    // The clean-up writes into the area later: it must be the caller's own memory.
    uint32_t pid = platform::CurrentPid();
    if (!address || !lowmem::IsOwnedBy(pid, Ulong32ToPtr<void>(address), sizeof(DriverLockRecord))) return nullptr;
    if (!grow(pdev->cLockAreas, &pdev->cLockAreaSlots, &pdev->apLockAreas)) return nullptr;
    auto* r = static_cast<LockAreaRecord*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(LockAreaRecord), kTagFmtx));
    if (!r) return nullptr;
    uint32_t slot = freeSlot(pdev->cLockAreaSlots, pdev->apLockAreas);
    *r = {address, slot + 1, 0, pid, pdev};
    r->driverObj = EngCreateDriverObj(r, bLockAreaCleanup, pdev->hdev);
    if (!r->driverObj) {
        EngFreeMem(r);
        return nullptr;
    }
    pdev->cLockAreas++;
    pdev->apLockAreas[slot] = r;
    return r;
}

}  // namespace

uint32_t ulSharedMutexEscape(PDEV* pdev, const LockRegistrationRequest* request, LockRegistrationRequest* reply) {
    switch (request->operation) {
        case kLockOpMapRecord: {
            LockAreaRecord* r = pRegisterLockArea(pdev, request->lockAddress);
            if (!r) return 0;
            reply->handle = r->areaId;
            reply->lockAddress = r->address;
            return 1;
        }
        case kLockOpUnmapRecord:
            return bReleaseLockArea(request->handle, pdev) ? 1 : 0;
        case kLockOpThreadId: {
            LockOwnerRecord* r = pCreateLockOwner(pdev, request->lockEvent);
            if (!r) return 0;
            reply->handle = r->ownerId;
            return 1;
        }
        case kLockOpReleaseThreadId:
            return bCloseLockOwner(request->handle, pdev) ? 1 : 0;
        default:
            return 0;
    }
}

// Entries go before the tables that hold them, and the loops run over slots rather than counts
// because live entries may lie behind holes.
void vFreeSharedMutexes(PDEV* pdev) {
    for (uint32_t i = 0; i < pdev->cOwnerSlots; ++i) bCloseLockOwner(i + 1, pdev);
    if (pdev->apOwners) EngFreeMem(pdev->apOwners);
    pdev->apOwners = nullptr;
    pdev->cOwners = pdev->cOwnerSlots = 0;
    for (uint32_t i = 0; i < pdev->cLockAreaSlots; ++i) bReleaseLockArea(i + 1, pdev);
    if (pdev->apLockAreas) EngFreeMem(pdev->apLockAreas);
    pdev->apLockAreas = nullptr;
    pdev->cLockAreas = pdev->cLockAreaSlots = 0;
}

// Moves the table pointers, not the entries, so ids stay valid. Tables already in `to` would be
// overwritten without being freed, so it must come in empty.
void vMoveSharedMutexes(PDEV* from, PDEV* to) {
    to->cOwners = from->cOwners;
    to->cOwnerSlots = from->cOwnerSlots;
    to->apOwners = from->apOwners;
    to->cLockAreas = from->cLockAreas;
    to->cLockAreaSlots = from->cLockAreaSlots;
    to->apLockAreas = from->apLockAreas;
    // The clean-up callbacks reach the tables through each record's pdev, which therefore has to
    // follow the move.
    for (uint32_t i = 0; i < to->cOwnerSlots; ++i)
        if (to->apOwners[i]) to->apOwners[i]->pdev = to;
    for (uint32_t i = 0; i < to->cLockAreaSlots; ++i)
        if (to->apLockAreas[i]) to->apLockAreas[i]->pdev = to;
    // With `from` emptied, a later vFreeSharedMutexes on it frees nothing that `to` now owns.
    from->cOwners = from->cOwnerSlots = from->cLockAreas = from->cLockAreaSlots = 0;
    from->apOwners = nullptr;
    from->apLockAreas = nullptr;
}

}  // namespace hlxq
