// The queue server's client API. Context handles are the records' 32-bit
// addresses, but every use looks the handle up among the calling process's
// contexts, so a stale or foreign handle is refused instead of followed.
#include "display/rqm/client_api.h"

#include <cstring>

#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"
#include "display/rqm/submit.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/views.h"
#include "include/kvl_ioctl.h"

namespace rqm {
namespace {

// Process value of contexts made for the server itself; RqmQsFindContext accepts such a context
// for any asking process.
constexpr uint32_t kKernelProcess = 0xFFFFFFFF;
constexpr uint32_t kClientHeapRequestFlags = 0x251;
constexpr uint32_t kKernelHeapRequestFlags = 0x1351;
// Buffer sizes are rounded with this value as a bit mask, so it has to stay a power of two.
constexpr uint32_t kBufferAlignment = 4096;
// AGP, local, PCI GART, contiguous; made when the process has none (0x1), else referenced (0x2).
constexpr uint32_t kViewAllKinds = 0xF03;

// Turns a server result into the value the escapes return. The plain functions 0x600001 and
// 0x600002 return bare codes without it.
int32_t X(uint32_t r) { return static_cast<int32_t>(r ^ kQsResultMask); }

// Callers read and OR into fields they never set, such as ctx->state, so the record has to arrive
// zeroed.
template <typename T>
T* AllocRecord() {
    return static_cast<T*>(RqmAllocMem(nullptr, nullptr, nullptr, 1, sizeof(T), kTagDard));
}
void FreeRecord(void* p) { RqmFreeMem(nullptr, nullptr, nullptr, p, kTagDard); }

void ReapHeapContexts(RqmDevice* device, RqmHeap* heap);

bool QueueRunning(const RqmQueue* q) { return q && (q->flags & kQueueRunning); }

// Walks the links rather than the records, so the head of the list needs no special case. A
// context that is not listed changes nothing.
void Unlink(RqmServer* s, RqmContext* ctx) {
    for (RqmContext** p = &s->contexts; *p; p = &(*p)->next) {
        if (*p == ctx) {
            *p = ctx->next;
            return;
        }
    }
}

// Also true for an empty list, which is why DestroyContext tests s->contexts before asking.
bool OnlyKernelContextLeft(RqmServer* s) {
    for (RqmContext* c = s->contexts; c; c = c->next)
        if (c != s->kernelContext) return false;
    return true;
}

// Smaller of the queues' written-back pair A (queue 0's alone when queue 1 is off).
uint64_t CompletedStamp(RqmDevice* d) {
    // Queue 0 and its write-back area must exist. The smaller stamp is the one both queues have
    // reached: with 100 on queue 0 and 90 on queue 1 the answer is 90. The comparison is signed.
    uint64_t t = Stamp(d->queues[0]->writeBack->pairA);
    RqmQueue* q1 = d->queues[1];
    if (q1 && q1->writeBack && !(d->caps & kOptDisableQSBorealis)) {
        uint64_t t1 = Stamp(q1->writeBack->pairA);
        if (static_cast<int64_t>(t1) < static_cast<int64_t>(t)) t = t1;
    }
    return t;
}

// Frees the buffer in `slot` now or when a timestamp passes.
uint32_t ReleaseSlot(RqmAdapter* adapter, RqmContext* ctx, uint32_t slot, uint32_t condition, uint64_t stamp) {
    // Callers adjust ctx->bytes themselves; this only deals with the memory, the list record and
    // the slot.
    RqmBufferSlot& s = ctx->slots[slot];
    uint32_t ok = 1;
    if (s.range && s.region) {
        HANDLE device = DeviceHandle(adapter);
        // With a condition the pool keeps the range until the stamp has passed; without one it is
        // freed at once. The slot becomes reusable right away in both cases, because the pool then
        // tracks the pending range.
        if (condition)
            ok = RqmPoolDefer(device, adapter, s.region, s.range, condition, static_cast<uint32_t>(stamp),
                              static_cast<uint32_t>(stamp >> 32), nullptr, nullptr);
        else
            ok = RqmPoolFree(adapter, device, s.region, s.range);
    }
    for (RqmBufferLink** p = &ctx->buffers; *p; p = &(*p)->next) {
        if ((*p)->slot == slot) {
            RqmBufferLink* l = *p;
            *p = l->next;
            FreeRecord(l);
            break;
        }
    }
    // A null range is what marks a slot as free for RqmQsAllocBuffer. The slot is emptied even if
    // the pool call failed; the caller learns of that through the result.
    s = {};
    return ok;
}

uint32_t MapRegistersToProcess(RqmAdapter* adapter, uint32_t process) {
    HANDLE device = DeviceHandle(adapter);
    // One buffer serves both ways: the process goes in through word 0 and the mapped address comes
    // back in word 1. A failed call gives 0, which later reads as not mapped.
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

// The ring is found by its pool tag among all kinds in the mask, since the queue record is not
// asked for its region. Null means no ring was found.
RqmRegion* RingRegion(RqmAdapter* adapter, RqmRange** range) {
    RqmRegion* region = nullptr;
    if (!RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0, range, &region)) return nullptr;
    return region;
}

}  // namespace

// Translates a kernel address into the process's own by finding the region's mapping in the
// context's view and keeping the offset. With kernelBase 0x80000000 and userAddress 0x10000000,
// address 0x80003000 becomes 0x10003000. The answer is 0 when the region is not mapped, and
// callers take that as the area not being available.
uint32_t RqmQsClientAddress(const RqmContext* ctx, RqmRegion* region, const void* cpu) {
    if (!region || !cpu || !ctx->view) return 0;
    uint32_t kind = Info(region)->kind;
    // The kind indexes the view's map array, so a larger value has to stop here.
    if (kind > kKindContig) return 0;
    // The first mapping of a kind lies in the array itself and further ones are chained from it,
    // as when a pool has more than one region.
    for (const RqmMapping* m = &ctx->view->maps[kind]; m; m = m->next)
        if (m->used && m->regionId == Info(region)->id && m->userAddress)
            return m->userAddress + (PtrToUlong32(cpu) - m->kernelBase);
    return 0;
}

namespace {

// Client and kernel addresses of the shared areas.
void MapContext(RqmAdapter* adapter, RqmDevice* d, RqmMemClient* mc, RqmContext* ctx, bool kernel) {
    // Fills in the addresses of a process's first context; later contexts of the process copy
    // them. Fields skipped here stay 0, and RqmQsCreateContext gives an owner record only when all
    // four control addresses are set.
    RqmQueue* q = d->queues[0];
    RqmRegion* indirect = d->indirectRegion;
    RqmRegion* local = &adapter->pools[kKindLocal];
    // Every pool kind the shared areas can lie in, mapped once for the process.
    if (!kernel && !ctx->view) ctx->view = RqmFindOrMakeView(adapter, mc, kViewAllKinds, 0xFFFFFFFF, ctx->process);
    // The kernel uses the pointer as it is; a client needs the address at which its view maps the
    // region.
    auto address = [&](RqmRegion* region, const void* cpu) -> uint32_t {
        if (!region || !cpu) return 0;
        return kernel ? PtrToUlong32(cpu) : RqmQsClientAddress(ctx, region, cpu);
    };
    // A base left at 0 by an option does not stop allocation: RqmQsAllocBuffer then returns
    // address 0 with a valid GPU address.
    if (!(d->caps & kOptDisableQSListsNonlocal) && indirect)
        ctx->commandBase = address(indirect, Ulong32ToPtr(indirect->virtualAddress));
    if (!(d->caps & kOptDisableQSListsLocal)) ctx->localBase = address(local, Ulong32ToPtr(local->virtualAddress));
    // Kernel contexts do not use the lock areas, and on a lockless device nobody does, so mapping
    // them and the registers is skipped.
    if (kernel || (d->caps & kCapSecondQueueLockless) || !q) return;
    ctx->controlAddress = address(q->controlRegion, q->control);
    ctx->writeBackAddress = address(q->writeBackRegion, q->writeBack);
    ctx->registerAddress = MapRegistersToProcess(adapter, ctx->process);
    RqmRange* ringRange = nullptr;
    RqmRegion* ringRegion = RingRegion(adapter, &ringRange);
    ctx->ringAddress = address(ringRegion, q->ringBase);
}

// Goes through the same record call as the heap escape, then looks the handle up to get the heap
// pointer. Both the handle and the pointer are kept: DropHeap needs the handle, and contexts are
// compared by pointer.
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

void DropHeap(RqmAdapter* adapter, RqmMemClient* mc, RqmContext* ctx) {
    // A context without a heap handle owns nothing to destroy.
    if (!ctx->heapHandle) return;
    RqmHeapRecord request{};
    request.size = sizeof request;
    request.handle = ctx->heapHandle;
    RqmDestroyHeap(adapter, mc, &request, sizeof request);
    ctx->heap = nullptr;
    ctx->heapHandle = 0;
}

// Makes the kernel context and fills it with `count` buffers that clients share through the device
// record. It is all or nothing: a single failed or short buffer ends the loop and the whole
// context is destroyed, which also releases the buffers made so far.
bool CreateSharedBuffers(RqmAdapter* adapter, void* client, RqmDevice* d, uint32_t count, uint32_t size) {
    RqmServer* s = RqmQsServer(d);
    uint32_t handle = 0;
    if (RqmQsCreateContext(adapter, client, &handle, true) != kQsOk) return false;
    s->kernelContext = Ulong32ToPtr<RqmContext>(handle);
    uint32_t got = 0;
    for (; got < count; ++got) {
        QsRequest r{};
        r.size = sizeof r;
        r.context = handle;
        r.bytes = size;
        if (RqmQsAllocBuffer(adapter, client, &r) != kQsOk || r.bytes < size) break;
        // The stamp returned with the buffer tells from when it may be written, and owner 0
        // publishes it as free.
        StoreShared(d->sharedBuffers[got].timestamp, r.stampLow);
        StoreShared(d->sharedBuffers[got].timestamp + 1, r.stampHigh);
        StoreShared(d->sharedBuffers[got].owner, 0);
        s->shared[got] = {r.newBuffer, r.address, r.bytes, r.gpuAddress};
    }
    if (got == count) {
        d->sharedBufferCount = count;
        return true;
    }
    RqmQsDestroyContext(adapter, client, handle);
    s->kernelContext = nullptr;
    return false;
}

// Runs when the first client context is made. It marks the device started, resets the engine and
// tries to set up the shared buffers. Failing to get those is not an error: the device falls back
// to lockless operation and the answer is still kQsOk.
uint32_t StartServer(RqmAdapter* adapter, void* client, RqmDevice* d) {
    if (d->caps & kOptDisableQSEntirely) return kQsUnavailable;
    d->state |= kDeviceStarted;
    RqmQsResetEngine(adapter, client, kResetQueueState | kResetSyncIdle | kResetStartQueues);
    if (d->chipFamily == 44 || d->chipFamily == 45) {
        uint32_t id = d->deviceId;
        if (id == 0x6A21 || id == 0x6A31 || id == 0x6B21 || id == 0x6B31) {
            // The code is set only for these exact sizes, 128 MB and 256 MB; any other size leaves
            // it as it was, and the defaults below then differ.
            uint32_t local = RqmPoolTotalBytes(adapter, kKindLocal);
            if (local == 0x8000000) d->boardMemoryCode = 0x98000128;
            if (local == 0x10000000) d->boardMemoryCode = 0x98000256;
        }
    }
    if (d->caps & kCapSecondQueueLockless) return kQsOk;
    RqmOptions* o = Options(adapter);
    uint32_t count = o ? o->nbufs : 0;
    uint32_t size = o ? o->bufSize : 0;
    // An option value of 0xFFFFFFFF asks for the default. With a board code set and bufSize 0 that
    // gives 50 buffers of 64 KB, limited by kSharedBuffersMax; without a code it gives none.
    if (count == 0xFFFFFFFF) count = d->boardMemoryCode ? 50 : 0;
    if (size == 0 && d->boardMemoryCode) size = 0x10000;
    if (count > kSharedBuffersMax) count = kSharedBuffersMax;
    // Setting this bit also makes later contexts skip the control mappings and the owner record.
    if (count == 0 || size == 0 || !CreateSharedBuffers(adapter, client, d, count, size))
        d->caps |= kCapSecondQueueLockless;
    return kQsOk;
}

// Undoes StartServer once no client context is left: shared buffers, kernel context, device state,
// then an engine reset if queue 0 runs.
void StopServer(RqmAdapter* adapter, void* client, RqmDevice* d) {
    RqmServer* s = RqmQsServer(d);
    if (s->kernelContext) {
        RqmContext* k = s->kernelContext;
        for (uint32_t i = 0; i < d->sharedBufferCount; ++i) {
            QsRequest r{};
            r.size = sizeof r;
            // Flag 0x8 frees the buffer when the given stamp passes. The stamp is the one last
            // stored in the shared record, so commands still running from that buffer can finish.
            r.flags = 0x8;
            r.context = PtrToUlong32(k);
            r.buffer = s->shared[i].handle;
            r.stampLow = LoadShared(d->sharedBuffers[i].timestamp);
            r.stampHigh = LoadShared(d->sharedBuffers[i].timestamp + 1);
            RqmQsFreeBuffer(adapter, client, &r);
            s->shared[i] = {};
        }
        // Cleared before the destroy, because ending the last context calls StopServer again. That
        // inner call must find no kernel context, or it would free the same one twice.
        s->kernelContext = nullptr;
        RqmQsDestroyContext(adapter, client, PtrToUlong32(k));
    }
    d->sharedBufferCount = 0;
    d->state &= ~(kDeviceSuspended | kDeviceStarted);
    if (QueueRunning(d->queues[0]))
        RqmQsResetEngine(adapter, client, kResetQueueState | kResetSyncIdle | kResetStartQueues);
}

// Ends one context in a fixed order: stop new use, release buffers, give up the owner, unlink,
// then drop what it shared. Pass heapGone when the heap itself is ending, so that it is not
// destroyed a second time from here.
uint32_t DestroyContext(RqmAdapter* adapter, void* client, RqmDevice* d, RqmContext* ctx, bool heapGone) {
    RqmServer* s = RqmQsServer(d);
    // Dropping the heap can lead back here through the reaper; the mark turns that second entry
    // into a no-op.
    if (ctx->state & kCtxDestroying) return kQsOk;
    ctx->state |= kCtxDestroying;
    if (ctx->owner) ctx->owner->dying = 1;
    RqmQueue* q0 = d->queues[0];
    if (ctx->bytes) {
        // The buffers below are freed without waiting for a stamp, so a running queue has to
        // finish its work first. A suspended device or a stopped queue has nothing to flush.
        if (!(d->state & kDeviceSuspended) && QueueRunning(q0)) RqmQsFlush(client, q0);
        while (ctx->buffers) ReleaseSlot(adapter, ctx, ctx->buffers->slot, 0, 0);
        ctx->bytes = 0;
    }
    if (ctx->owner) {
        if (ctx->state & kCtxEventRegistered) {
            // The lock is taken before the shared buffer records change, since other owners work
            // on the same records.
            if (q0) RqmQsAcquireLock(q0);
            HANDLE device = DeviceHandle(adapter);
            uint32_t object[3] = {ctx->owner->eventObject, 0, 0};
            RqmIoctl(&device, kvl::IOCTL_KVL_DEREFERENCE_LOCK_EVENT, object, sizeof object, nullptr, 0);
            for (uint32_t i = 0; i < d->sharedBufferCount; ++i) {
                // Buffers of other owners stay as they are. A buffer of this owner is flushed, its
                // stamp is zeroed, and the owner word is cleared last so it becomes free with its
                // stamp already reset.
                if (LoadShared(d->sharedBuffers[i].owner) != ctx->owner->ownerId) continue;
                if (QueueRunning(q0)) RqmQsFlush(client, q0);
                StoreShared(d->sharedBuffers[i].timestamp, 0);
                StoreShared(d->sharedBuffers[i].timestamp + 1, 0);
                StoreShared(d->sharedBuffers[i].owner, 0);
            }
        }
        RqmQsFreeOwner(d, ctx->owner);
        ctx->owner = nullptr;
    }
    for (RqmQueue* q : d->queues)
        if (QueueRunning(q)) RqmQsRetire(adapter, q, 0);
    // Picks up slots still holding memory, for instance when ctx->bytes was already 0 and the
    // release above was skipped.
    for (uint32_t i = 0; i < kBufferSlots; ++i)
        if (ctx->slots[i].range) ReleaseSlot(adapter, ctx, i, 0, 0);
    ctx->state &= ~kCtxWindowAttached;
    Unlink(s, ctx);
    // Contexts of one process copy heap, view and register address from each other, so these may
    // only go with the last of them. Contexts already being destroyed do not count as users.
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
    FreeRecord(ctx);
    // Without client contexts the server stops. The first case still has the kernel context to
    // free; the second covers an empty list, such as when no shared buffers were made.
    if (s->contexts && OnlyKernelContextLeft(s) && s->kernelContext) StopServer(adapter, client, d);
    else if (!s->contexts && (d->state & kDeviceStarted)) StopServer(adapter, client, d);
    return kQsOk;
}

// Called by the heap code when a heap ends, for example with its process. The contexts are
// destroyed with heapGone set, and lastClient stands in because this path is given no client.
void ReapHeapContexts(RqmDevice* device, RqmHeap* heap) {
    RqmServer* s = RqmQsServer(device);
    if (!s) return;
    // Every context of the heap ends: one of them may hold the lock word,
    // and the others' ends must take it over instead of waiting for a
    // holder that will never let go.
    for (RqmContext* c = s->contexts; c; c = c->next)
        if (c->heap == heap && c->owner) c->owner->dying = 1;
    for (RqmContext* c = s->contexts; c;) {
        RqmContext* next = c->next;
        // The kernel context is left out; StopServer ends it once the clients are gone.
        if (c->heap == heap && c != s->kernelContext && !(c->state & kCtxDestroying)) {
            DestroyContext(device->adapter, s->lastClient, device, c, true);
            // Destroying a context can stop the server and free the kernel context too, so the
            // saved next pointer may be dead. Starting again from the head ends because the
            // destroyed context is no longer listed.
            next = s->contexts;  // the list may have changed
        }
        c = next;
    }
}

}  // namespace

// Makes the server record on first use and registers the heap reaper with it, so no context can
// exist before the reaper does. Null when the device is null or memory is short.
RqmServer* RqmQsServer(RqmDevice* device) {
    if (!device) return nullptr;
    if (!device->server) {
        auto* s = AllocRecord<RqmServer>();
        if (!s) return nullptr;
        s->interruptValue = 1;
        device->server = s;
        RqmSetHeapContextReaper(&ReapHeapContexts);
    }
    return static_cast<RqmServer*>(device->server);
}

RqmDevice* RqmQsDevice(RqmAdapter* adapter) { return adapter ? Device(adapter) : nullptr; }

RqmMemClient* RqmQsClientOf(RqmAdapter* adapter, void* client) {
    return adapter && client ? RqmFindClient(adapter, client) : nullptr;
}

// A registered client has its process on record; for others the system is asked. 0 means the
// process could not be found.
uint32_t RqmQsCallerProcess(RqmAdapter* adapter, void* client) {
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    if (mc) return RqmCallerProcess(mc);
    uint32_t record[3] = {0xFFFFFFFF, 0, 0};
    HANDLE device = adapter ? DeviceHandle(adapter) : 0;
    return RqmQueryProcessId(&device, record) ? record[1] : 0;
}

RqmContext* RqmQsFindContext(RqmDevice* device, uint32_t handle, uint32_t process) {
    RqmServer* s = RqmQsServer(device);
    if (!s || !handle) return nullptr;
    for (RqmContext* c = s->contexts; c; c = c->next) {
        if (PtrToUlong32(c) != handle) continue;
        // The kernel context matches under any process because StartServer and StopServer work on
        // it while a client's process is the caller.
        if (c->process == process || c->process == kKernelProcess) return c;
        // A handle names one record, so there is no point in looking further after a mismatch.
        return nullptr;
    }
    return nullptr;
}

void RqmQsSetSwapClientCount(RqmAdapter* adapter, uint32_t count) {
    if (RqmServer* s = RqmQsServer(RqmQsDevice(adapter))) s->swapClients = count;
}

// Makes a context and puts it at the head of the list. The first one of a process gets its own
// heap and mappings; later ones borrow them. The handle is 0 on any failure.
uint32_t RqmQsCreateContext(RqmAdapter* adapter, void* client, uint32_t* handleOut, bool kernel) {
    *handleOut = 0;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmServer* s = RqmQsServer(d);
    if (!s) return kQsUnavailable;
    // Kept for the paths that end contexts without being handed a client: the heap reaper and
    // RqmQsEndProcess.
    s->lastClient = client;
    // Only a client context starts the server. The kernel context is made from within StartServer,
    // and starting again there would recurse.
    if (!kernel && !s->contexts && StartServer(adapter, client, d) != kQsOk) return kQsUnavailable;
    auto* ctx = AllocRecord<RqmContext>();
    if (!ctx) return kQsContextFailed;
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    if (!kernel) {
        ctx->process = RqmQsCallerProcess(adapter, client);
        RqmContext* same = nullptr;
        for (RqmContext* c = s->contexts; c; c = c->next)
            if ((c->state & kCtxValid) && (c->state & kCtxClient) && c->process == ctx->process &&
                !(c->state & kCtxDestroying))
                same = c;
        // Nothing is counted when the fields are copied; DestroyContext finds the last user by
        // comparing heap and view across the list.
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
                FreeRecord(ctx);
                return kQsContextFailed;
            }
            ctx->heapProcess = ctx->process;
            MapContext(adapter, d, mc, ctx, false);
        }
        ctx->state |= kCtxValid;
        // The lock protocol needs all four areas, so one missing mapping leaves the context
        // without an owner. The context is still created, as it is when no owner record is free.
        if (ctx->controlAddress && ctx->writeBackAddress && ctx->registerAddress && ctx->ringAddress &&
            !(d->caps & kCapSecondQueueLockless)) {
            ctx->owner = RqmQsNewOwner(d);
            if (ctx->owner) ctx->state |= kCtxOwnerAssigned;
        }
        ctx->state |= kCtxClient;
    } else {
        ctx->process = kKernelProcess;
        MakeHeap(adapter, mc, ctx, kKernelHeapRequestFlags);
        MapContext(adapter, d, mc, ctx, true);
    }
    // Copied, so each context has its own wait state to change.
    ctx->wait = d->waitTemplate;
    ctx->next = s->contexts;
    s->contexts = ctx;
    *handleOut = PtrToUlong32(ctx);
    return kQsOk;
}

