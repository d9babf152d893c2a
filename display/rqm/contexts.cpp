// Client contexts of the queue server: each holds its process's heap, the
// shared areas mapped into the process, its buffer slots and its owner
// record of the hardware lock.
#include "display/rqm/contexts.h"

#include <cstring>

#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/indirect_buffers.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/views.h"
#include "display/rqm/window_tracking.h"
#include "include/kvl_ioctl.h"

namespace rqm {
namespace {

constexpr uint32_t kClientHeapRequestFlags = 0x251;
constexpr uint32_t kKernelHeapRequestFlags = 0x1351;
// AGP, local, PCI GART, contiguous; made when the process has none (0x1), else referenced (0x2).
constexpr uint32_t kViewAllKinds = 0xF03;

// Walks the links rather than the records, so removing the head needs no special case. A context
// that isn't on the list leaves it unchanged.
void Unlink(RqmServer* s, RqmContext* ctx) {
    for (RqmContext** p = &s->contexts; *p; p = &(*p)->next) {
        if (*p == ctx) {
            *p = ctx->next;
            return;
        }
    }
}

// Also true for an empty list, so DestroyContext tests for that before it trusts the answer.
bool OnlyKernelContextLeft(RqmServer* s) {
    for (RqmContext* c = s->contexts; c; c = c->next)
        if (c != s->kernelContext) return false;
    return true;
}

// One buffer serves both ways: the process goes in first and the mapped address comes back in the
// second word. Zero means failure, and a zero registerAddress later keeps the context from getting
// an owner record.
uint32_t MapRegistersToProcess(RqmAdapter* adapter, uint32_t process) {
    HANDLE device = DeviceHandle(adapter);
    uint32_t io[2] = {process, 0};
    if (!RqmIoctl(&device, kvl::IOCTL_KVL_MAP_REGISTERS_TO_PROCESS, io, 8, io, 8)) return 0;
    return io[1];
}

void UnmapRegistersFromProcess(RqmAdapter* adapter, uint32_t process, uint32_t address) {
    if (!address) return;
    HANDLE device = DeviceHandle(adapter);
    uint32_t in[2] = {process, address};
    RqmIoctl(&device, kvl::IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS, in, 8, nullptr, 0);
}

RqmRegion* RingRegion(RqmAdapter* adapter, RqmRange** range) {
    RqmRegion* region = nullptr;
    if (!RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0, range, &region)) return nullptr;
    return region;
}

}  // namespace

// Translates a server address inside a region to the address the context's process sees, keeping
// the offset from the mapping's start. With kernelBase 0x80001000 and userAddress 0x00400000, cpu
// 0x80001040 gives 0x00400040. Zero means the process has no such address.
uint32_t RqmQsClientAddress(const RqmContext* ctx, RqmRegion* region, const void* cpu) {
    if (!region || !cpu || !ctx->view) return 0;
    uint32_t kind = Info(region)->kind;
    // The kind indexes the view's maps, so anything past the last mapped kind must be turned away
    // first.
    if (kind > kKindContig) return 0;
    for (const RqmMapping* m = &ctx->view->maps[kind]; m; m = m->next)
        if (m->used && m->regionId == Info(region)->id && m->userAddress)
            return m->userAddress + (PtrToUlong32(cpu) - m->kernelBase);
    return 0;
}

