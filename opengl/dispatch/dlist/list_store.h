// Display-list storage: the ListHeap every list of a name space is carved
// from, the ListBlock chain that holds a list's records, the DisplayList and
// ListNamespace records, the name space's reader/writer lock word and the
// per-context call cache.
//
// A list's records are written at the context's `listCursor` (a GLContext
// field, with `compilingList`, `listMode`, `listBase`, `listNamespace`,
// `listDepth`, `listDrawWork`, `listScratch`, `listCallCache` and
// `videoGeometryInUse`). A record is a run of 32-bit words: the header word
// (opcode in bits 0-15, payload bytes in bits 16-31), then the payload.
// Block payloads are only 4-byte aligned: doubles go in and out by memcpy.
//
// Heap records and list records live in platform memory (below 4 GiB), so
// their links are 32-bit words: dlAt / dlWordOf convert.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

template <typename T>
inline T* dlAt(uint32_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}
inline uint32_t dlWordOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// ---------------------------------------------------------------- ListHeap

constexpr uint32_t kListHeapUnit = 8;
constexpr uint32_t kListHeapRegionUnits = 16384;      // smallest region capacity
constexpr uint32_t kListHeapRegionHead = 32;          // region header bytes
constexpr uint32_t kListHeapInitialSize = 0x20020;    // one smallest region with its header

// A free block, and the header unit of an allocated one ({region, units}).
struct ListHeapUnit {
    uint32_t link;  // free: the next free block; allocated: the owning region
    uint32_t size;  // units, the header unit included
};
static_assert(sizeof(ListHeapUnit) == kListHeapUnit);

struct ListHeapRegion {
    uint32_t next;     // the ring through the heap's sentinel
    uint32_t previous;
    uint32_t rover;    // the free block after which the next search starts
    uint32_t largest;  // the largest free block when known, else 0
    ListHeapUnit head; // size 0: closes the ascending free list
    uint32_t capacity; // units
    uint32_t count;    // live allocations
};
static_assert(sizeof(ListHeapRegion) == kListHeapRegionHead);
static_assert(offsetof(ListHeapRegion, head) == 16 && offsetof(ListHeapRegion, capacity) == 24);

struct ListHeap {
    HANDLE heap;
    ListHeapRegion sentinel;  // capacity 0: never satisfies a request
    uint32_t current;         // the region the next search starts in
    uint32_t total;           // bytes of every region obtained, headers included
    // Contexts that share a name space compile and delete on several threads:
    // every heap operation holds this word (a spin that yields).
    std::atomic<uint32_t> busy;
};

// The heap record (platform memory) with its Win32 heap; null on failure.
ListHeap* dlHeapCreate();
void dlHeapDestroy(ListHeap* heap);
// bytes = 0: null, no error. A failed region raises GL_OUT_OF_MEMORY.
void* dlHeapAlloc(ListHeap* heap, uint32_t bytes);
void dlHeapFree(ListHeap* heap, void* pointer);
void* dlHeapRealloc(ListHeap* heap, void* pointer, uint32_t bytes);
// First fit of `units` inside one region; null when it cannot fit.
void* dlHeapRegionAlloc(ListHeap* heap, ListHeapRegion* region, uint32_t units);
// The units a request of `bytes` takes (header unit included).
constexpr uint32_t dlHeapUnits(uint32_t bytes) { return static_cast<uint32_t>((uint64_t{bytes} + 7) / 8 + 1); }

// ---------------------------------------------------------------- blocks

constexpr uint32_t kListBlockHead = 12;
constexpr uint32_t kListBlockPayload = 16368;
// Free bytes a compile routine may rely on behind the cursor without a check.
constexpr uint32_t kListHeadroom = 84;

struct ListBlock {
    uint32_t next;      // the next ListBlock of the list, or 0
    uint32_t used;      // record bytes after the head
    uint32_t capacity;  // payload bytes after the head
};
static_assert(sizeof(ListBlock) == kListBlockHead);

inline uint8_t* dlBlockPayload(ListBlock* block) { return reinterpret_cast<uint8_t*>(block) + kListBlockHead; }
inline const uint8_t* dlBlockPayload(const ListBlock* block) {
    return reinterpret_cast<const uint8_t*>(block) + kListBlockHead;
}

struct DisplayList {
    uint32_t next;      // the next list of the same hash chain
    uint32_t first;     // the first ListBlock, 0 for an empty list
    uint32_t current;   // the block receiving records while compiled
    uint32_t name;
    uint32_t total;     // record bytes, set when the list is finished
    uint32_t geometry;  // the chain of video-memory geometry buffers, or 0
};
static_assert(sizeof(DisplayList) == 24);

// Makes room for `bytes` more bytes in the list being compiled and points
// `listCursor` at them, chaining a block of ceil(bytes / 16,368) x 16,368
// when the current one is short. False when no block could be had: the list
// has then been stored as compiled so far (or, inside glBegin/glEnd, stays
// open and drops the records that no longer fit), GL_OUT_OF_MEMORY pending.
bool dlGrowBlock(GLContext* context, uint32_t bytes);
// A block of max(bytes, 16,368) payload bytes from the name space's heap.
ListBlock* dlAllocBlock(GLContext* context, uint32_t bytes);

