// The cross-process shared heap "KVLSHM": every OpenGL process books the
// video memory it holds for textures and video-memory superblocks here, so
// that one process can take memory back from another's idle bookings.
//
// The mapping's layout is shared by every process and keeps its offsets.
// Entries never hold code addresses: the four owner words hold a token into
// the owner process's own table of procedures, argument and context, so a
// process can only ever run its own procedures. A named mutex beside the
// mapping keeps two processes from changing the lists at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

struct DeviceRecord;
struct GLContext;

constexpr uint32_t kSharedHeapMappingBytes = 4u << 20;
constexpr uint32_t kSharedHeapUsedBytes = 1u << 20;  // committed in each view
constexpr int32_t kSharedHeapNone = -1;

// A block header; `next` is the next free block's header offset (-1 none;
// 0 in allocated blocks), `size` the data bytes that follow.
struct SharedHeapBlock {
    int32_t next;
    uint32_t size;
};
static_assert(sizeof(SharedHeapBlock) == 8);

// The first 12 bytes of the mapping.
struct SharedHeapHead {
    int32_t usedHead;  // offset of the first entry, -1 when none
    SharedHeapBlock first;
};
static_assert(sizeof(SharedHeapHead) == 12);

// One booking, 52 bytes of data in a 60-byte block.
struct SharedHeapEntry {
    int32_t next;           // next entry on the used list, -1 none
    uint32_t placement[2];  // CPU and GPU address of the memory
    uint32_t bytes;
    uint32_t pool;          // 0 local, 1 AGP
    uint32_t pinned;
    uint32_t contentState;  // 0: nothing worth keeping
    uint32_t block;         // video-memory block, 0 when none is held
    uint32_t evictToken;    // the owner's table row (the same in all four words)
    uint32_t removeToken;
    uint32_t ownerProcess;
    uint32_t contextToken;
    uint32_t argToken;
};
static_assert(sizeof(SharedHeapEntry) == 52);
static_assert(offsetof(SharedHeapEntry, pinned) == 20);
static_assert(offsetof(SharedHeapEntry, evictToken) == 32);
static_assert(offsetof(SharedHeapEntry, ownerProcess) == 40);
static_assert(offsetof(SharedHeapEntry, argToken) == 48);
constexpr uint32_t kSharedHeapEntryBlock = sizeof(SharedHeapBlock) + sizeof(SharedHeapEntry);

// Called with the booking's argument when its memory is taken away.
using SharedHeapEvictProc = void (*)(void* arg);
// Called with (argument, 0) when the booking is removed.
using SharedHeapRemoveProc = void (*)(void* arg, SharedHeapEntry* entry);

// One process's use of the heap: its view, the mapping, and the
// free-standing device record through which entries' memory is booked.
// A process may hold several (contexts that share no textures): each entry
// is freed through the device record it was granted through.
struct SharedHeap {
    uint8_t* view;
    uint32_t mappingSize;
    HANDLE mapping;
    uint32_t committedBytes;
    DeviceRecord* device;
    HANDLE mutex;
};

// Maps the heap (writing the empty heap when the mapping is new) and takes
// back the entries of processes that have ended; false without the mapping
// or its lock.
bool icdOpenSharedHeap(SharedHeap* heap);
// Frees the device record, unmaps the view and closes the handles; the view
// becomes null. This process's entries booked through it are removed
// (their owners' procedures run; their blocks went with the device).
void icdCloseSharedHeap(SharedHeap* heap);
// Books an entry owned by this process and the calling thread's context.
bool icdSharedHeapAddEntry(SharedHeap* heap, SharedHeapEvictProc evictProc, SharedHeapRemoveProc removeProc,
                           void* procArg, SharedHeapEntry** entry);
// Placement kinds of icdSharedHeapMakeResident.
constexpr uint32_t kSharedHeapLocal = 1;  // pool 0
constexpr uint32_t kSharedHeapAgp = 2;    // pool 1

// True when the entry holds that much memory of the kind's pool.
bool icdSharedHeapMakeResident(SharedHeap* heap, SharedHeapEntry* entry, uint32_t bytes, uint32_t kind);
// Frees the entry's memory unless pinned; only the owner's evictProc runs.
// An entry of this process may come from any of its heaps' views: it is
// freed through the heap it was booked through.
void icdSharedHeapReleaseMemory(SharedHeap* heap, SharedHeapEntry* entry);
// Unlinks the entry, frees its memory, runs the owner's removeProc, frees its block.
void icdSharedHeapRemoveEntry(SharedHeap* heap, SharedHeapEntry* entry);
void icdSharedHeapDropContext(SharedHeap* heap, GLContext* context);
// This process's entries booked by `from` are from now on booked by `to`.
void icdSharedHeapHandOver(SharedHeap* heap, const GLContext* from, GLContext* to);
// Eviction passes; each answers whether it freed anything. The idle pass
// first takes back the entries of processes that have ended.
bool icdSharedHeapEvictOwn(SharedHeap* heap, GLContext* context);
bool icdSharedHeapEvictIdle(SharedHeap* heap);
bool icdSharedHeapEvictOwnBytes(SharedHeap* heap, uint32_t bytes);
bool icdSharedHeapEvictOther(SharedHeap* heap, uint32_t bytes);
// Closes the device record so that the next operation opens a new one.
void icdDropSharedHeapDevice(SharedHeap* heap);
// The procedure argument this process gave the entry (null for another's).
void* icdSharedHeapEntryArg(const SharedHeap* heap, const SharedHeapEntry* entry);
// Offset of the entry in the mapping (what the used list links).
int32_t icdSharedHeapOffset(const SharedHeap* heap, const SharedHeapEntry* entry);
// The same entry as another view of the mapping sees it.
SharedHeapEntry* icdSharedHeapEntryIn(const SharedHeap* to, const SharedHeap* from, const SharedHeapEntry* entry);