namespace {

// Client and kernel addresses of the shared areas.
void MapContext(RqmAdapter* adapter, RqmDevice* d, RqmMemClient* mc, RqmContext* ctx, bool kernel) {
    RqmQueue* q = d->queues[0];
    RqmRegion* indirect = d->indirectRegion;
    RqmRegion* local = &adapter->pools[kKindLocal];
    // Every pool kind the shared areas can lie in, mapped once for the process.
    if (!kernel && !ctx->view) ctx->view = RqmFindOrMakeView(adapter, mc, kViewAllKinds, 0xFFFFFFFF, ctx->process);
    // A kernel context uses the server's own pointers. A client's are looked up in ctx->view, so
    // the view has to be set before the first call.
    auto address = [&](RqmRegion* region, const void* cpu) -> uint32_t {
        if (!region || !cpu) return 0;
        return kernel ? PtrToUlong32(cpu) : RqmQsClientAddress(ctx, region, cpu);
    };
    if (!(d->caps & kOptDisableQSListsNonlocal) && indirect)
        ctx->commandBase = address(indirect, Ulong32ToPtr(indirect->virtualAddress));
    if (!(d->caps & kOptDisableQSListsLocal)) ctx->localBase = address(local, Ulong32ToPtr(local->virtualAddress));
    // The remaining addresses are for clients only. Left at zero, they make RqmQsCreateContext
    // skip the owner record.
    if (kernel || (d->caps & kCapSecondQueueLockless) || !q) return;
    ctx->controlAddress = address(q->controlRegion, q->control);
    ctx->writeBackAddress = address(q->writeBackRegion, q->writeBack);
    ctx->registerAddress = MapRegistersToProcess(adapter, ctx->process);
    RqmRange* ringRange = nullptr;
    RqmRegion* ringRegion = RingRegion(adapter, &ringRange);
    ctx->ringAddress = address(ringRegion, q->ringBase);
}

// Succeeds only if the heap is both created and found again by the handle in the reply, since
// contexts are later compared by heap pointer.
bool MakeHeap(RqmAdapter* adapter, RqmMemClient* mc, RqmContext* ctx, uint32_t flags) {
    RqmHeapRecord request{};
    request.size = sizeof request;
    request.flags = flags;
    request.handle = 0xFFFFFFFF;
    RqmHeapRecord reply{};
    if (RqmCreateHeap(adapter, mc, &request, sizeof request, &reply, sizeof reply) != kMemOk) return false;
    ctx->heapHandle = reply.handle;
    ctx->heap = RqmLookupHeap(adapter, mc, reply.handle);
    return ctx->heap != nullptr;
}

// The handle decides whether there is anything to drop. Clearing both fields makes a second call
// do nothing.
void DropHeap(RqmAdapter* adapter, RqmMemClient* mc, RqmContext* ctx) {
    if (!ctx->heapHandle) return;
    RqmHeapRecord request{};
    request.size = sizeof request;
    request.handle = ctx->heapHandle;
    RqmDestroyHeap(adapter, mc, &request, sizeof request);
    ctx->heap = nullptr;
    ctx->heapHandle = 0;
}

// Ends one context and frees its record, so the caller must not touch ctx or its saved next
// pointer afterwards. Pass heapGone when the heap is already being torn down by someone else;
// everything but the heap is then still released here.
uint32_t DestroyContext(RqmAdapter* adapter, void* client, RqmDevice* d, RqmContext* ctx, bool heapGone) {
    RqmServer* s = RqmQsServer(d);
    // Releasing resources can lead back to the context walks. This mark makes a nested call return
    // at once, and the walks skip contexts that carry it.
    if (ctx->state & kCtxDestroying) return kQsOk;
    ctx->state |= kCtxDestroying;
    if (ctx->owner) ctx->owner->dying = 1;
    RqmQueue* q0 = d->queues[0];
    if (ctx->bytes) {
        // Pending work is flushed before its buffers are released, but only on a running queue of
        // a device that isn't suspended. The loop after it takes the head slot each time and
        // relies on RqmQsReleaseSlot to remove it from the list.
        if (!(d->state & kDeviceSuspended) && RqmQsQueueRunning(q0)) RqmQsFlush(client, q0);
        while (ctx->buffers) RqmQsReleaseSlot(adapter, ctx, ctx->buffers->slot, 0, 0);
        ctx->bytes = 0;
    }
    if (ctx->owner) {
        if (ctx->state & kCtxEventRegistered) {
            if (q0) RqmQsAcquireLock(q0);
            HANDLE device = DeviceHandle(adapter);
            uint32_t object[3] = {ctx->owner->eventObject, 0, 0};
            RqmIoctl(&device, kvl::IOCTL_KVL_DEREFERENCE_LOCK_EVENT, object, sizeof object, nullptr, 0);
            // Shared buffers that still name this owner would stay claimed after it is gone. Both
            // timestamp words are zeroed before the owner word, so the claim is dropped last.
            for (uint32_t i = 0; i < d->sharedBufferCount; ++i) {
                if (LoadShared(d->sharedBuffers[i].owner) != ctx->owner->ownerId) continue;
                if (RqmQsQueueRunning(q0)) RqmQsFlush(client, q0);
                StoreShared(d->sharedBuffers[i].timestamp, 0);
                StoreShared(d->sharedBuffers[i].timestamp + 1, 0);
                StoreShared(d->sharedBuffers[i].owner, 0);
            }
        }
        // Freed only now because the steps above still read its eventObject and ownerId.
        RqmQsFreeOwner(d, ctx->owner);
        ctx->owner = nullptr;
    }
    for (RqmQueue* q : d->queues)
        if (RqmQsQueueRunning(q)) RqmQsRetire(adapter, q, 0);
    // Catches slots that still hold a range, such as when bytes was zero and the release loop
    // above was skipped.
    for (uint32_t i = 0; i < kBufferSlots; ++i)
        if (ctx->slots[i].range) RqmQsReleaseSlot(adapter, ctx, i, 0, 0);
    ctx->state &= ~kCtxWindowAttached;
    Unlink(s, ctx);
    // Contexts of one process share heap, view and mapped addresses, with no reference count; this
    // scan stands in for one. With contexts A and B in a process, ending A finds B and keeps
    // everything, and ending B then releases it.
    bool shared = false;
    for (RqmContext* c = s->contexts; c; c = c->next)
        if (c->heap == ctx->heap && c->view == ctx->view && !(c->state & kCtxDestroying)) shared = true;
    if (!shared) {
        // Unlinked first: releasing the heap must not find this context again.
        if (ctx->process != kKernelProcess) UnmapRegistersFromProcess(adapter, ctx->process, ctx->registerAddress);
        if (ctx->view) RqmReleaseView(adapter, RqmQsClientOf(adapter, client), ctx->view);
        if (!heapGone) DropHeap(adapter, RqmQsClientOf(adapter, client), ctx);
    }
    std::memset(ctx, 0, sizeof *ctx);
    RqmQsFreeRecord(ctx);
    // The server stops when the last client context goes, leaving just the kernel's, or when the
    // list is empty while the device is still marked started.
    if (s->contexts && OnlyKernelContextLeft(s) && s->kernelContext) RqmQsStopServer(adapter, client, d);
    else if (!s->contexts && (d->state & kDeviceStarted)) RqmQsStopServer(adapter, client, d);
    return kQsOk;
}

}  // namespace

