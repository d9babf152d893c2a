/*
 * Keeps an adapter's two linked lists, its memory clients and its heaps, both rooted in the shared
 * memory state. Each record lives in pool memory and stores the range and region needed to free
 * itself. A client carries an embedded heap that lives and dies with it, while listed heaps are
 * reference counted and may be tied to a process through a view and a driver object. Dropping the
 * last reference frees such a heap at once, or leaves it listed until the driver object's callback
 * finishes the job. The lists are walked without a lock being taken here, so callers have to
 * serialise access.
 */
#include "display/rqm/heap.h"

#include <atomic>
#include <cstring>

#include "display/rqm/block.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/views.h"
#include "display/rqm/window_tracking.h"

namespace rqm {
namespace {

// Optional hooks, null until set. Users load the pointer once into a local, so the value they test
// is the value they call.
std::atomic<RqmHeapContextReaper> g_reaper{nullptr};
std::atomic<RqmClientSwitchMarker> g_switchMarker{nullptr};

constexpr uint32_t kPageableBottomZero = 0x90000010;

HANDLE deviceOf(RqmAdapter* adapter, RqmMemClient* client) {
    return client ? client->devices[0] : DeviceHandle(adapter);
}

// The creators leave fields such as next unset and link the record at the list's tail, so they
// depend on this memory arriving zeroed. The caller must store the range and region in the record,
// since freeing needs both.
void* allocRecord(RqmAdapter* adapter, HANDLE device, uint32_t size, RqmRange** range, RqmRegion** region) {
    return RqmPoolAlloc(adapter, device, kPageableBottomZero, size, 8, nullptr, range, region);
}

// Lookups treat handle 0 as "no heap", so the counter goes from 0xFFFFFFFF to 1. Embedded and
// listed heaps draw from the same counter.
uint32_t nextHeapHandle(RqmMemState* state) {
    uint32_t h = state->nextHeapHandle++;
    if (state->nextHeapHandle == 0) state->nextHeapHandle = 1;
    return h;
}

// Frees from the head until the list is empty, which ends only because freeing a block also takes
// it off the heap's list.
void freeHeapBlocks(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client) {
    while (heap->blocks) RqmFreeBlockNow(adapter, heap, client, heap->blocks);
}

}  // namespace

void RqmSetHeapContextReaper(RqmHeapContextReaper reaper) { g_reaper = reaper; }
void RqmSetClientSwitchMarker(RqmClientSwitchMarker marker) { g_switchMarker = marker; }

// ---------------------------------------------------------------------------
// Clients.

RqmMemClient* RqmFindClient(RqmAdapter* adapter, const void* clientHandle) {
    // Handles are compared by identity, and inactive clients are found too. A null adapter, state
    // or handle gives null.
    RqmMemState* state = adapter ? MemState(adapter) : nullptr;
    if (!state || !clientHandle) return nullptr;
    for (RqmMemClient* c = state->clients; c; c = c->next)
        if (c->handle == clientHandle) return c;
    return nullptr;
}

RqmMemClient* RqmFindActiveClient(RqmAdapter* adapter, uint32_t key) {
    RqmMemState* state = MemState(adapter);
    for (RqmMemClient* c = state ? state->clients : nullptr; c; c = c->next)
        if (c->key == key && (c->flags & kClientActive)) return c;
    return nullptr;
}

// Scores are 49 for an active client with the key, 33 for another active one, 17 for an inactive
// one with the key and 1 for the rest. An active client therefore beats an inactive one whose key
// matches, and ties go to the earlier in the list. Null comes back only when there are no clients.
RqmMemClient* RqmFindBestClient(RqmAdapter* adapter, uint32_t key) {
    RqmMemState* state = MemState(adapter);
    RqmMemClient* best = nullptr;
    uint32_t bestScore = 0;
    for (RqmMemClient* c = state ? state->clients : nullptr; c; c = c->next) {
        uint32_t score = (c->key == key ? 17 : 1) + ((c->flags & kClientActive) ? 32 : 0);
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    return best;
}

// This heap takes a handle but is not linked into the state's heap list, so RqmLookupHeap does not
// find it. It uses the shared view, which it does not own, and the memory state must already
// exist.
void RqmInitEmbeddedHeap(RqmAdapter* adapter, RqmHeap* heap, uint32_t ownerKey) {
    RqmMemState* state = MemState(adapter);
    std::memset(heap, 0, sizeof(*heap));
    heap->magic = kHeapMagic;
    heap->flags = kClientHeapFlags;
    heap->adapter = adapter;
    heap->ownerKey = ownerKey;
    heap->references = 1;
    heap->view = &state->sharedView;
    heap->handle = nextHeapHandle(state);
}

// The creator word becomes the client's handle, so it must be non-null and unique on the adapter.
// On failure the returned handle is null and no record stays behind.
bool RqmCreateClient(RqmAdapter* adapter, const HANDLE devices[2], uint32_t hdev, uint32_t key, void* creatorWord,
                     void* pdev, void** handleOut) {
    RqmMemState* state = MemState(adapter);
    if (handleOut) *handleOut = nullptr;
    if (!state || !creatorWord) return false;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    auto* c = static_cast<RqmMemClient*>(allocRecord(adapter, devices[0], sizeof(RqmMemClient), &range, &region));
    if (!c) return false;
    c->range = range;
    c->region = region;
    c->adapter = adapter;
    c->key = key;
    c->devices[0] = devices[0];
    c->devices[1] = devices[1];
    c->deviceHandles = c->devices;
    c->hdev = hdev;
    c->pdev = pdev;
    c->handle = creatorWord;
    c->flags = kClientActive;
    RqmInitEmbeddedHeap(adapter, &c->heap, key);
    // One walk both looks for a duplicate handle and finds the tail where the new client is
    // linked.
    RqmMemClient** at = &state->clients;
    for (; *at; at = &(*at)->next) {
        if ((*at)->handle == creatorWord) {
            std::memset(c, 0, sizeof(*c));
            // Uses the local range and region, because the record's own copies have just been
            // wiped.
            RqmPoolFree(adapter, devices[0], region, range);
            return false;
        }
    }
    *at = c;
    if (handleOut) *handleOut = creatorWord;
    return true;
}

// Deactivation comes first because it finds the client through the list. The client is then
// unlinked before its blocks are freed, so lookups made meanwhile no longer return it.
void RqmDestroyClient(RqmAdapter* adapter, const void* clientHandle) {
    RqmMemClient* c = RqmFindClient(adapter, clientHandle);
    if (!c) return;
    if (c->flags & kClientActive) RqmDeactivateClient(adapter, clientHandle);
    RqmMemState* state = MemState(adapter);
    for (RqmMemClient** at = &state->clients; *at; at = &(*at)->next) {
        if (*at == c) {
            *at = c->next;
            break;
        }
    }
    if (RqmMemBlock* cached = c->cachedDisplayBlock) {
        freeHeapBlocks(adapter, &c->heap, c);
        if (cached->heap) RqmFreeBlockNow(adapter, cached->heap, c, cached);
    }
    freeHeapBlocks(adapter, &c->heap, c);
    std::memset(&c->heap, 0, sizeof(c->heap));
    // Copied out before the wipe, since they live in the record and the pool needs them to free
    // it.
    RqmRange* range = c->range;
    RqmRegion* region = c->region;
    HANDLE device = c->devices[0];
    std::memset(c, 0, sizeof(*c));
    RqmPoolFree(adapter, device, region, range);
}

void RqmActivateClient(RqmAdapter* adapter, const void* clientHandle) {
    if (RqmMemClient* c = RqmFindClient(adapter, clientHandle)) c->flags |= kClientActive;
}

// Also strips usage 0x70 from the listed heaps with this client's key. The match is by key, not by
// client, so heaps made through another client with the same key lose it too. RqmFindHeap compares
// those bits, so such a heap no longer answers a request for usage 0x70.
void RqmDeactivateClient(RqmAdapter* adapter, const void* clientHandle) {
    RqmMemClient* c = RqmFindClient(adapter, clientHandle);
    if (!c) return;
    c->flags &= ~kClientActive;
    for (RqmHeap* h = MemState(adapter)->heaps; h && h->magic == kHeapMagic; h = h->next)
        if (h->ownerKey == c->key && (h->flags & kHeapUsageMask) == 0x70) h->flags &= ~kHeapUsageMask;
}

// Both handles must be known, otherwise nothing changes and null is returned. Switching a client
// to itself leaves flags and windows alone but still calls the marker, which receives the old
// client's key.
RqmMemClient* RqmSwitchActiveClient(RqmAdapter* adapter, const void* oldHandle, const void* newHandle) {
    RqmMemClient* from = RqmFindClient(adapter, oldHandle);
    RqmMemClient* to = RqmFindClient(adapter, newHandle);
    if (!from || !to) return nullptr;
    if (from != to) {
        from->flags &= ~kClientActive;
        to->flags |= kClientActive;
        RqmInvalidateWindows(adapter, from->key);
    }
    if (RqmClientSwitchMarker marker = g_switchMarker.load()) marker(Device(adapter), from->key);
    return to;
}

void RqmSetClientDevice(RqmAdapter* adapter, const void* clientHandle, uint32_t hdev) {
    if (RqmMemClient* c = RqmFindClient(adapter, clientHandle)) c->hdev = hdev;
}

// The key indexes primarySize, hence the limit of 2. primaryCount counts keys with a recorded
// size, not clients, and RqmQsSetOtherControllerDefaults relies on it to tell whether two
// controllers are in use.
void RqmSetPrimaryBlock(RqmAdapter* adapter, const void* clientHandle, RqmMemBlock* block, void* creatorWord) {
    RqmMemClient* c = RqmFindClient(adapter, clientHandle);
    RqmMemState* state = MemState(adapter);
    if (!c || c->key > 2) return;
    if (block) {
        // Only the step from no size to a size raises the count; replacing a primary block just
        // updates the size.
        if (state->primarySize[c->key] == 0) ++state->primaryCount;
        state->primarySize[c->key] = block->size;
        c->primaryDesc[0] = c->primaryDesc[1] = 0;
        c->primaryDesc[2] = block->width;
        c->primaryDesc[3] = block->height;
    } else {
        // The size and count stay while any other client has the same key, whether or not that
        // client has a primary block. With two clients on key 1 and one on key 2, clearing one of
        // the first two leaves the count at 2.
        bool shared = false;
        for (RqmMemClient* o = state->clients; o; o = o->next)
            if (o != c && o->key == c->key) shared = true;
        if (!shared && state->primarySize[c->key]) {
            state->primarySize[c->key] = 0;
            --state->primaryCount;
        }
    }
    c->primaryBlock = block;
    c->surface = creatorWord;
}

// An unknown handle still gets an answer in sole: true only if no client at all is active. The
// client's own active flag is not looked at, and both output pointers are required.
void RqmIsSoleActiveClient(RqmAdapter* adapter, const void* clientHandle, bool* exists, bool* sole) {
    RqmMemClient* c = RqmFindClient(adapter, clientHandle);
    *exists = c != nullptr;
    *sole = true;
    RqmMemState* state = MemState(adapter);
    for (RqmMemClient* o = state ? state->clients : nullptr; o; o = o->next)
        if (o != c && (o->flags & kClientActive)) *sole = false;
}

// ---------------------------------------------------------------------------
// Heaps.

RqmHeap* RqmFindHeap(RqmAdapter* adapter, uint32_t flags, RqmMemClient* client, uint32_t process,
                     uint32_t viewBits) {
    if (!process || !client) return nullptr;
    // Heaps must agree with the request on the low 13 flag bits and on bits 16 and 17. Differences
    // elsewhere, such as the pending-work bits at the top, do not prevent a match.
    constexpr uint32_t kCompared = 0x1FFF | 0x30000;
    for (RqmHeap* h = MemState(adapter)->heaps; h && h->magic == kHeapMagic; h = h->next) {
        // The process is taken from the heap's view, not from the heap's own process field.
        if (!h->view || h->view->process != process || h->ownerKey != client->key) continue;
        if ((h->flags & kCompared) != (flags & kCompared)) continue;
        // Unlike the exact comparison above, this only asks that the heap has at least these bits.
        if ((h->flags & viewBits) != viewBits) continue;
        return h;
    }
    return nullptr;
}

// Builds the record, then its view, then its driver object, and links it last, so a failure in
// those steps leaves the list untouched. A wanted view needs both an address and a process. noView
// tells a caller that the view was what failed.
RqmHeap* RqmCreateHeapRecord(RqmAdapter* adapter, uint32_t flags, RqmMemClient* client, uint32_t viewAddress,
                             uint32_t process, bool wantsView, bool* noView) {
    if (noView) *noView = false;
    RqmMemState* state = MemState(adapter);
    if (!state || !client) return nullptr;
    if (wantsView && (!viewAddress || !process)) return nullptr;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    HANDLE device = deviceOf(adapter, client);
    auto* h = static_cast<RqmHeap*>(allocRecord(adapter, device, sizeof(RqmHeap), &range, &region));
    if (!h) return nullptr;
    h->range = range;
    h->region = region;
    h->process = process;
    // Releases only a view made for this heap, never the shared one. The region and range come
    // from the locals because the record is wiped first.
    auto fail = [&]() -> RqmHeap* {
        if (h->view && h->view != &state->sharedView) RqmReleaseView(adapter, client, h->view);
        std::memset(h, 0, sizeof(*h));
        RqmPoolFree(adapter, device, region, range);
        return nullptr;
    };
    if (wantsView) {
        uint32_t bits;
        bool local = flags & kHeapLocalOnly;
        // Usage 0x70 or kHeapAlwaysNew adds 0x1000 to the view bits: 0x203 becomes 0x1203 for a
        // local-only heap, and 0xF03 becomes 0x1F03 otherwise.
        if ((flags & kHeapUsageMask) == 0x70 || (flags & kHeapAlwaysNew)) bits = local ? 0x1203 : 0x1F03;
        else bits = local ? 0x203 : 0xF03;
        h->view = RqmFindOrMakeView(adapter, client, bits, viewAddress, process);
        if (!h->view) {
            if (noView) *noView = true;
            return fail();
        }
        // The flag is set from what was really done, whatever the caller passed, because
        // RqmReleaseHeap decides by it whether to release the view.
        flags |= kHeapOwnView;
    } else {
        h->view = &state->sharedView;
        flags &= ~kHeapOwnView;
    }
    // The callback gets the heap itself as its data. Until the magic is set below, a callback
    // would find it missing and return without touching the heap.
    if (viewAddress && !(flags & kHeapNoDriverObj)) {
        if (!RqmCreateDriverObj(&h->driverObj, RqmHeapDriverObjCallback, client, h)) return fail();
    }
    h->magic = kHeapMagic;
    h->flags = flags;
    h->adapter = adapter;
    h->ownerKey = client->key;
    h->references = 1;
    h->handle = nextHeapHandle(state);
    RqmHeap** at = &state->heaps;
    for (; *at; at = &(*at)->next) {
        if (*at == h) return fail();
    }
    *at = h;
    ++state->heapCount;
    return h;
}

// More than a lookup: it also carries out work left pending in the heap's flags. With a null
// client the driver-object work is skipped, which the callback relies on.
RqmHeap* RqmLookupHeap(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle) {
    RqmMemState* state = MemState(adapter);
    if (!state || !handle) return nullptr;
    RqmHeap* h = state->heaps;
    while (h && h->magic == kHeapMagic && h->handle != handle) h = h->next;
    if (!h || h->magic != kHeapMagic) return nullptr;
    if (h->flags & kHeapUnlocksWaiting) RqmDropMetLocks(adapter, h, client);
    // None of the top four flag bits set means nothing is pending, so the common case ends here.
    if (!(h->flags & 0xF0000000) || !client) return h;
    // Driver objects are handled only from the process that the heap's view belongs to. Other
    // callers still get the heap, and the work stays pending.
    if (!h->view || h->view->process != RqmCallerProcess(client) || h->ownerKey != client->key) return h;
    if ((h->flags & kHeapDeleteObj) && h->driverObj && RqmOs().deleteDriverObj(h->driverObj)) h->driverObj = 0;
    // The request flag is cleared only on success, so a failed creation is tried again at a later
    // lookup.
    if ((h->flags & kHeapCreateObj) && (client->flags & kClientActive) && client->key == h->ownerKey &&
        RqmCreateDriverObj(&h->driverObj, RqmHeapDriverObjCallback, client, h))
        h->flags &= ~kHeapCreateObj;
    return h;
}

// Only the last reference does any work. A heap whose driver object remains stays listed with 0
// references, and further releases return at the first test until the callback revives it.
void RqmReleaseHeap(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client) {
    if (!heap || heap->magic != kHeapMagic || heap->references == 0) return;
    if (--heap->references) return;
    RqmMemState* state = MemState(adapter);
    // A failed deletion keeps driverObj set, which sends the heap down the waiting path below.
    if (!(heap->flags & kHeapNoDeleteObj) && heap->driverObj && RqmOs().deleteDriverObj(heap->driverObj))
        heap->driverObj = 0;
    // The keep flags matter only while a driver object can finish the cleanup later. Without one,
    // blocks and view must go now.
    if (!heap->driverObj) heap->flags &= ~(kHeapKeepBlocks | kHeapKeepView);
    if (!(heap->flags & kHeapKeepView) && (heap->flags & kHeapOwnView)) {
        // Pointing back at the shared view and dropping the flag keeps the later pass from
        // releasing the same view twice.
        RqmReleaseView(adapter, client, heap->view);
        heap->view = &state->sharedView;
        heap->flags &= ~kHeapOwnView;
    }
    // A record still held by its driver object waits for the process's end.
    if (heap->driverObj) {
        // Blocks not marked for keeping are freed now even though the record itself has to wait.
        if (!(heap->flags & kHeapKeepBlocks)) freeHeapBlocks(adapter, heap, client);
        return;
    }
    if (heap->flags & kHeapOwnView) return;
    if (heap->flags & kHeapKeepBlocks) return;
    freeHeapBlocks(adapter, heap, client);
    RqmUnlockAll(adapter, heap, client);
    // Only heaps with usage 0x50 are passed to the reaper, while the record is still intact and
    // listed.
    if ((heap->flags & kHeapUsageMask) == 0x50) {
        if (RqmHeapContextReaper reaper = g_reaper.load()) reaper(Device(adapter), heap);
    }
    for (RqmHeap** at = &state->heaps; *at; at = &(*at)->next) {
        if (*at == heap) {
            *at = heap->next;
            --state->heapCount;
            break;
        }
    }
    // Saved before the wipe, which clears the record's own copies along with its magic.
    RqmRange* range = heap->range;
    RqmRegion* region = heap->region;
    std::memset(heap, 0, sizeof(*heap));
    RqmPoolFree(adapter, deviceOf(adapter, client), region, range);
    RqmFreeEmptySlabs(adapter);
}

// Completes a release that was waiting on the driver object, and returns TRUE whether or not there
// was anything to do. The client is the best match for the owner key and may be null if none
// remain.
BOOL RqmHeapDriverObjCallback(void* userData) {
    auto* heap = static_cast<RqmHeap*>(userData);
    if (!heap || heap->magic != kHeapMagic) return TRUE;
    RqmAdapter* adapter = heap->adapter;
    RqmMemClient* client = RqmFindBestClient(adapter, heap->ownerKey);
    // Confirms that the heap is still listed under its handle. The null client keeps the lookup
    // from deleting or creating driver objects inside this callback.
    if (RqmLookupHeap(adapter, nullptr, heap->handle) != heap) return TRUE;
    // Cleared so that the release does not try to delete the object whose callback is running, and
    // so that it goes on to free the record.
    heap->driverObj = 0;
    heap->flags &= ~(kHeapKeepBlocks | kHeapKeepView);
    // A waiting heap has 0 references, which RqmReleaseHeap would refuse. Setting 1 lets its
    // decrement reach 0 and run the full cleanup, whatever the count was before.
    heap->references = 1;
    RqmReleaseHeap(adapter, heap, client);
    return TRUE;
}

}  // namespace rqm
