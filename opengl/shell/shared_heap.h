// The cross-process shared heap: one booking (an entry) per piece of video
// memory a process holds for a texture, kept in a mapping every OpenGL
// process on the machine opens, so that one process can take memory back
// from another's idle textures.
//
// The heap itself is not built yet (shell/shared_heap_interim.cpp): every
// client opens, no entry can be made, no memory can be had.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct DeviceRecord;
struct GLContext;

// One booking, as every process lays it out in the shared view. The owner's
// procedures are reached only in the owner process.
struct SharedHeapEntry {
    int32_t next;            // offset of the next entry on the used list, -1 for none
    uint32_t placement[2];   // CPU-visible and GPU address of the memory
    uint32_t bytes;          // size of the memory held
    uint32_t pool;           // 0 local video memory, 1 AGP memory
    uint32_t pinned;         // set while the memory is in use: never evicted
    uint32_t contentState;   // the texture code's residency state; 0 nothing worth keeping
    uint32_t block;          // video-memory block handle, 0 while no memory is held
    uint32_t evictProc;      // owner's procedures and argument, as the owner's tokens
    uint32_t removeProc;
    uint32_t ownerProcess;
    uint32_t ownerContext;
    uint32_t procArg;
};
static_assert(sizeof(SharedHeapEntry) == 52);
static_assert(offsetof(SharedHeapEntry, pool) == 16);
static_assert(offsetof(SharedHeapEntry, pinned) == 20);
static_assert(offsetof(SharedHeapEntry, contentState) == 24);
static_assert(offsetof(SharedHeapEntry, block) == 28);
static_assert(offsetof(SharedHeapEntry, procArg) == 48);

// One per context, or per group of contexts that share texture objects.
// The first word is the reference count; the last holder frees it.
struct SharedHeapClient {
    std::atomic<int32_t> refCount;
    void* view;                // this process's view of the mapping, null while closed
    uint32_t mappingSize;
    uint32_t mappingHandle;
    uint32_t committedBytes;
    DeviceRecord* device;      // through which entries' memory is allocated; made on first need
};

// Called with the entry's argument when the memory is taken away.
using SharedHeapEvictProc = void (*)(void* procArg);
// Called with (argument, null) when the entry is removed.
using SharedHeapRemoveProc = void (*)(void* procArg, SharedHeapEntry* entry);

// Placement kinds of icdSharedHeapMakeResident.
constexpr uint32_t kSharedHeapLocal = 1;
constexpr uint32_t kSharedHeapAgp = 2;

bool icdOpenSharedHeap(SharedHeapClient* client);
void icdCloseSharedHeap(SharedHeapClient* client);
// Books an entry for procArg, stored through entryOut; no memory yet.
bool icdSharedHeapAddEntry(SharedHeapClient* client, SharedHeapEvictProc evictProc, SharedHeapRemoveProc removeProc,
                           void* procArg, SharedHeapEntry** entryOut);
// True when the entry holds `bytes` of memory of the kind's pool.
bool icdSharedHeapMakeResident(SharedHeapClient* client, SharedHeapEntry* entry, uint32_t bytes, uint32_t kind);
// Frees the entry's memory (not a pinned entry's); the entry stays booked.
void icdSharedHeapReleaseMemory(SharedHeapClient* client, SharedHeapEntry* entry);
// Unlinks the entry, frees its memory and runs its remove procedure.
void icdSharedHeapRemoveEntry(SharedHeapClient* client, SharedHeapEntry* entry);
// Removes every entry of this process that the context added.
void icdSharedHeapDropContext(SharedHeapClient* client, GLContext* context);
// Eviction passes; each answers whether it freed anything.
bool icdSharedHeapEvictOwn(SharedHeapClient* client, GLContext* context);
bool icdSharedHeapEvictIdle(SharedHeapClient* client);
bool icdSharedHeapEvictOwnBytes(SharedHeapClient* client, uint32_t bytes);
bool icdSharedHeapEvictOther(SharedHeapClient* client, uint32_t bytes);