// A handle that is unknown or belongs to another process answers kQsOk, so destroying twice does
// no harm.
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

// Ends the contexts of a process while its heap still exists, so the last one drops the heap as
// well. After each destroy the walk restarts at the head, because other contexts may have gone
// too.
void RqmQsEndProcess(RqmAdapter* adapter, uint32_t process) {
    RqmDevice* d = RqmQsDevice(adapter);
    RqmServer* s = RqmQsServer(d);
    if (!s) return;
    for (RqmContext* c = s->contexts; c;) {
        RqmContext* next = c->next;
        if (c->process == process && !(c->state & kCtxDestroying)) {
            DestroyContext(adapter, s->lastClient, d, c, false);
            next = s->contexts;
        }
        c = next;
    }
}

// Gives a context a command buffer from the command pool, or from local memory with flag 0x2000.
// On success the record carries the slot number, client and GPU addresses, the rounded size and
// the completed stamp.
uint32_t RqmQsAllocBuffer(RqmAdapter* adapter, void* client, QsRequest* r) {
    if (r->size != sizeof(QsRequest) || r->bytes == 0) return kQsBadRecord;
    if (!r->context) return kQsNoContext;
    if (!client) return kQsInvalid;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsUnavailable;
    RqmContext* ctx = RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client));
    if (!ctx) return kQsInvalid;
    // A queue that has a ring but does not run could never retire buffers, so the request is
    // refused early.
    for (RqmQueue* q : d->queues)
        if (q && q->ringBase && !QueueRunning(q)) return kQsUnavailable;
    RqmRegion* pool = d->indirectRegion;
    if (!pool || !Info(pool)) return kQsUnavailable;
    uint32_t flags = (1u << Info(pool)->kind) | kAllocBottom | kAllocSubPool | (1u << 16);
    uint32_t base = ctx->commandBase;
    if (r->flags & 0x2000) {
        // Pool and base must change together: the client address below is the base plus the offset
        // from this pool's start.
        flags = 0x80000000u | (1u << kKindLocal);
        pool = &adapter->pools[kKindLocal];
        base = ctx->localBase;
    }
    // A count whose rounding wraps, or that exceeds the pool, cannot be met.
    if (r->bytes > 0xFFFFFFFFu - (kBufferAlignment - 1) || r->bytes > RqmPoolTotalBytes(adapter, Info(pool)->kind))
        return kQsOutOfMemory;
    // Taken before any pool memory, so that once the range exists nothing further can fail and
    // need undoing.
    auto* link = AllocRecord<RqmBufferLink>();
    if (!link) return kQsOutOfMemory;
    RqmQsAcquireLock(d->queues[0]);
    uint32_t slot = kBufferSlots;
    for (uint32_t i = 0; i < kBufferSlots; ++i) {
        if (!ctx->slots[i].range) {
            slot = i;
            break;
        }
    }
    if (slot == kBufferSlots) {
        FreeRecord(link);
        return kQsSlotsFull;
    }
    // A request of 5000 bytes becomes 8192.
    uint32_t bytes = (r->bytes + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    HANDLE device = DeviceHandle(adapter);
    bool shrunk = false;
    // Tries the pool, then retires finished work and tries again while that frees something, and
    // finally shrinks the request once if the caller allows it. It ends because both retiring and
    // shrinking run out.
    for (;;) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        void* cpu = RqmPoolAlloc(adapter, device, flags, bytes, kBufferAlignment, nullptr, &range, &region);
        if (cpu) {
            ctx->slots[slot] = {cpu, range, region};
            ctx->bytes += range->size;
            // The GPU offset is measured from the region the range came from, which need not be
            // the pool's first; the client offset is measured from the pool's start, where the
            // base is mapped.
            uint32_t offset = PtrToUlong32(cpu) - region->virtualAddress;
            uint32_t poolOffset = PtrToUlong32(cpu) - pool->virtualAddress;
            r->address = base ? base + poolOffset : 0;
            r->gpuAddress = RegionGpu(region) + offset;
            r->newBuffer = slot;
            r->bytes = bytes;
            uint64_t t = CompletedStamp(d);
            r->stampLow = static_cast<uint32_t>(t);
            r->stampHigh = static_cast<uint32_t>(t >> 32);
            link->slot = slot;
            link->next = ctx->buffers;
            ctx->buffers = link;
            return kQsOk;
        }
        bool freed = false;
        // The retire call stands first in the expression so it runs for the second queue even if
        // the first already freed something.
        for (RqmQueue* q : d->queues)
            if (QueueRunning(q)) freed = RqmQsRetire(adapter, q, 0) || freed;
        if (freed) continue;
        // Flag 0x10 accepts a smaller buffer. The largest free size is rounded down to whole
        // pages: 10000 bytes free gives 8192, and less than 4096 gives 0 and a failure.
        if ((r->flags & 0x10) && !shrunk) {
            shrunk = true;
            bytes = RqmPoolLargestFree(device, adapter, flags, kBufferAlignment, nullptr, nullptr) &
                    ~(kBufferAlignment - 1);
            if (bytes) continue;
        }
        r->bytes = 0;
        FreeRecord(link);
        return kQsOutOfMemory;
    }
}

