// The hardware lock word. The display driver takes it with one
// compare-exchange from 1 (free, last used by the driver); anything else means
// a client used the ring since, and the slow path waits for it, follows the
// client's write index, or resynchronises the ring after a holder that did not
// let go in time.
#include "display/rqm/hwlock.h"

#include <cstring>

#include "display/rqm/client_api.h"
#include "display/rqm/contexts.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/submit.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/window_tracking.h"
#include "include/kvl_ioctl.h"

namespace rqm {
namespace {

void StoreWord(uint32_t* word, uint32_t value) {
    for (;;) {
        uint32_t cur = LoadShared(word);
        if (CasShared(word, cur, value)) return;
    }
}

// The queue-state resynchronisation after a holder that may have left the
// ring half-written: the ring restarts at the GPU's read index and every
// timestamp is declared complete.
void Resynchronise(RqmDevice* d, RqmQueue* q) {
    // A fetcher that never idles (stopped with dwords unread) keeps the
    // engine busy too: one bounded wait is enough.
    if (RqmQsWaitBitsClear(q, kRegFetchStatus, 0x40000000u, "ring resynchronisation: fetcher busy"))
        RqmQsWaitBitsClear(q, kRegEngineStatus, 0x80000000u, "ring resynchronisation: engine busy");
    q->flags |= kQueueIdle;
    q->control->flags &= ~0x80000000u;
    StoreShared(q->writeIndex, LoadShared(&q->control->readIndex));
    q->freeDwords = 0;
    // The header is written here explicitly, not as a due header.
    q->flags &= ~(kQueueHeaderDue | kQueueHeaderOpen);

    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, kQueueHeaderDwords);
    std::memcpy(c, kQueueHeader, sizeof kQueueHeader);
    RqmQsPad(q, c + kQueueHeaderDwords);

    RqmQsAcquireLock(q);
    c = RqmQsReserve(q, 2);
    *c++ = d->params[kClipHeader];
    *c++ = d->params[kClipOff];
    RqmQsPad(q, c);

    uint64_t a = Stamp(q->writeBack->pairA), b = Stamp(q->writeBack->pairB);
    uint64_t t = static_cast<int64_t>(a) >= static_cast<int64_t>(b) ? a : b;
    SetStamp(d->sharedControl->issued, t);
    SetStamp(q->control->lastPairA, t);
    SetStamp(q->control->lastPairB, t);
    SetStamp(q->writeBack->pairA, t);
    SetStamp(q->writeBack->pairB, t);
}

// At most the 50 rectangles the reply holds.
uint32_t CopyClipList(const RqmClipNode* list, QsClipRect* out) {
    uint32_t n = 0;
    for (; list; list = list->next)
        for (uint32_t i = 0; i < list->count && n < 50; ++i, ++n) {
            const RqmClipRect& r = list->rects[i];
            out[n] = {r.left, r.top, r.right, r.bottom};
        }
    return n;
}

}  // namespace

RqmOwnerRecord* RqmQsOwnerById(RqmDevice* device, uint32_t ownerId) {
    RqmServer* s = RqmQsServer(device);
    if (!s || ownerId < 2 || ownerId - 2 >= s->ownerCapacity) return nullptr;
    return s->owners[ownerId - 2];
}

RqmOwnerRecord* RqmQsNewOwner(RqmDevice* device) {
    RqmServer* s = RqmQsServer(device);
    if (!s) return nullptr;
    uint32_t slot = s->ownerCapacity;
    for (uint32_t i = s->ownerCapacity; i-- > 0;) {
        if (!s->owners[i]) {
            slot = i;
            break;
        }
    }
    if (slot + 2 >= kLockWaiters) return nullptr;
    if (slot == s->ownerCapacity) {
        uint32_t capacity = s->ownerCapacity ? s->ownerCapacity * 2 : 2;
        auto** table = static_cast<RqmOwnerRecord**>(
            RqmAllocMem(nullptr, nullptr, nullptr, 1, capacity * sizeof(RqmOwnerRecord*), kTagDard));
        if (!table) return nullptr;
        if (s->owners) {
            std::memcpy(table, s->owners, s->ownerCapacity * sizeof(RqmOwnerRecord*));
            RqmFreeMem(nullptr, nullptr, nullptr, s->owners, kTagDard);
        }
        s->owners = table;
        s->ownerCapacity = capacity;
    }
    auto* owner = static_cast<RqmOwnerRecord*>(
        RqmAllocMem(nullptr, nullptr, nullptr, 1, sizeof(RqmOwnerRecord), kTagDard));
    if (!owner) return nullptr;
    *owner = {slot, slot + 2, 0, 0};
    s->owners[slot] = owner;
    return owner;
}

