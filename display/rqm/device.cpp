/*
 * Brings up the device's one or two command queues and derives its working settings from the
 * options. RqmInitDevice finds or allocates the device record, maps registers, turns option flags
 * into capability bits, then gives each queue a control record and a write-back area. Both queues
 * end up on the lock word in queue 0's control record, so placement must succeed before the
 * sharing is wired. A later call reuses whatever record, queues and areas it finds.
 * RqmDestroyDevice stops the queues and drops the wait event but frees no memory.
 */
#include "display/rqm/device.h"

#include <cstring>

#include "display/rqm/client_api.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"

namespace rqm {
namespace {

constexpr uint32_t kAllWriteBackSwitches = 0x7A000;  // bits 13, 15-18
// Contains all the bits of kAllWriteBackSwitches, plus bits 10, 20 and 25.
constexpr uint32_t kEveryWriteBackOff = 0x217A400;

// The expected value is a local copy, so a failed exchange tells the caller nothing but false; the
// value found is not handed back.
bool casWord(uint32_t* word, uint32_t expected, uint32_t desired) {
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void* allocIn(RqmAdapter* adapter, HANDLE device, uint32_t flags, uint32_t size, uint32_t align, RqmRange** range,
              RqmRegion** region) {
    return RqmPoolAlloc(adapter, device, flags, size, align, nullptr, range, region);
}

// Takes the slot by reference and nulls it, so a later init allocates anew. The ranges go first
// because they are read from the queue record itself, which is freed by address since it was
// allocated without keeping a range.
void freeQueue(RqmAdapter* adapter, HANDLE device, RqmQueue*& q) {
    if (!q) return;
    if (q->controlRange) RqmPoolFree(adapter, device, q->controlRegion, q->controlRange);
    if (q->writeBackRange) RqmPoolFree(adapter, device, q->writeBackRegion, q->writeBackRange);
    RqmPoolFreeAt(adapter, device, q);
    q = nullptr;
}

// The control record and write-back area in GPU-visible memory, or in
// pageable memory without write-backs when none is left.
bool placeControl(RqmAdapter* adapter, HANDLE device, RqmDevice* d, RqmQueue* q) {
    // The first kind of memory is skipped when the read-pointer switch and all five write-back
    // switches are already set, since nothing would be written back.
    bool first = !((d->caps & kOptDisableRptrWriteBack) && (d->caps & kAllWriteBackSwitches) == kAllWriteBackSwitches);
    if (!first) d->caps |= kCapSecondQueueLockless;
    for (int attempt = first ? 0 : 1; attempt < 2; ++attempt) {
        uint32_t flags = attempt == 0 ? 0x90000008 : 0x90000010;
        uint32_t align = attempt == 0 ? 64 : 16;
        q->control = static_cast<RqmQueueControl*>(
            allocIn(adapter, device, flags, sizeof(RqmQueueControl), align, &q->controlRange, &q->controlRegion));
        if (q->control) {
            q->writeBack = static_cast<RqmWriteBack*>(allocIn(adapter, device, flags, sizeof(RqmWriteBack), align,
                                                             &q->writeBackRange, &q->writeBackRegion));
            if (q->writeBack) {
                q->readIndex = &q->control->readIndex;
                return true;
            }
            // The control record is given back before the next attempt, so both areas come from
            // the same kind of memory and the range field never names a freed block.
            RqmPoolFree(adapter, device, q->controlRegion, q->controlRange);
            q->control = nullptr;
            q->controlRange = nullptr;
        }
        // These bits go into the device's word, not the queue's, so one queue falling back turns
        // write-backs off for both.
        if (attempt == 0) d->caps |= kEveryWriteBackOff;
    }
    return false;
}

}  // namespace

// Option 0 picks the 8 MB default; other values round into steps, so 3 gives 2 MB, 5 gives 4 MB
// and 16 or more gives 16 MB.
uint32_t RqmCommandAreaMegabytes(uint32_t option) {
    if (option == 0) return 8;
    if (option <= 3) return 2;
    if (option <= 7) return 4;
    if (option <= 15) return 8;
    return 16;
}

// Returns 1 with the queues in queuesOut, or 0 with queuesOut untouched.
uint32_t RqmInitDevice(RqmAdapter* adapter, HANDLE device, bool secondQueue, uint32_t chipFamily, uint32_t deviceId,
                       uint32_t revision, RqmQueue* queuesOut[2]) {
    RqmOptions* o = Options(adapter);
    if (!o || !PoolParams(adapter)) return 0;
    RqmDevice* d = Device(adapter);
    if (!d) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        d = static_cast<RqmDevice*>(allocIn(adapter, device, 0x90000008 | kAllocZero, sizeof(RqmDevice), 4, &range,
                                            &region));
        if (!d) d = static_cast<RqmDevice*>(allocIn(adapter, device, 0x90000010, sizeof(RqmDevice), 4, &range, &region));
        if (!d) return 0;
        d->storageRange = range;
        d->storageRegion = region;
        // Published before the steps that can still fail, so a repeated call finds this record
        // instead of allocating another.
        Words(adapter).device = PtrToUlong32(d);
    }
    d->chipFamily = chipFamily;
    d->deviceId = deviceId;
    d->revision = revision;
    d->adapter = adapter;
    d->ddiLevel = RqmDdiLevel();