// Gives a buffer back, either at once or when a timestamp passes, and optionally returns its
// unused tail first. Flags choose the queues, the stamp pair and whether the stamp is newly issued
// or supplied by the caller.
uint32_t RqmQsFreeBuffer(RqmAdapter* adapter, void* client, QsRequest* r) {
    if (r->size != sizeof(QsRequest)) return kQsBadRecord;
    if (!r->context) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    bool listed = false;
    // The slot must be in the context's own list, and its number is bounded before it is used as
    // an index.
    for (RqmBufferLink* l = ctx->buffers; l; l = l->next) listed = listed || l->slot == r->buffer;
    if (!ctx->bytes || !listed || r->buffer >= kBufferSlots) return kQsBufferUnknown;
    RqmQsAcquireLock(d->queues[0]);
    uint32_t flags = r->flags;
    if ((flags & 0x400) && (d->caps & kOptDisableQSBorealis)) return kQsQueue1Disabled;
    if (!client || !ctx->slots[r->buffer].range) return kQsInvalid;
    RqmBufferSlot& slot = ctx->slots[r->buffer];
    if (!RqmPoolHoldsRange(adapter, slot.region, slot.range)) {
        ReleaseSlot(adapter, ctx, r->buffer, 0, 0);
        return kQsOk;
    }
    // With multiple timestamps turned off, a request for a particular pair becomes the plain
    // request 0x4.
    if ((d->caps & kOptDisableQSMultiTimestamp) && (flags & (kTsPairA | kTsPairB)))
        flags = (flags & ~(kTsPairA | kTsPairB)) | 0x4;
    if (d->caps & kOptDisableQSFreeUnusedMem) flags &= ~0x20u;
    // Queue 0 is included unless queue 1 alone is named: 0 becomes 0x200, while 0x400 and 0x600
    // stay as they are.
    if (!((flags & 0x600) == 0x400)) flags |= 0x200;
    // Read before the trim, because the whole block was counted in ctx->bytes and all of it must
    // come off.
    uint32_t size = slot.range->size;
    ctx->bytes = ctx->bytes >= size ? ctx->bytes - size : 0;
    if (flags & 0x20) {
        // The unused tail goes back to the pool now and the rest is released
        // below like any block. A block the slot merely forgot would stay
        // taken for ever: a cut to nothing gives all of it back at once, and
        // a cut that cannot be made releases the whole block.
        uint32_t keep = (r->bytes + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
        if (keep == 0) return ReleaseSlot(adapter, ctx, r->buffer, 0, 0) ? kQsOk : kQsInvalid;
        RqmPoolTrim(adapter, DeviceHandle(adapter), slot.region, slot.range, keep, true);
    }
    uint32_t queueBits = flags & 0x600;
    uint32_t condition = 0;
    uint64_t stamp = 0;
    // A new stamp is issued and written through the selected running queues; the buffer is then
    // held until that stamp comes back. While suspended nothing is emitted.
    if (flags & (0x4 | kTsPairB | kTsPairA)) {
        RqmQsNextTimestampLocked(d);
        stamp = RqmQsIssued(d);
        if (!(d->state & kDeviceSuspended)) {
            uint32_t emit = (flags & kTsPairB) ? kTsPairB : kTsPairA;
            // Bit 0x200 stands for index 0 and 0x400 for index 1, so one free can wait on either
            // queue or both.
            for (int i = 0; i < 2; ++i) {
                if (!(queueBits & (i == 0 ? 0x200u : 0x400u)) || !QueueRunning(d->queues[i])) continue;
                RqmQsEmitTimestamps(client, d->queues[i], &ctx->wait.event, emit, nullptr);
            }
        }
        condition = queueBits | ((flags & kTsPairB) ? kDeferSecondStamp : kDeferFirstStamp);
    } else if (flags & 0x8) {
        // The caller supplies the stamp itself, for the first pair here and for the second pair
        // with 0x20000. With none of these flags the condition stays 0 and the buffer is freed
        // immediately.
        condition = queueBits | kDeferFirstStamp;
        stamp = r->stampLow | (uint64_t{r->stampHigh} << 32);
    } else if (flags & 0x20000) {
        condition = queueBits | kDeferSecondStamp;
        stamp = r->stampLow | (uint64_t{r->stampHigh} << 32);
    }
    // Queue bits are not conditions of the pool's reclaim.
    condition &= ~0x600u;
    return ReleaseSlot(adapter, ctx, r->buffer, condition, stamp) ? kQsOk : kQsInvalid;
}

// Fills in the capability record. The identity fields are set even when the server has not
// started, so a caller can read them although the answer is kQsUnavailable.
uint32_t RqmQsGetCaps(RqmAdapter* adapter, void*, QsCaps* caps) {
    std::memset(caps, 0, sizeof *caps);
    caps->size = sizeof *caps;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsUnavailable;
    // The OpenGL driver reads these bits before its first context and offers
    // no accelerated format without 0x20000, so a running queue 0 counts as
    // started here, as it does for the handshake.
    bool started = (d->state & kDeviceStarted) != 0 || QueueRunning(d->queues[0]);
    if (started) {
        uint32_t c = 0x1800080 | 0x280000 | 0x10000000;
        RqmRegion* pool = d->indirectRegion;
        uint32_t kind = pool && Info(pool) ? Info(pool)->kind : kKindLocal;
        // These bits tell the client in which kind of memory its command buffers lie and whether
        // that pool is cached.
        if (kind == kKindPciGart) c |= 0x1;
        if (kind == kKindAgp) c |= 0x2;
        if (pool && (pool->cached & 1)) c |= 0x4;
        struct Bit { uint32_t bit, option; };
        // Each row pairs a capability bit with the option that takes it away.
        constexpr Bit kUnless[] = {
            {0x100, kOptDisableQSFreeUnusedMem},  {0x800, kOptDisableQSListsLocal},
            {0x1000, kOptDisableQSListsNonlocal}, {0x2000, kOptDisableQSContext},
            {0x4000, kOptDisableQSMultiTimestamp}, {0x4000000, kOptDisableGetScratchRegisters},
            {0x8000000, kOptDisableQSSubtractiveClipping}, {0x20000000, kOptDisableQSLockMemory},
        };
        for (const Bit& b : kUnless)
            if (!(d->caps & b.option)) c |= b.bit;
        if (!(d->caps & 0x100)) c |= 0x200;
        // 0x400 follows the option while 0x20000 follows the presence of queue 1, so the two can
        // differ.
        if (!(d->caps & kOptDisableQSBorealis)) c |= 0x400;
        if (d->queues[1]) c |= 0x20000;
        if ((d->chipFamily == 44 || d->chipFamily == 45) && !(d->caps & kOptDisableQSMultiClip)) c |= 0x2000000;
        caps->flags = c;
        caps->word2 = pool ? pool->cached : 0;
        caps->word3 = 1;
    }
    caps->deviceIdentity = d->deviceId;
    caps->chipRevision = d->revision;
    caps->word6 = RqmPoolTotalBytes(adapter, kKindLocal);
    caps->word8 = d->waitTemplate.event ? 1 : 0;
    caps->ringKind = d->boardMemoryCode;
    return QueueRunning(d->queues[0]) ? kQsOk : kQsUnavailable;
}

// The record is eight words: size in word 0, flags in word 1, context handle in word 2. Flags 0x1
// and 0x2 act on the whole device, not just on this context.
uint32_t RqmQsQueryContext(RqmAdapter* adapter, void* client, uint32_t* rec) {
    if (rec[0] != 32 || !rec[2]) return kQsBadRecord;
    if (!client) return kQsInvalid;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, rec[2], RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    uint32_t flags = rec[1];
    // This flag only asks for the window handle, so the state flags beside it are ignored.
    if (flags & 0x8000) {
        rec[6] = ctx->windowHandle;
        return kQsOk;
    }
    for (RqmQueue* q : d->queues) {
        if (!q || !q->writeBack) continue;
        if ((flags & 0x2) && (d->state & kDeviceSuspended)) {
            d->state &= ~kDeviceSuspended;
            SetStamp(q->writeBack->pairA, Stamp(q->control->lastPairA));
            SetStamp(q->writeBack->pairB, Stamp(q->control->lastPairB));
        } else if (flags & 0x1) {
            // The queue is flushed before its written-back stamps are raised to kStampMax; the
            // other way round, unfinished work would look complete.
            if (QueueRunning(q)) RqmQsFlush(client, q);
            d->state |= kDeviceSuspended;
            SetStamp(q->writeBack->pairA, kStampMax);
            SetStamp(q->writeBack->pairB, kStampMax);
        }
    }
    // When both flags are given, 0x20 wins and synchronous mode is turned off.
    if (flags & 0x20) d->state &= ~kDeviceSynchronous;
    else if (flags & 0x10) d->state |= kDeviceSynchronous;
    return kQsOk;
}

// Flushes the queues that have a ring. A timeout on one does not stop the others from being
// flushed; it only changes the answer. A suspended device answers kQsOk without waiting.
uint32_t RqmQsFlushQueues(RqmAdapter* adapter) {
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d || (d->state & kDeviceSuspended)) return kQsOk;
    uint32_t answer = kQsOk;
    for (RqmQueue* q : d->queues)
        if (q && q->ringBase && !RqmQsFlush(nullptr, q)) answer = kQsWaitTimedOut;
    return answer;
}

