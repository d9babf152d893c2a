// The list name space of a context (or of the contexts that share lists):
// its creation with the context's GL state, its sharing and release, the
// reader/writer lock word, list blocks, and the video-memory drop and
// restore of the lists' geometry.
#include <cstring>
#include <new>
#include <thread>

#include "opengl/core/errors.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/list_internal.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/optimizer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/video_memory.h"

namespace {

constexpr uint32_t kInitialMask = 1023;
constexpr uint32_t kScratchStep = 1024;
constexpr uint32_t kDeferredNone = 0;
constexpr uint32_t kDeferredDrop = 1;
constexpr uint32_t kDeferredRestore = 2;

void FreeNamespaceRecord(GLContext* context, ListNamespace* ns) {
    ns->~ListNamespace();
    context->ws.free(ns);
}

// Frees the video-memory copies of the lists' packed geometry, so that
// every packed record draws from list memory. Lists hold no packed records
// until the optimizer makes them, so no geometry buffer exists yet: the walk
// is the whole of the work.
void DropGeometry(ListNamespace* ns) {
    for (uint32_t chain = 0; chain <= ns->mask; ++chain)
        for (DisplayList* list = ns->table[chain]; list; list = dlAt<DisplayList>(list->next)) list->geometry = 0;
}

// Uploads again what a drop freed; with no geometry buffers nothing is
// missing.
void RestoreGeometry(ListNamespace*) {}

// The pending word holds up to two requests in the order they came: the
// first in bits 0-1, the second in bits 2-3.
void RunDeferred(ListNamespace* ns, uint32_t pending) {
    for (; pending; pending >>= 2) {
        if ((pending & 3) == kDeferredDrop) DropGeometry(ns);
        if ((pending & 3) == kDeferredRestore) RestoreGeometry(ns);
    }
}

bool TryLockWrite(std::atomic<uint32_t>* lock) {
    uint32_t expected = 0;
    return lock->compare_exchange_strong(expected, kListLockWriter, std::memory_order_acquire);
}

// A drop or restore found the lock held and left its request: whoever
// leaves the lock free runs it. The request is taken under the write lock, so
// it runs once.
void RunPendingGeometry(ListNamespace* ns) {
    while (ns->deferredGeometry.load(std::memory_order_acquire) != kDeferredNone) {
        if (!TryLockWrite(ns->lock)) return;  // someone holds it and will look again
        RunDeferred(ns, ns->deferredGeometry.exchange(kDeferredNone));
        ns->lock->store(0, std::memory_order_release);
    }
}

// The geometry drop and restore run with the DriverLock held while a reader
// of the name space may be waiting for it in a flush: they never wait for
// the lock, they leave the work to its holder instead, who runs it after the
// DriverLock is gone. Both kinds are kept, in order: a drop frees video
// memory the caller wants back (a mode change), so a restore after it must
// not hide it. A request equal to the last one kept adds nothing; after two
// kept (X then Y), X again leaves X alone, since X, Y, X ends where X does.
void GeometryRequest(GLContext* context, uint32_t kind) {
    ListNamespace* ns = context->listNamespace;
    if (!ns) return;
    uint32_t pending = ns->deferredGeometry.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t first = pending & 3, second = (pending >> 2) & 3;
        const uint32_t last = second ? second : first;
        uint32_t next = pending;
        if (last != kind) next = first == kDeferredNone ? kind : second == kDeferredNone ? first | kind << 2 : first;
        if (next == pending ||
            ns->deferredGeometry.compare_exchange_weak(pending, next, std::memory_order_acq_rel))
            break;
    }
    RunPendingGeometry(ns);
}

}  // namespace

// ---------------------------------------------------------------- lock