// The record writer's step: reserves `bytes` (a multiple of 4, header
// included) at the cursor of the list being compiled, grows first when a
// record above 80 bytes does not fit, keeps the 84-byte headroom afterwards,
// and answers where to write the record. Null when the record is dropped
// (no list open, or the list could not grow): write nothing then.
uint32_t* dlReserveRecord(GLContext* context, uint32_t bytes);

// ---------------------------------------------------------------- name space

struct UsedNameRange {
    UsedNameRange* next;
    uint32_t first;
    uint32_t count;
};

// Lock word: bit 31 the writer, bits 0-30 the readers.
constexpr uint32_t kListLockWriter = 0x80000000u;

struct ListNamespace {
    DisplayList** table;      // mask + 1 chain heads
    uint32_t mask;            // 1023 at creation, grows to mask x 4 + 3
    UsedNameRange* ranges;    // ascending, never overlapping
    uint32_t refs;            // contexts using the name space
    std::atomic<uint32_t>* lock;
    ListHeap* heap;
    struct VideoSuperblock* pools;  // video memory of the lists' packed geometry
    // Video-memory drop or restore asked for while the lock was held: done
    // by the thread that releases it last: up to two requests in order, two
    // bits each from bit 0 (0 none, 1 drop, 2 restore).
    std::atomic<uint32_t> deferredGeometry;
    // Counts the contexts that ever joined: a call cache recorded under an
    // older count may hold lists another context has since deleted.
    std::atomic<uint32_t> joins;
};

void dlLockNamespace(std::atomic<uint32_t>* lock);
void dlUnlockNamespace(std::atomic<uint32_t>* lock);
void dlLockNamespaceShared(std::atomic<uint32_t>* lock);
void dlUnlockNamespaceShared(std::atomic<uint32_t>* lock);

// The list of that name in its hash chain, or null.
DisplayList* dlFindList(const ListNamespace* ns, uint32_t name);
// Frees one list, its blocks and its geometry records.
void dlFreeList(GLContext* context, DisplayList* list);
// Releases the context's list state; `full` also frees what the context owns
// (scratch, call cache), else only its reference to the name space goes.
void dlFreeListState(GLContext* context, bool full);
// The context gives up its own name space and uses `other`'s; false, with
// nothing changed, when its own name space, used by no other context, is busy
// running lists on another thread.
bool dlShareNamespace(GLContext* context, GLContext* other);
// One more 1,024 entries of the packed-draw scratch array; the new array.
uint32_t* dlGrowScratch(GLContext* context);

// ---------------------------------------------------------------- call cache

struct ListCallPair {
    uint32_t name;
    DisplayList* list;
};

// The limits the list optimizer works within, set in every new context.
struct ListOptimizerParams {
    uint32_t passMask;           // bit n set: pass n may run (passes 0-8)
    uint32_t groupThreshold;     // vertices before visibility tests pay
    uint32_t regionSize;         // vertices in one tested segment
    uint32_t shortRunLimit;      // runs this short pack only behind a packed record
    uint32_t cullTreeThreshold;  // primitives before a list gets a cull tree
    uint32_t treeDepthLimit;     // deepest cull tree
    uint32_t videoMemoryThreshold;  // fewer vertices: a prepared command block
    float guardFactor;           // scales w in the region test's x and y
};
static_assert(sizeof(ListOptimizerParams) == 32);

// The lookups of one frame replayed in the next (states below).
struct ListCallCache {
    uint32_t state;          // kListCache*
    ListCallPair* entries;   // capacity + 1 pairs, or null
    ListCallPair* cursor;
    uint32_t count;          // lookups counted in the counting state
    uint32_t capacity;       // a multiple of 128
    uint32_t joinsSeen;      // the name space's join count when recording began
};
constexpr uint32_t kListCacheOff = 0;
constexpr uint32_t kListCacheCounting = 1;
constexpr uint32_t kListCacheCapturing = 2;
constexpr uint32_t kListCacheReplaying = 3;

// The executor's lookup of list `name` through the context's call cache.
DisplayList* dlLookupList(GLContext* context, uint32_t name);

// ---------------------------------------------------------------- execution

constexpr uint32_t kListMaxDepth = 64;
constexpr uint32_t kListDrawWorkLimit = 250000;

// Runs list `name` (the caller holds the name space's read lock).
void dlExecuteList(GLContext* context, uint32_t name);
// Runs the n lists named by `lists` of `type` over the list base.
void dlCallListsBody(GLContext* context, GLsizei n, GLenum type, const void* lists);
// The bytes of `n` names of `type` (0x1400-0x1409), 0 for another type.
uint32_t dlCallListsElementSize(GLenum type);