    // Register windows first: a board that has no second command fetcher
    // gives the device no second queue, as if the option had asked so.
    uint32_t windows[2] = {};
    if (secondQueue) {
        windows[0] = RqmMapRegisters(&device, 0);
        if (!windows[0]) return 0;
        // A failed call ends the init, whereas a successful one that yields window 0 merely
        // reduces the device to one queue.
        if (!RqmMapSecondQueueRegisters(&device, windows[0], &windows[1])) return 0;
        if (!windows[1]) secondQueue = false;
    }
    // Drops a second queue left by an earlier call that had two.
    if (!secondQueue && d->queues[1]) freeQueue(adapter, device, d->queues[1]);

    // Options to capabilities.
    d->caps = o->flags;
    if (!secondQueue) d->caps |= kOptDisableQSBorealis;
    if ((d->caps & kOptDisableQSListsLocal) && (d->caps & kOptDisableQSListsNonlocal)) d->caps |= kOptDisableQSEntirely;
    o->tsTimeout = 0;
    d->timeout = 0x7FFFFFFFFFFFFFFFull;
    d->noTimeout = 1;
    // The retry option counts repeats after the first try, hence the added one: 0 retries still
    // gives 1.
    d->waitTemplate = {0, o->tsPriorityBoost, o->tsPollingCount, o->tsPollAheadCount, o->tsWaitRetryCount + 1};
    d->waitParams = d->waitTemplate;
    if (RqmDdiLevel() < 0x510) d->caps |= kOptDisablePK3TSInterrupt;
    if (o->flags & kOptDisableAGPPK3) o->ringLocation = o->indirectLocation = 2;
    uint32_t area = RqmCommandAreaMegabytes(o->commandBufferTotal) << 20;
    o->commandBufferTotal = area;
    // A ring size of 0, or one not smaller than the area, becomes 1 MB, which fits even the
    // smallest area of 2 MB. The loop below clears the lowest set bit until one is left, so
    // 0x180000 becomes 0x100000.
    if (o->ringSize == 0 || o->ringSize >= area) o->ringSize = 0x100000;
    if (o->indirectPoolSize == 0) o->indirectPoolSize = area - o->ringSize;
    while (o->ringSize & (o->ringSize - 1)) o->ringSize &= o->ringSize - 1;
    constexpr uint32_t kResyncSwitches = 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x40000;
    // Resync stays available on families 44 and 45 alone, and there needs timestamp write-back on
    // and at least one of the five switches clear.
    if ((chipFamily != 44 && chipFamily != 45) || (d->caps & kOptDisableTimeStampWriteBack) ||
        (d->caps & kResyncSwitches) == kResyncSwitches)
        d->caps |= kOptDisableCpResync;