namespace {

// Both ends belong to the range; function 0x600001 searches this table to say whether a number is
// supported.
struct SupportRange { uint32_t first, last; };
constexpr SupportRange kSupported[] = {
    {0x600001, 0x600002}, {0x600300, 0x600310}, {0x6003F0, 0x6003F0}, {0x6003F2, 0x6003F2}, {0x600400, 0x60040C},
};

// Functions with a record that is both input and output, and its size.
struct RecordRow { uint32_t function, size; };
constexpr RecordRow kRecords[] = {
    {0x600301, 64}, {0x600302, 64}, {0x600303, 64}, {0x600307, 48},
    {0x60030C, 32}, {0x60030E, 32}, {0x6003F0, 2096}, {0x6003F2, 1668},
};

// Works in place on the output buffer, into which RqmEscape has already copied the request. The
// casts rely on the exact size check made there.
int32_t RecordFunction(RqmAdapter* adapter, void* client, uint32_t function, void* out) {
    auto* w = static_cast<uint32_t*>(out);
    switch (function) {
        case 0x600301: return X(RqmQsAllocBuffer(adapter, client, static_cast<QsRequest*>(out)));
        case 0x600302: return X(RqmQsFreeBuffer(adapter, client, static_cast<QsRequest*>(out)));
        case 0x600303: return X(RqmQsSubmitBuffer(adapter, client, static_cast<QsRequest*>(out)));
        case 0x600307: return X(RqmQsGetCaps(adapter, client, static_cast<QsCaps*>(out)));
        case 0x60030C: return X(kQsInvalid);  // no window is tracked yet
        case 0x60030E: return X(RqmQsQueryContext(adapter, client, w));
        case 0x6003F0: return X(RqmQsLockRequest(adapter, client, static_cast<LockRegisterRequest*>(out)));
        case 0x6003F2: return X(RqmQsSubmitClipped(adapter, client, static_cast<QsClipState*>(out)));
        default: return 2;
    }
}

// Only an equal version passes; lower and higher ones get different errors so the caller can tell
// which side is behind.
uint32_t VersionAnswer(uint32_t version) {
    if (version == kQsInterfaceVersion) return kQsOk;
    return version < kQsInterfaceVersion ? kQsVersionTooOld : kQsVersionTooNew;
}

int32_t HeapFunction(RqmAdapter* adapter, void* client, uint32_t function, uint32_t inSize, const void* in,
                     uint32_t outSize, void* out) {
    RqmMemClient* mc = RqmQsClientOf(adapter, client);
    switch (function) {
        case 0x600400: return X(RqmCreateHeap(adapter, mc, in, inSize, out, outSize));
        case 0x600401: return X(RqmDestroyHeap(adapter, mc, in, inSize));
        case 0x600409: return X(RqmQueryHeaps(adapter, mc, out, outSize));
        default: return X(kQsInvalid);  // the block functions come later
    }
}

}  // namespace