void RqmQsFreeOwner(RqmDevice* device, RqmOwnerRecord* owner) {
    RqmServer* s = RqmQsServer(device);
    if (!s || !owner) return;
    if (owner->slot < s->ownerCapacity && s->owners[owner->slot] == owner) s->owners[owner->slot] = nullptr;
    RqmFreeMem(nullptr, nullptr, nullptr, owner, kTagDard);
}

void RqmQsAcquireLock(RqmQueue* q) {
    uint32_t* word = q->lockWord;
    if (!word) return;
    // Already the driver's and free: the exchange below would leave the
    // word as it is, and a waiter polling a stamp takes the lock on every
    // pass, so the common case costs one load rather than two locked
    // exchanges.
    if (LoadShared(word) == kDriverOwner) return;
    if (!CasShared(word, kDriverOwner, kLockHeld | kDriverOwner)) {
        RqmDevice* d = QueueDevice(q);
        RqmQsReclaimLock(d && d->adapter ? DeviceHandle(d->adapter) : 0, q, kDriverOwner);
    }
    StoreWord(word, kDriverOwner);
}

void RqmQsHandOver(uint32_t* word, uint32_t owner) {
    for (;;) {
        uint32_t cur = LoadShared(word);
        uint32_t next = owner | kLockHeld | (cur & kLockWaiters);
        if (CasShared(word, cur, next)) return;
    }
}

void RqmQsReclaimLock(HANDLE device, RqmQueue* q, uint32_t owner) {
    RqmDevice* d = QueueDevice(q);
    if (!d || (d->caps & kCapSecondQueueLockless)) return;
    uint32_t* word = q->lockWord;
    RqmOptions* o = d->adapter ? Options(d->adapter) : nullptr;
    uint32_t timeout = o && o->lockTimeout ? o->lockTimeout : 4000;
    bool timedOut = false;
    for (;;) {
        uint32_t b = LoadShared(word);
        uint32_t c = (b & kLockHeld) ? (b | kLockWaiters) : (owner | kLockHeld);
        if (!CasShared(word, b, c)) continue;
        uint32_t holder = c & kLockOwnerMask;
        if (holder == owner) break;
        if (holder == kDriverOwner) continue;
        // A holder whose context is gone or ending will never let go: take
        // the word over and resynchronise as after a time-out.
        RqmOwnerRecord* rec = RqmQsOwnerById(d, holder);
        if (!rec || !rec->eventObject || rec->dying) {
            if (CasShared(word, c, owner | kLockHeld)) timedOut = true;
            continue;
        }
        uint32_t wait[3] = {rec->eventObject, timeout, 0};
        if (!RqmIoctl(&device, kvl::IOCTL_KVL_WAIT_LOCK_EVENT, wait, sizeof wait, wait, sizeof wait) || wait[2] == 1)
            timedOut = true;
    }
    StoreWord(word, kDriverOwner);
    if (timedOut) {
        Resynchronise(d, q);
    } else {
        q->freeDwords = 0;
        RqmQsAcquireLock(q);
        RqmQsReserve(q, 0);
        RqmQsCancel(q);
    }
    if (q->control->flags & 0x80000000u) {
        q->control->flags &= ~0x80000000u;
        q->flags &= ~kQueueIdle;
    }
    if (owner != kDriverOwner) q->cursor = nullptr;
    RqmQsHandOver(word, owner);
}