    // Queues.
    if (secondQueue) d->caps |= kCapSecondQueueLockless;
    bool ok = true;
    for (int i = 0; i < (secondQueue ? 2 : 1); ++i) {
        if (!d->queues[i])
            d->queues[i] = static_cast<RqmQueue*>(allocIn(adapter, device, 0x90000010, sizeof(RqmQueue), 4, nullptr,
                                                          nullptr));
        if (!d->queues[i]) ok = false;
    }
    if (ok) {
        uint32_t dividers[8];
        if (RqmQueryClockDividers(&device, 0, dividers)) {
            RqmQueue* q = d->queues[0];
            // The answer holds a count, a mask, three ids and three values. The count is capped to
            // the arrays' length, so a reported 5 watches the first 3.
            q->watchedCount = dividers[0] > 3 ? 3 : dividers[0];
            q->watchedIndexMask = dividers[1];
            for (int i = 0; i < 3; ++i) {
                q->watchedIds[i] = dividers[2 + i];
                q->watchedValues[i] = dividers[5 + i];
            }
        }
    }
    for (int i = 0; ok && i < 2; ++i) {
        if (d->queues[i] && !d->queues[i]->control && !placeControl(adapter, device, d, d->queues[i])) ok = false;
    }
    if (!ok) {
        // Both queues go together, even if one was complete; the device record stays for the next
        // call.
        freeQueue(adapter, device, d->queues[0]);
        freeQueue(adapter, device, d->queues[1]);
        return 0;
    }

    // Queue 0's control record is the one clients share.
    d->sharedControl = d->queues[0]->control;
    // The entries point into queue 0's control record, so this must follow placement. Owner words
    // restart at 0.
    for (uint32_t i = 0; i < 64; ++i) {
        d->sharedBuffers[i].owner = &d->sharedControl->ownerWords[i];
        d->sharedBuffers[i].timestamp = d->sharedControl->bufferStamps[i];
        casWord(d->sharedBuffers[i].owner, *d->sharedBuffers[i].owner, 0);
    }
    // One lock word for both queues, but each ring keeps its write index in
    // its own control record: the two rings advance apart, so a shared index
    // would publish to one fetcher dwords only the other ring holds. Queue
    // 0's index stays the one clients follow.
    for (RqmQueue* q : d->queues) {
        if (!q) continue;
        q->lockWord = &d->sharedControl->lockWord;
        q->writeIndex = &q->control->writeIndex;
    }
    casWord(&d->sharedControl->lockWord, d->sharedControl->lockWord, 1);

    for (int i = 0; i < 2; ++i) {
        RqmQueue* q = d->queues[i];
        if (!q) continue;
        // With two queues the windows were mapped above; with one, queue 0 is mapped here for the
        // first time.
        uint32_t registers = windows[i] ? windows[i] : RqmMapRegisters(&device, uint32_t(i));
        if (!registers) return 0;
        q->registers = Ulong32ToPtr<volatile uint32_t>(registers);
        q->flags |= kQueueRegistersMapped;
    }
    queuesOut[0] = d->queues[0];
    queuesOut[1] = d->queues[1];
    return 1;
}

void RqmDestroyDevice(RqmAdapter* adapter) {
    RqmDevice* d = adapter ? Device(adapter) : nullptr;
    if (!d) return;
    HANDLE device = DeviceHandle(adapter);
    RqmStartQueues(adapter, nullptr, 0);
    d->state &= ~kDeviceStarted;
    if (d->waitTemplate.event) {
        uint32_t none = 0;
        // Registering a zero handle detaches the event from the interrupt before it is deleted, so
        // no signal goes to a dead handle.
        RqmRegisterInterruptEvent(&device, &none, 0);
        RqmDeleteEvent(&d->waitTemplate.event);
    }
    // waitParams has its own event field beside the template's, and it must not keep the deleted
    // handle.
    d->waitParams.event = 0;
}

// Touches no hardware: it adds one capability bit when either write-back is disabled and never
// clears it.
void RqmResetDevice(RqmAdapter* adapter) {
    RqmDevice* d = Device(adapter);
    if (d && (d->caps & (kOptDisableTimeStampWriteBack | kOptDisableRptrWriteBack))) d->caps |= kCapSecondQueueLockless;
}

// 0 can mean either no device or no bits set.
uint32_t RqmQueryCaps(RqmAdapter* adapter) {
    RqmDevice* d = Device(adapter);
    return d ? d->caps : 0;
}

}  // namespace rqm