// Called for a heap that is going away, so the contexts are ended with heapGone set and don't
// destroy it again. The kernel context is left alone even if it uses this heap.
void RqmQsReapHeapContexts(RqmDevice* device, RqmHeap* heap) {
    RqmServer* s = RqmQsServer(device);
    if (!s) return;
    // Every context of the heap ends: one of them may hold the lock word,
    // and the others' ends must take it over instead of waiting for a
    // holder that will never let go.
    for (RqmContext* c = s->contexts; c; c = c->next)
        if (c->heap == heap && c->owner) c->owner->dying = 1;
    for (RqmContext* c = s->contexts; c;) {
        RqmContext* next = c->next;
        if (c->heap == heap && c != s->kernelContext && !(c->state & kCtxDestroying)) {
            // There is no calling client here, so the last one the server recorded stands in.
            DestroyContext(device->adapter, s->lastClient, device, c, true);
            next = s->contexts;  // the list may have changed
        }
        c = next;
    }
}

// Sets two independent marks under the queue lock: one for client contexts whose heap belongs to
// the old key, one for contexts whose window is no longer valid.
void RqmQsMarkContextsForSwitch(RqmDevice* device, uint32_t oldKey) {
    RqmServer* s = device && device->server ? RqmQsServer(device) : nullptr;
    if (!s) return;
    if (device->queues[0]) RqmQsAcquireLock(device->queues[0]);
    for (RqmContext* c = s->contexts; c; c = c->next) {
        if ((c->state & kCtxClient) && c->heap && c->heap->ownerKey == oldKey) c->state |= kCtxWindowChanged;
        // A context drawing through a window that lost its display looks
        // the window up again before it submits: the lookup misses, and the
        // client tracks the window anew on the new surface.
        const auto* w = static_cast<const RqmWindowRecord*>(c->window);
        // Both bits must be set. A context that is attached but hasn't used the window, or the
        // reverse, is not marked.
        constexpr uint32_t kDrawsThroughWindow = kCtxWindowAttached | kCtxWindowUsed;
        if (w && !(w->flags & kWindowValid) && (c->state & kDrawsThroughWindow) == kDrawsThroughWindow)
            c->state |= kCtxWindowPending;
    }
}

