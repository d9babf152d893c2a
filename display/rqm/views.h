// Process views: the regions of chosen pool kinds mapped into one process,
// kept in step lazily when regions come and go, and the client address of
// a block through its heap's view.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

RqmProcessView* RqmFindOrMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits,
                                  uint32_t userAddress, uint32_t process);
RqmProcessView* RqmMakeView(RqmAdapter* adapter, RqmMemClient* client, uint32_t viewBits, uint32_t userAddress,
                            uint32_t process);
void RqmReleaseView(RqmAdapter* adapter, RqmMemClient* client, RqmProcessView* view);
RqmHeap* RqmViewHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, bool create);
uint32_t RqmClientAddress(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmRegion* region,
                          const void* cpu);
// Growth and release mark every view: bit 24 + kind and the change bit.
void RqmMarkViewsChanged(RqmAdapter* adapter, uint32_t kind, uint32_t changeBit);
// The calling process as the miniport names it; 0 on failure.
uint32_t RqmCallerProcess(RqmMemClient* client);

// A heap by handle as a client's request names it: heaps that belong to a
// process (a view of their own, or category 0x100) answer only to that process.
RqmHeap* RqmLookupCallerHeap(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle);

// The external image's service: without a block, maps all local memory into
// the calling process through a heap of its own and answers the user
// address; with a block (or a CPU address inside one) answers where that
// address lies in the process. 0 on failure.
uint32_t RqmMapLocalForProcess(const void* clientHandle, RqmAdapter* adapter, const void* cpu, uint32_t blockHandle,
                               uint32_t userAddress, bool create);
// Closes such a mapping of `process` (0xFFFFFFFF: the caller); 1, or 0 when none was found.
uint32_t RqmUnmapLocalForProcess(const void* clientHandle, RqmAdapter* adapter, uint32_t userAddress,
                                 uint32_t process);

// ---------------------------------------------------------------------------
// Locked user memory.

// Pages of the user page area (the GART window the miniport keeps for
// locked client pages), free or held by a lock.
struct RqmPageRange {
    RqmPageRange* next;
    RqmPageRange* prev;
    RqmRange* range;
    RqmRegion* region;
    RqmHeap* heap;
    uint32_t address;    // GPU address of the first page
    uint32_t firstPage;  // index in the page area
    uint32_t pages;
};

// A further run of an extended lock.
struct RqmLockSegment {
    RqmLockSegment* next;
    RqmRange* range;
    RqmRegion* region;
    uint32_t result[2];
    uint32_t words[2];
    RqmPageRange* pages;
};

struct RqmUserLock {
    RqmUserLock* next;
    RqmRange* range;
    RqmRegion* region;
    RqmLockSegment* segments;
    RqmPageRange* pages;
    uint32_t id;
    uint32_t result[2];  // the miniport's lock handle and next page: they name the lock to it
    uint32_t words[2];   // bytes locked and mode, from the lock result
    uint32_t flags;      // unlock after timestamp: bit 0 first pair, bit 1 second
    uint64_t stamp;
};

// Request 0x60040B: 0 or 100, 101, 102, 104, 106, 110, 111, 113, 115, 116, 1, 16.
// reply = {lock id, result words 2, 3, 4}.
uint32_t RqmLockUserPages(const HANDLE* device, RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle,
                          uint32_t address, uint32_t extendId, uint32_t bytes, uint32_t flags, uint32_t reply[4]);
// Request 0x60040C at once: 0, 101, 112 or 114.
uint32_t RqmUnlockUserPages(RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle, uint32_t lockId);
// Request 0x60040C after a timestamp (condition bit 0 first pair, bit 1 second): 0, 101 or 112.
uint32_t RqmDeferUnlock(RqmAdapter* adapter, RqmMemClient* client, uint32_t heapHandle, uint32_t lockId,
                        uint32_t stampLow, uint32_t stampHigh, uint32_t condition);
// At a heap's lookup: drops the locks whose timestamp the queues have reached.
void RqmDropMetLocks(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client);
// When a heap ends: every lock is unlocked, and dropped when that succeeds.
void RqmUnlockAll(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client);

}  // namespace rqm