// Entry point for the numbered functions. Those with a fixed in-and-out record are served from the
// table first, the rest by the switch, and the memory range goes on to HeapFunction.
int32_t RqmEscape(RqmAdapter* adapter, void* client, uint32_t function, uint32_t inSize, const void* in,
                  uint32_t outSize, void* out) {
    // A null pointer counts as size 0, so the size checks below turn it away before it is read or
    // written.
    if (in == nullptr) inSize = 0;
    if (out == nullptr) outSize = 0;
    RqmDevice* d = RqmQsDevice(adapter);
    if (RqmServer* s = RqmQsServer(d)) s->lastClient = client;
    // Copied bytewise since the input need not be aligned. Callers must have checked inSize for
    // the word they ask for.
    auto word = [&](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(in) + 4 * i, 4);
        return v;
    };
    for (const RecordRow& row : kRecords) {
        if (row.function != function) continue;
        if (inSize != row.size || outSize != row.size) return X(kQsBadSize);
        // memmove, because the caller may pass the same buffer as input and output.
        std::memmove(out, in, row.size);
        return RecordFunction(adapter, client, function, out);
    }
    switch (function) {
        case 0x600001: {
            // The plain functions answer 3 for a wrong input size, 4 for a wrong output size and 2
            // for an unsupported number.
            if (inSize != 4) return 3;
            if (outSize != 0) return 4;
            uint32_t asked = word(0);
            for (const SupportRange& r : kSupported)
                if (asked >= r.first && asked <= r.last) return 0;
            return 2;
        }
        case 0x600002:
            if (inSize != 0) return 3;
            if (outSize < 4) return 4;
            {
                uint32_t version = 0x10000;
                std::memcpy(out, &version, 4);
            }
            return 0;
        case 0x600300:
            if (inSize < 4) return 122;
            // The version is judged only once queue 0 runs, so a client that gets through the
            // handshake can go on to create a context.
            if (!d || !QueueRunning(d->queues[0])) return X(kQsNotRunning);
            return X(VersionAnswer(word(0)));
        case 0x600304: {
            if (inSize < 12) return X(kQsBadSize);
            uint32_t r[3] = {word(0), word(1), word(2)};
            return X(RqmQsWaitTimestamp(adapter, client, r));
        }
        case 0x600305:
        case 0x600306: {
            if (inSize < 16) return X(kQsBadSize);
            uint32_t r[4] = {word(0), word(1), word(2), word(3)};
            return X(RqmQsWaitTimestamp2(adapter, client, r, function == 0x600306));
        }
        case 0x600308: {
            if (inSize != 4 || outSize != 4) return X(kQsBadSize);
            uint32_t handle = 0;
            uint32_t r = RqmQsCreateContext(adapter, client, &handle);
            // Written on failure as well; the handle is then 0.
            std::memcpy(out, &handle, 4);
            return X(r);
        }
        case 0x600309:
            if (inSize < 4) return X(kQsBadSize);
            return X(RqmQsDestroyContext(adapter, client, word(0)));
        case 0x60030A: return X(kQsOk);
        case 0x60030B: return X(RqmQsFlushQueues(adapter));
        case 0x60030D:
            if (inSize < 4) return X(kQsBadSize);
            return X(kQsInvalid);  // no window is tracked yet
        case 0x60030F: {
            // The reply's two words follow the 8-byte request: the caller must give room for them.
            if (inSize < 8 || outSize < 16) return X(kQsBadSize);
            uint32_t rec[4] = {word(0), word(1), 0, 0};
            uint32_t r = RqmQsQueryTimestamps(adapter, client, rec);
            std::memcpy(out, rec, 16);
            return X(r);
        }
        case 0x600310: {
            if (inSize < 4 || (outSize != 0 && outSize < 4)) return X(kQsBadSize);
            uint32_t req[10] = {};
            // At most 40 bytes of input are taken and at most 64 returned, whatever sizes the
            // caller names: an outSize of 100 still copies 64. With an outSize of 0 no reply is
            // asked for.
            std::memcpy(req, in, inSize < sizeof req ? inSize : sizeof req);
            uint32_t reply[16] = {};
            uint32_t r = RqmQsDescribeQueues(adapter, client, req, inSize, outSize ? reply : nullptr, outSize);
            if (r == kQsOk && outSize) std::memcpy(out, reply, outSize < 64 ? outSize : 64);
            return X(r);
        }
        default:
            if (function >= kQsMemoryFirst && function <= kQsMemoryLast)
                return HeapFunction(adapter, client, function, inSize, in, outSize, out);
            return 2;
    }
}