uint32_t RqmQsLockRequest(RqmAdapter* adapter, void* client, LockRegisterRequest* r) {
    if (r->size != sizeof(LockRegisterRequest)) return kQsBadSize;
    if (r->lockEvent == 0) return kQsBadRecord;
    if (r->context == 0) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    if (!(ctx->state & kCtxOwnerAssigned) || !ctx->owner) return kQsUnsupported;
    if (ctx->state & kCtxEventRegistered) return kQsInvalid;
    HANDLE device = DeviceHandle(adapter);
    // The miniport takes 12-byte buffers: word 0 the handle in, the object out.
    uint32_t in[3] = {r->lockEvent, 0, 0}, out[3] = {};
    if (!RqmIoctl(&device, kvl::IOCTL_KVL_REFERENCE_LOCK_EVENT, in, sizeof in, out, sizeof out) || out[0] == 0)
        return kQsInvalid;
    ctx->owner->eventObject = out[0];

    RqmServer* s = RqmQsServer(d);
    r->sharedControl = ctx->controlAddress;
    r->completedStamps = ctx->writeBackAddress;
    r->queueState = ctx->registerAddress;
    r->ringBase = ctx->ringAddress;
    r->lockId = ctx->owner->ownerId;
    r->slotCount = d->sharedBufferCount;
    uint32_t controlKernel = PtrToUlong32(d->sharedControl);
    for (uint32_t i = 0; i < d->sharedBufferCount && i < kSharedBuffersMax; ++i) {
        QsSlot& e = r->slots[i];
        e.ownerWordAddress = ctx->controlAddress + (PtrToUlong32(d->sharedBuffers[i].owner) - controlKernel);
        e.stampAddress = ctx->controlAddress + (PtrToUlong32(d->sharedBuffers[i].timestamp) - controlKernel);
        e.buffer = s->shared[i].handle;
        e.address = ctx->commandBase + (s->shared[i].kernelAddress - s->kernelContext->commandBase);
        e.bytes = s->shared[i].size;
        e.gpuAddress = s->shared[i].gpu;
    }
    ctx->state |= kCtxEventRegistered;
    return kQsOk;
}

uint32_t RqmQsSubmitClipped(RqmAdapter* adapter, void* client, QsClipState* r) {
    if (r->size != sizeof(QsClipState)) return kQsBadSize;
    if (r->context == 0) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    if (!(ctx->state & kCtxEventRegistered)) return kQsUnsupported;
    RqmQueue* q = d->queues[0];
    if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
    RqmQsRefreshContextHeap(adapter, client, ctx);
    if (ctx->state & kCtxWindowPending) {
        RqmWindowRecord* w = ctx->windowHandle ? RqmFindWindow(adapter, ctx->windowHandle, false) : nullptr;
        if (ctx->windowHandle && !w) return kQsWindowUnknown;
        if (w) ctx->window = w;
        ctx->state &= ~kCtxWindowPending;
    }
    if (ctx->state & kCtxWindowChanged) {
        if (!(r->flags & kQsReqAcceptsWindowChange)) return kQsWindowChanged;
        ctx->state &= ~kCtxWindowChanged;
    }
    if (r->flags & kQsReqUsesWindow) ctx->state |= kCtxClient;
    if (r->flags & kQsReqUnserved) return kQsUnsupported;
    r->clipCountA = -1;
    r->clipCountB = -1;
    if (auto* w = static_cast<RqmWindowRecord*>(ctx->window)) {
        if (w->flags & kWindowSprites) return kQsUnsupported;
        r->clipCountA = static_cast<int32_t>(CopyClipList(w->visible, r->clipRectsA));
        r->clipCountB = static_cast<int32_t>(CopyClipList(w->subtractive, r->clipRectsB));
    }
    RqmQsReclaimLock(DeviceHandle(adapter), q, ctx->owner->ownerId);
    r->ringSize = q->ringDwords;
    r->ringAlignMask = q->alignMask;
    r->fastSwapState = RqmQsServer(d)->swapClients;
    return kQsOk;
}

}  // namespace rqm