void dlLockNamespace(std::atomic<uint32_t>* lock) {
    for (;;) {
        uint32_t w = lock->load(std::memory_order_relaxed) & ~kListLockWriter;
        if (lock->compare_exchange_weak(w, w | kListLockWriter, std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    while (lock->load(std::memory_order_acquire) != kListLockWriter) std::this_thread::yield();
}

void dlUnlockNamespace(std::atomic<uint32_t>* lock) { lock->store(0, std::memory_order_release); }

void dlLockNamespaceShared(std::atomic<uint32_t>* lock) {
    for (;;) {
        uint32_t w = lock->load(std::memory_order_relaxed) & ~kListLockWriter;
        if (lock->compare_exchange_weak(w, w + 1, std::memory_order_acquire)) return;
        std::this_thread::yield();
    }
}

void dlUnlockNamespaceShared(std::atomic<uint32_t>* lock) { lock->fetch_sub(1, std::memory_order_release); }

void dlWriteLock(ListNamespace* ns) { dlLockNamespace(ns->lock); }

void dlWriteUnlock(ListNamespace* ns) {
    dlUnlockNamespace(ns->lock);
    RunPendingGeometry(ns);
}

void dlReadLock(ListNamespace* ns) { dlLockNamespaceShared(ns->lock); }

void dlReadUnlock(ListNamespace* ns) {
    dlUnlockNamespaceShared(ns->lock);
    RunPendingGeometry(ns);
}

// ---------------------------------------------------------------- blocks

ListBlock* dlAllocBlock(GLContext* context, uint32_t bytes) {
    ListNamespace* ns = context->listNamespace;
    if (!ns) return nullptr;
    const uint32_t capacity = bytes > kListBlockPayload ? bytes : kListBlockPayload;
    if (capacity > 0xFFFFFFFFu - kListBlockHead) {
        gcSetError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* block = static_cast<ListBlock*>(dlHeapAlloc(ns->heap, capacity + kListBlockHead));
    if (!block) return nullptr;
    block->next = 0;
    block->used = 0;
    block->capacity = capacity;
    return block;
}

namespace {

// Points the cursor at `bytes` free bytes of the list being compiled,
// chaining a block of ceil(bytes / 16,368) x 16,368 when the current one is
// short. False, with the list as it was, when no block could be had.
bool ChainBlock(GLContext* context, uint32_t bytes) {
    DisplayList* list = context->compilingList;
    ListBlock* block = dlAt<ListBlock>(list->current);
    if (block->capacity - block->used >= bytes) {
        context->listCursor = reinterpret_cast<uint32_t*>(dlBlockPayload(block) + block->used);
        return true;
    }
    const uint64_t capacity = (uint64_t{bytes} + kListBlockPayload - 1) / kListBlockPayload * kListBlockPayload;
    ListBlock* fresh = nullptr;
    if (capacity + kListBlockHead > 0xFFFFFFF0u) {
        gcSetError(GL_OUT_OF_MEMORY);
    } else {
        fresh = static_cast<ListBlock*>(
            dlHeapAlloc(context->listNamespace->heap, static_cast<uint32_t>(capacity) + kListBlockHead));
    }
    if (!fresh) return false;
    fresh->next = 0;
    fresh->used = 0;
    fresh->capacity = static_cast<uint32_t>(capacity);
    block->next = dlWordOf(fresh);
    list->current = dlWordOf(fresh);
    context->listCursor = reinterpret_cast<uint32_t*>(dlBlockPayload(fresh));
    return true;
}

}  // namespace

bool dlGrowBlock(GLContext* context, uint32_t bytes) {
    if (!context->compilingList) return false;
    if (ChainBlock(context, bytes)) return true;
    // Out of memory: the list is stored as far as it got. Inside glBegin/glEnd
    // it cannot end; it stays open and keeps only the records that still fit.
    ListBlock* block = dlAt<ListBlock>(context->compilingList->current);
    if (context->beginState != kBeginInside) dlEndListOf(context);
    context->listCursor = reinterpret_cast<uint32_t*>(dlBlockPayload(block) + block->used);
    return false;
}

uint32_t* dlReserveRecord(GLContext* context, uint32_t bytes) {
    if (!context->compilingList) return nullptr;
    ListBlock* block = dlAt<ListBlock>(context->compilingList->current);
    if (block->capacity - block->used < bytes) {
        if (!dlGrowBlock(context, bytes) || !context->compilingList) return nullptr;
        block = dlAt<ListBlock>(context->compilingList->current);
    }
    auto* at = reinterpret_cast<uint32_t*>(dlBlockPayload(block) + block->used);
    block->used += bytes;
    context->listCursor = at + bytes / 4;
    if (block->capacity - block->used >= kListHeadroom || ChainBlock(context, kListHeadroom)) return at;
    if (context->beginState == kBeginInside) return at;  // open still: the record fits, the headroom is short
    // The list ends for want of memory, and another context of the name space
    // may run it as soon as it is stored: it goes without this record, whose
    // caller has not written it yet.
    block->used -= bytes;
    dlEndListOf(context);
    return nullptr;
}

// ---------------------------------------------------------------- lists

DisplayList* dlFindList(const ListNamespace* ns, uint32_t name) {
    for (DisplayList* list = ns->table[name & ns->mask]; list; list = dlAt<DisplayList>(list->next))
        if (list->name == name) return list;
    return nullptr;
}

void dlFreeList(GLContext* context, DisplayList* list) {
    ListHeap* heap = context->listNamespace->heap;
    for (uint32_t b = list->first; b;) {
        ListBlock* block = dlAt<ListBlock>(b);
        b = block->next;
        dlHeapFree(heap, block);
    }
    dlHeapFree(heap, list);
}

// ---------------------------------------------------------------- name space

void dlInitListState(GLContext* context) {
    context->listBase = 0;
    context->listNamespace = nullptr;
    context->compilingList = nullptr;
    context->listCursor = nullptr;
    dlInitOptimizer(context);

    void* record = context->ws.allocZeroed(sizeof(ListNamespace));
    auto* table = static_cast<DisplayList**>(context->ws.allocZeroed((kInitialMask + 1) * sizeof(DisplayList*)));
    void* lockWord = context->ws.allocZeroed(sizeof(std::atomic<uint32_t>));
    ListHeap* heap = record && table && lockWord ? dlHeapCreate() : nullptr;
    if (heap) {
        auto* ns = new (record) ListNamespace{};
        ns->table = table;
        ns->mask = kInitialMask;
        ns->refs = 1;
        ns->lock = new (lockWord) std::atomic<uint32_t>(0);
        ns->heap = heap;
        context->listNamespace = ns;
    } else {
        context->ws.free(lockWord);
        context->ws.free(table);
        context->ws.free(record);
    }
    context->listCallCache = ListCallCache{};
    context->listCallCache.state = kListCacheCounting;

    context->listScratch = static_cast<uint32_t*>(context->ws.alloc(kScratchStep, sizeof(uint32_t)));
    context->listScratchCapacity = context->listScratch ? kScratchStep : 0;
}

namespace {

std::atomic_ref<uint32_t> Refs(ListNamespace* ns) { return std::atomic_ref<uint32_t>(ns->refs); }

// Gives up the context's reference to its name space. Both callers hold the
// DriverLock, and a reader inside glCallList may be waiting for it in a
// flush: this path never waits for readers. A name space other contexts still
// use only loses a count (readers never look at it but through the call
// cache, which checks it atomically). The last user is the only context that
// can read the name space; when it is busy on another thread (a context that
// joins another name space while it runs lists) the call is refused, false.
bool LeaveNamespace(GLContext* context, bool full) {
    ListNamespace* ns = context->listNamespace;
    if (!ns) return true;
    const bool last = Refs(ns).load(std::memory_order_acquire) == 1;
    if (last && !TryLockWrite(ns->lock)) {
        // A context being deleted is current nowhere, so its lock is free;
        // this wait cannot meet a reader.
        if (!full) return false;
        dlWriteLock(ns);
    }
    // A list still being compiled is in no chain: it goes now, so that a name
    // space that other contexts keep does not hold it. The heap has a lock of
    // its own for shared name spaces.
    if (DisplayList* open = context->compilingList) {
        dlFreeList(context, open);
        context->compilingList = nullptr;
        context->listCursor = nullptr;
        // A context that goes on (it joins another name space) leaves compiling.
        if (!full && context->backendDispatch) gcInstallDispatch(context, context->backendDispatch);
    }
    if (!last) {
        Refs(ns).fetch_sub(1, std::memory_order_acq_rel);
        context->listNamespace = nullptr;
        return true;
    }
    for (uint32_t chain = 0; chain <= ns->mask; ++chain) {
        for (DisplayList* list = ns->table[chain]; list;) {
            DisplayList* next = dlAt<DisplayList>(list->next);
            dlFreeList(context, list);
            list = next;
        }
    }
    context->ws.free(ns->table);
    for (UsedNameRange* r = ns->ranges; r;) {
        UsedNameRange* next = r->next;
        context->ws.free(r);
        r = next;
    }
    dlHeapDestroy(ns->heap);
    icdReleaseDeferredList(context);
    icdFreeVideoMemoryList(&ns->pools, context);
    context->ws.free(ns->lock);
    FreeNamespaceRecord(context, ns);
    context->listNamespace = nullptr;
    return true;
}

}  // namespace

void dlFreeListState(GLContext* context, bool full) {
    if (full) {
        if (context->listStagingBlock) {
            icdFreeVideoMemory(context->listStagingBlock, context);
            context->listStagingBlock = nullptr;
        }
        context->ws.free(context->listScratch);
        context->listScratch = nullptr;
        context->listScratchCapacity = 0;
        context->ws.free(context->listCallCache.entries);
        context->listCallCache = ListCallCache{};
    }
    LeaveNamespace(context, full);
}

void dlFreeListState(GLContext* context) { dlFreeListState(context, true); }

bool dlShareNamespace(GLContext* context, GLContext* other) {
    ListNamespace* shared = other->listNamespace;
    if (!shared || shared == context->listNamespace) return true;
    if (!LeaveNamespace(context, false)) return false;
    // No write lock: readers of the shared name space may be flushing, and
    // the caller holds the DriverLock. The other context's call cache sees
    // the new count, and the join count, on its own thread (dlLookupList)
    // and stops handing out lists this context may now delete.
    Refs(shared).fetch_add(1, std::memory_order_acq_rel);
    shared->joins.fetch_add(1, std::memory_order_release);
    context->listNamespace = shared;
    // The joining context's cache points into the name space it left.
    context->listCallCache.state = kListCacheOff;
    context->listCallCache.cursor = context->listCallCache.entries;
    if (!context->videoGeometryInUse) {
        context->videoGeometryInUse = 1;
        context->validation.dirtyGroups |= kDirtyGeneral;
    }
    return true;
}

uint32_t* dlGrowScratch(GLContext* context) {
    const uint32_t capacity = context->listScratchCapacity + kScratchStep;
    auto* grown = static_cast<uint32_t*>(context->ws.realloc(context->listScratch, capacity * sizeof(uint32_t)));
    if (!grown) return nullptr;  // the old array stays, at its old capacity
    context->listScratch = grown;
    context->listScratchCapacity = capacity;
    return grown;
}

void dlDropVideoMemoryGeometry(GLContext* context) { GeometryRequest(context, kDeferredDrop); }

GLContext* dlRestoreVideoMemoryGeometry(GLContext* context) {
    GeometryRequest(context, kDeferredRestore);
    return context;
}