RqmMemClient* RqmQsClientOf(RqmAdapter* adapter, void* client) {
    return adapter && client ? RqmFindClient(adapter, client) : nullptr;
}

// Does nothing unless work is pending. If the client is unknown or the handle no longer finds a
// heap, the context stays as it is.
void RqmQsRefreshContextHeap(RqmAdapter* adapter, void* client, RqmContext* ctx) {
    // Heap flags 28-31 hold the lookup's pending work.
    if (!ctx || !ctx->heap || !(ctx->heap->flags & 0xF0000000u)) return;
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    RqmHeap* heap = mc ? RqmLookupHeap(adapter, mc, ctx->heapHandle) : nullptr;
    if (heap) RqmViewHeap(adapter, heap, mc, false);
}

// A client without a memory record is identified by asking the device instead. Zero means the
// process could not be determined.
uint32_t RqmQsCallerProcess(RqmAdapter* adapter, void* client) {
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    if (mc) return RqmCallerProcess(mc);
    uint32_t record[3] = {0xFFFFFFFF, 0, 0};
    HANDLE device = adapter ? DeviceHandle(adapter) : 0;
    return RqmQueryProcessId(&device, record) ? record[1] : 0;
}

// A handle is a context's address, but it is only compared with the list and not dereferenced, so
// a stale or made-up value is simply not found. A context of another process is refused, while the
// kernel's matches for every process.
RqmContext* RqmQsFindContext(RqmDevice* device, uint32_t handle, uint32_t process) {
    RqmServer* s = RqmQsServer(device);
    if (!s || !handle) return nullptr;
    for (RqmContext* c = s->contexts; c; c = c->next) {
        if (PtrToUlong32(c) != handle) continue;
        if (c->process == process || c->process == kKernelProcess) return c;
        return nullptr;
    }
    return nullptr;
}