// Serves the older escape numbers by translating them to the functions above. Three are handled
// here because their checks or replies differ; unknown numbers answer kQsBadSize.
int32_t RqmQsEscape(RqmAdapter* adapter, void* client, uint32_t escape, const void* in, uint32_t inSize, void* out,
                    uint32_t outSize) {
    struct Alias { uint32_t escape, function; };
    constexpr Alias kAliases[] = {
        {0xF001, 0x600301}, {0xF002, 0x600302}, {0xF004, 0x600308}, {0xF005, 0x600303}, {0xF007, 0x600309},
        {0xF008, 0x60030A}, {0xF009, 0x60030B}, {0xF00A, 0x60030D}, {0xF00B, 0x60030C},
    };
    if (in == nullptr) inSize = 0;
    switch (escape) {
        case 0xF000: {
            if (inSize < 4) return X(2);
            uint32_t version;
            std::memcpy(&version, in, 4);
            return X(VersionAnswer(version));
        }
        case 0xF003: {
            // The output pointer is tested here because this path writes to it directly, without
            // the null handling of RqmEscape.
            if (inSize != 48 || outSize != 48 || !out) return X(kQsBadSize);
            std::memmove(out, in, 48);
            uint32_t r = RqmQsGetCaps(adapter, client, static_cast<QsCaps*>(out));
            // Callers of this older number do not get 0x4000, which RqmQsGetCaps may set, nor
            // 0x8000.
            static_cast<QsCaps*>(out)->flags &= ~0xC000u;
            return X(r);
        }
        case 0xF006: {
            if (inSize < 8) return X(kQsBadSize);
            uint32_t stamp[2];
            std::memcpy(stamp, in, 8);
            return X(RqmQsPollEscape(adapter, stamp));
        }
        default:
            for (const Alias& a : kAliases) {
                if (a.escape != escape) continue;
                int32_t r = RqmEscape(adapter, client, a.function, inSize, in, outSize, out);
                // Older callers see size failures of the plain functions as 0x800 too.
                return (r == 3 || r == 4) ? X(kQsBadSize) : r;
            }
            return X(kQsBadSize);
    }
}

}  // namespace rqm
