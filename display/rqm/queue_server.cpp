// The queue server: started with the first client context, stopped after the
// last. While it runs it owns a kernel context whose indirect buffers are
// shared with every client through queue 0's control record.
#include "display/rqm/queue_server.h"

#include <cstring>

#include "display/rqm/contexts.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/indirect_buffers.h"
#include "display/rqm/options.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/timestamps.h"

namespace rqm {
namespace {

// Boards whose local memory size names the direct ring's kind to clients.
constexpr uint32_t kRingKind128 = 0x98000128;
constexpr uint32_t kRingKind256 = 0x98000256;
constexpr uint32_t kSharedBuffersDefault = 50;
constexpr uint32_t kSharedBufferBytesDefault = 0x10000;

// Context-control flags of the QsWindowRecord.
constexpr uint32_t kCtlSuspend = 0x1;
constexpr uint32_t kCtlResume = 0x2;
constexpr uint32_t kCtlSynchronous = 0x10;
constexpr uint32_t kCtlAsynchronous = 0x20;

// All or nothing: creates the kernel context, then fills `count` slots, and any failure destroys
// the context and returns false. `count` must not exceed kSharedBuffersMax, the length of
// s->shared; RqmQsStartServer clamps it.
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
        // A buffer smaller than asked for counts as a failure: 0x8000 bytes against a request for
        // 0x10000 ends the loop with got below count.
        if (RqmQsAllocBuffer(adapter, client, &r) != kQsOk || r.bytes < size) break;
        StoreShared(d->sharedBuffers[got].timestamp, r.stampLow);
        StoreShared(d->sharedBuffers[got].timestamp + 1, r.stampHigh);
        StoreShared(d->sharedBuffers[got].owner, 0);
        // Uses the same index as d->sharedBuffers, so RqmQsStopServer can pair this private handle
        // with the slot's shared stamp.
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

}  // namespace

RqmServer* RqmQsServer(RqmDevice* device) {
    if (!device) return nullptr;
    if (!device->server) {
        auto* s = static_cast<RqmServer*>(RqmQsAllocRecord(sizeof(RqmServer)));
        if (!s) return nullptr;
        s->interruptValue = 1;
        device->server = s;
        // Both callbacks are registered only when a record is created; later calls just return the
        // existing pointer.
        RqmSetHeapContextReaper(&RqmQsReapHeapContexts);
        RqmSetClientSwitchMarker(&RqmQsMarkContextsForSwitch);
    }
    return static_cast<RqmServer*>(device->server);
}

RqmDevice* RqmQsDevice(RqmAdapter* adapter) { return adapter ? Device(adapter) : nullptr; }

void* RqmQsAllocRecord(uint32_t bytes) { return RqmAllocMem(nullptr, nullptr, nullptr, 1, bytes, kTagDard); }
void RqmQsFreeRecord(void* record) { RqmFreeMem(nullptr, nullptr, nullptr, record, kTagDard); }

uint32_t RqmQsStartServer(RqmAdapter* adapter, void* client, RqmDevice* d) {
    if (d->caps & kOptDisableQSEntirely) return kQsUnavailable;
    d->state |= kDeviceStarted;
    RqmQsResetEngine(adapter, client, kResetQueueState | kResetSyncIdle | kResetStartQueues);
    if (d->chipFamily == 44 || d->chipFamily == 45) {
        uint32_t id = d->deviceId;
        if (id == 0x6A21 || id == 0x6A31 || id == 0x6B21 || id == 0x6B31) {
            uint32_t local = RqmPoolTotalBytes(adapter, kKindLocal);
            // 0x8000000 bytes are 128 MB and 0x10000000 are 256 MB. Another size leaves
            // boardMemoryCode as it was, and while that is 0 the buffer defaults below stay off.
            if (local == 0x8000000) d->boardMemoryCode = kRingKind128;
            if (local == 0x10000000) d->boardMemoryCode = kRingKind256;
        }
    }
    if (d->caps & kCapSecondQueueLockless) return kQsOk;
    RqmOptions* o = Options(adapter);
    uint32_t count = o ? o->nbufs : 0;
    uint32_t size = o ? o->bufSize : 0;
    // 0xFFFFFFFF selects the default: 50 buffers on a board with a memory code, none elsewhere. At
    // the default size of 0x10000 that makes 0x320000 bytes in all.
    if (count == 0xFFFFFFFF) count = d->boardMemoryCode ? kSharedBuffersDefault : 0;
    if (size == 0 && d->boardMemoryCode) size = kSharedBufferBytesDefault;
    if (count > kSharedBuffersMax) count = kSharedBuffersMax;
    // Doing without shared buffers is no error: the capability bit records it and the start still
    // succeeds. While that bit stays set, a later start returns above without trying again.
    if (count == 0 || size == 0 || !CreateSharedBuffers(adapter, client, d, count, size))
        d->caps |= kCapSecondQueueLockless;
    return kQsOk;
}

void RqmQsStopServer(RqmAdapter* adapter, void* client, RqmDevice* d) {
    RqmServer* s = RqmQsServer(d);
    if (s->kernelContext) {
        RqmContext* k = s->kernelContext;
        for (uint32_t i = 0; i < d->sharedBufferCount; ++i) {
            // The stamps come from the shared slot, not from the allocation, so each buffer goes
            // back with the latest pair stored there. The request names the kernel context, which
            // is therefore destroyed only after the loop.
            QsRequest r{};
            r.size = sizeof r;
            r.flags = kQsReqReleaseAfterStampA;
            r.context = PtrToUlong32(k);
            r.buffer = s->shared[i].handle;
            r.stampLow = LoadShared(d->sharedBuffers[i].timestamp);
            r.stampHigh = LoadShared(d->sharedBuffers[i].timestamp + 1);
            RqmQsFreeBuffer(adapter, client, &r);
            s->shared[i] = {};
        }
        // Cleared before the call, so the server record no longer names the context while it is
        // being destroyed; k keeps the pointer.
        s->kernelContext = nullptr;
        RqmQsDestroyContext(adapter, client, PtrToUlong32(k));
    }
    d->sharedBufferCount = 0;
    d->state &= ~(kDeviceSuspended | kDeviceStarted);
    if (RqmQsQueueRunning(d->queues[0]))
        RqmQsResetEngine(adapter, client, kResetQueueState | kResetSyncIdle | kResetStartQueues);
}

void RqmQsSetSwapClientCount(RqmAdapter* adapter, uint32_t count) {
    if (RqmServer* s = RqmQsServer(RqmQsDevice(adapter))) s->swapClients = count;
}

uint32_t RqmQsGetCaps(RqmAdapter* adapter, void*, QsCaps* caps) {
    // Whatever the caller put in the record is lost here. With no device, only the size is filled
    // in.
    std::memset(caps, 0, sizeof *caps);
    caps->size = sizeof *caps;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsUnavailable;
    // The OpenGL driver reads these bits before its first context and offers
    // no accelerated format without 0x20000, so a running queue 0 counts as
    // started here, as it does for the handshake.
    bool started = (d->state & kDeviceStarted) != 0 || RqmQsQueueRunning(d->queues[0]);
    if (started) {
        uint32_t c = 0x800080 | kCapAllSubmitsFlag | kCapFrontSubmit | kCapHeap | kCapRetraceSyncedCopy;
        RqmRegion* pool = d->indirectRegion;
        uint32_t kind = pool && Info(pool) ? Info(pool)->kind : kKindLocal;
        if (kind == kKindPciGart) c |= 0x1;
        if (kind == kKindAgp) c |= 0x2;
        if (pool && (pool->cached & 1)) c |= 0x4;
        // A bit is shown unless its option is set: with kOptDisableQSContext in d->caps, this
        // table leaves 0x2000 clear.
        struct Bit { uint32_t bit, option; };
        constexpr Bit kUnless[] = {
            {0x100, kOptDisableQSFreeUnusedMem},  {0x800, kOptDisableQSListsLocal},
            {0x1000, kOptDisableQSListsNonlocal}, {0x2000, kOptDisableQSContext},
            {0x4000, kOptDisableQSMultiTimestamp}, {0x4000000, kOptDisableGetScratchRegisters},
            {0x8000000, kOptDisableQSSubtractiveClipping}, {0x20000000, kOptDisableQSLockMemory},
        };
        for (const Bit& b : kUnless)
            if (!(d->caps & b.option)) c |= b.bit;
        if (!(d->caps & kOptRefuseUnservedFlags)) c |= 0x200;
        if (!(d->caps & kOptDisableQSBorealis)) c |= 0x400;
        if (d->queues[1]) c |= kCapSecondQueue;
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
    // Looks at queue 0 alone: with kDeviceStarted set but the queue stopped, the flags are filled
    // and the answer is still kQsUnavailable.
    return RqmQsQueueRunning(d->queues[0]) ? kQsOk : kQsUnavailable;
}

uint32_t RqmQsQueryContext(RqmAdapter* adapter, void* client, QsWindowRecord* rec) {
    if (rec->size != sizeof(QsWindowRecord) || !rec->context) return kQsBadRecord;
    if (!client) return kQsInvalid;
    RqmDevice* d = RqmQsDevice(adapter);
    // The handle is looked up together with the caller's process, and a failed lookup answers
    // kQsInvalid before any device state changes.
    RqmContext* ctx = d ? RqmQsFindContext(d, rec->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    uint32_t flags = rec->flags;
    // A window query returns at once, so control flags in the same record are ignored.
    if (flags & kQsQueryWindow) {
        rec->queryWindow = ctx->windowHandle;
        return kQsOk;
    }
    for (RqmQueue* q : d->queues) {
        if (!q || !q->writeBack) continue;
        if ((flags & kCtlResume) && (d->state & kDeviceSuspended)) {
            d->state &= ~kDeviceSuspended;
            SetStamp(q->writeBack->pairA, Stamp(q->control->lastPairA));
            SetStamp(q->writeBack->pairB, Stamp(q->control->lastPairB));
        } else if (flags & kCtlSuspend) {
            // The flush has to come before the write-back is overwritten with kStampMax, since
            // those words then no longer show real progress.
            if (RqmQsQueueRunning(q)) RqmQsFlush(client, q);
            d->state |= kDeviceSuspended;
            SetStamp(q->writeBack->pairA, kStampMax);
            SetStamp(q->writeBack->pairB, kStampMax);
        }
    }
    // Asynchronous wins when both are set: 0x30 clears the synchronous bit. With neither, the mode
    // is unchanged.
    if (flags & kCtlAsynchronous) d->state &= ~kDeviceSynchronous;
    else if (flags & kCtlSynchronous) d->state |= kDeviceSynchronous;
    return kQsOk;
}

uint32_t RqmQsFlushQueues(RqmAdapter* adapter) {
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d || (d->state & kDeviceSuspended)) return kQsOk;
    uint32_t answer = kQsOk;
    // One queue timing out does not end the loop; the others are still flushed and the timeout is
    // reported afterwards.
    for (RqmQueue* q : d->queues)
        if (q && q->ringBase && !RqmQsFlush(nullptr, q)) answer = kQsWaitTimedOut;
    return answer;
}

}  // namespace rqm