uint32_t RqmQsCreateContext(RqmAdapter* adapter, void* client, uint32_t* handleOut, bool kernel) {
    *handleOut = 0;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmServer* s = RqmQsServer(d);
    if (!s) return kQsUnavailable;
    // Kept for RqmQsReapHeapContexts and RqmQsEndProcess, which have no client of their own to
    // pass on.
    s->lastClient = client;
    if (!kernel && !s->contexts && RqmQsStartServer(adapter, client, d) != kQsOk) return kQsUnavailable;
    auto* ctx = static_cast<RqmContext*>(RqmQsAllocRecord(sizeof(RqmContext)));
    if (!ctx) return kQsContextFailed;
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    if (!kernel) {
        ctx->process = RqmQsCallerProcess(adapter, client);
        RqmContext* same = nullptr;
        // Contexts being destroyed are passed over because their heap and view may be about to go.
        // New contexts are put at the head, so the match kept is the oldest one.
        for (RqmContext* c = s->contexts; c; c = c->next)
            if ((c->state & kCtxValid) && (c->state & kCtxClient) && c->process == ctx->process &&
                !(c->state & kCtxDestroying))
                same = c;
        if (same) {
            ctx->heap = same->heap;
            ctx->view = same->view;
            ctx->heapHandle = same->heapHandle;
            ctx->heapProcess = same->heapProcess;
            ctx->localBase = same->localBase;
            ctx->commandBase = same->commandBase;
            ctx->controlAddress = same->controlAddress;
            ctx->writeBackAddress = same->writeBackAddress;
            ctx->registerAddress = same->registerAddress;
            ctx->ringAddress = same->ringAddress;
        } else {
            // The heap's driver object is what ends a context with its
            // process: a context without one would outlive it.
            if (!MakeHeap(adapter, mc, ctx, kClientHeapRequestFlags)) {
                // The record isn't on the list yet and has no view, so freeing it is all the
                // undoing needed.
                RqmQsFreeRecord(ctx);
                return kQsContextFailed;
            }
            ctx->heapProcess = ctx->process;
            MapContext(adapter, d, mc, ctx, false);
        }
        ctx->state |= kCtxValid;
        // An owner record is given only if all four areas are mapped. Without one the context is
        // still created, just without kCtxOwnerAssigned.
        if (ctx->controlAddress && ctx->writeBackAddress && ctx->registerAddress && ctx->ringAddress &&
            !(d->caps & kCapSecondQueueLockless)) {
            ctx->owner = RqmQsNewOwner(d);
            if (ctx->owner) ctx->state |= kCtxOwnerAssigned;
        }
        ctx->state |= kCtxClient;
    } else {
        // The kernel context gets neither kCtxValid nor kCtxClient, so the search above can't pick
        // it as a source for a client's heap and view.
        ctx->process = kKernelProcess;
        MakeHeap(adapter, mc, ctx, kKernelHeapRequestFlags);
        MapContext(adapter, d, mc, ctx, true);
    }
    ctx->wait = d->waitTemplate;
    // Linked last, so a walk of the list meets only contexts that are filled in.
    ctx->next = s->contexts;
    s->contexts = ctx;
    *handleOut = PtrToUlong32(ctx);
    return kQsOk;
}

// Ending a context that is already gone, or one on a stopped server, counts as success. Only a
// null client or a zero handle is an error.
uint32_t RqmQsDestroyContext(RqmAdapter* adapter, void* client, uint32_t handle) {
    if (!client) return kQsBadRecord;
    if (!handle) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmServer* s = RqmQsServer(d);
    if (!s) return kQsOk;
    s->lastClient = client;
    RqmContext* ctx = RqmQsFindContext(d, handle, RqmQsCallerProcess(adapter, client));
    if (!ctx) return kQsOk;
    return DestroyContext(adapter, client, d, ctx, false);
}

// The heap still exists here, so heapGone is false and the process's last context destroys it.
void RqmQsEndProcess(RqmAdapter* adapter, uint32_t process) {
    RqmDevice* d = RqmQsDevice(adapter);
    RqmServer* s = RqmQsServer(d);
    if (!s) return;
    for (RqmContext* c = s->contexts; c;) {
        RqmContext* next = c->next;
        if (c->process == process && !(c->state & kCtxDestroying)) {
            DestroyContext(adapter, s->lastClient, d, c, false);
            // Ending a context may change the list or stop the server, so the walk restarts from
            // the head. It still finishes, because each ended context has left the list.
            next = s->contexts;
        }
        c = next;
    }
}

}  // namespace rqm
