// Indirect command buffers of a context: allocated from the command-buffer
// pool (or the adapter's second pool), each in one of the context's 50 slots
// and on its list, and released at once or when a timestamp passes.
#include "display/rqm/indirect_buffers.h"

#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/timestamps.h"

namespace rqm {
namespace {

// The roundings below mask with this value minus one, so it has to stay a power of two: 5000 bytes
// become (5000 + 4095) & ~4095 = 8192.
constexpr uint32_t kBufferAlignment = 4096;

// Smaller of the queues' written-back pair A (queue 0's alone when queue 1 is off).
uint64_t CompletedStamp(RqmDevice* d) {
    uint64_t t = Stamp(d->queues[0]->writeBack->pairA);
    RqmQueue* q1 = d->queues[1];
    if (q1 && q1->writeBack && !(d->caps & kOptDisableQSBorealis)) {
        uint64_t t1 = Stamp(q1->writeBack->pairA);
        // The smaller stamp is the one both queues have reached: with 12 written back by queue 0
        // and 9 by queue 1 the answer is 9.
        if (static_cast<int64_t>(t1) < static_cast<int64_t>(t)) t = t1;
    }
    return t;
}

// Walks the links themselves rather than the records, so the first record and a later one are cut
// out the same way. A slot with no record leaves the list as it is.
void UnlinkBuffer(RqmContext* ctx, uint32_t slot) {
    for (RqmBufferLink** p = &ctx->buffers; *p; p = &(*p)->next) {
        if ((*p)->slot == slot) {
            RqmBufferLink* l = *p;
            *p = l->next;
            RqmQsFreeRecord(l);
            return;
        }
    }
}

}  // namespace

// The slot and its list record are cleared whatever the pool answers, so a caller gets one attempt
// per buffer. The context's byte count is not touched here.
bool RqmQsReleaseSlot(RqmAdapter* adapter, RqmContext* ctx, uint32_t slot, uint32_t condition, uint64_t stamp) {
    RqmBufferSlot& s = ctx->slots[slot];
    bool ok = true;
    if (s.range && s.region) {
        HANDLE device = DeviceHandle(adapter);
        if (condition)
            ok = RqmPoolDefer(device, adapter, s.region, s.range, condition, static_cast<uint32_t>(stamp),
                              static_cast<uint32_t>(stamp >> 32), nullptr, nullptr);
        else
            ok = RqmPoolFree(adapter, device, s.region, s.range);
    }
    UnlinkBuffer(ctx, slot);
    s = {};
    return ok;
}

uint32_t RqmQsAllocBuffer(RqmAdapter* adapter, void* client, QsRequest* r) {
    // The size field is the length of the request record itself and guards its layout; the wanted
    // buffer length is in bytes.
    if (r->size != sizeof(QsRequest) || r->bytes == 0) return kQsBadRecord;
    if (!r->context) return kQsNoContext;
    if (!client) return kQsInvalid;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsUnavailable;
    RqmContext* ctx = RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client));
    if (!ctx) return kQsInvalid;
    // A queue that has a ring but is not running refuses the request; one without a ring is passed
    // over.
    for (RqmQueue* q : d->queues)
        if (q && q->ringBase && !RqmQsQueueRunning(q)) return kQsUnavailable;
    RqmRegion* pool = d->indirectRegion;
    if (!pool || !Info(pool)) return kQsUnavailable;
    // The sub-pool flag with bit 16 limits RqmRegionUsable to special regions that carry selector
    // 16, and it also keeps RqmPoolAlloc from growing the pool.
    uint32_t flags = (1u << Info(pool)->kind) | kAllocBottom | kAllocSubPool | (1u << 16);
    uint32_t base = ctx->commandBase;
    if (r->flags & kQsReqSecondPool) {
        flags = kAllocBottom | (1u << kKindLocal);
        pool = &adapter->pools[kKindLocal];
        base = ctx->localBase;
    }
    // A count whose rounding wraps, or that exceeds the pool, cannot be met.
    if (r->bytes > 0xFFFFFFFFu - (kBufferAlignment - 1) || r->bytes > RqmPoolTotalBytes(adapter, Info(pool)->kind))
        return kQsOutOfMemory;
    // The record is obtained before a slot or range is taken, so a finished allocation cannot fail
    // for want of it. Each failing exit from here on has to free it.
    auto* link = static_cast<RqmBufferLink*>(RqmQsAllocRecord(sizeof(RqmBufferLink)));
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
        RqmQsFreeRecord(link);
        return kQsSlotsFull;
    }
    uint32_t bytes = (r->bytes + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    HANDLE device = DeviceHandle(adapter);
    bool shrunk = false;
    // Each turn tries the pool once. Another turn follows only when retiring a queue freed
    // something, or once with a reduced size.
    for (;;) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        void* cpu = RqmPoolAlloc(adapter, device, flags, bytes, kBufferAlignment, nullptr, &range, &region);
        if (cpu) {
            ctx->slots[slot] = {cpu, range, region};
            // The range can be larger than asked when the pool had no node record to split off the
            // excess, so its real size is counted. RqmQsFreeBuffer subtracts the same field.
            ctx->bytes += range->size;
            // The GPU address needs the offset within the region that served the request, while
            // the context's base needs the offset from the start of the chosen pool.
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
        // The retire call stands left of the || so that it runs for each running queue, even after
        // an earlier one has freed something.
        for (RqmQueue* q : d->queues)
            if (RqmQsQueueRunning(q)) freed = RqmQsRetire(adapter, q, 0) || freed;
        if (freed) continue;
        if ((r->flags & kQsReqShrinkWhenShort) && !shrunk) {
            shrunk = true;
            // Rounded down, because rounding up could ask for more than the largest free block:
            // 10000 becomes 8192, and anything under 4096 becomes 0 and fails.
            bytes = RqmPoolLargestFree(device, adapter, flags, kBufferAlignment, nullptr, nullptr) &
                    ~(kBufferAlignment - 1);
            if (bytes) continue;
        }
        r->bytes = 0;
        RqmQsFreeRecord(link);
        return kQsOutOfMemory;
    }
}

uint32_t RqmQsFreeBuffer(RqmAdapter* adapter, void* client, QsRequest* r) {
    if (r->size != sizeof(QsRequest)) return kQsBadRecord;
    if (!r->context) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    bool listed = false;
    // The context's own list has to know the buffer, and the range test that follows must pass
    // before the number is used to index the slots.
    for (RqmBufferLink* l = ctx->buffers; l; l = l->next) listed = listed || l->slot == r->buffer;
    if (!ctx->bytes || !listed || r->buffer >= kBufferSlots) return kQsBufferUnknown;
    RqmQsAcquireLock(d->queues[0]);
    uint32_t flags = r->flags;
    if ((flags & kQsReqQueue1) && (d->caps & kOptDisableQSBorealis)) return kQsQueue1Disabled;
    if (!client || !ctx->slots[r->buffer].range) return kQsInvalid;
    RqmBufferSlot& slot = ctx->slots[r->buffer];
    if (!RqmPoolHoldsRange(adapter, slot.region, slot.range)) {
        RqmQsReleaseSlot(adapter, ctx, r->buffer, 0, 0);
        return kQsOk;
    }
    // Without multiple timestamps a request for either pair turns into a plain release after a new
    // stamp, which emits pair A further down.
    if ((d->caps & kOptDisableQSMultiTimestamp) && (flags & (kTsPairA | kTsPairB)))
        flags = (flags & ~(kTsPairA | kTsPairB)) | kQsReqReleaseAfterNewStamp;
    if (d->caps & kOptDisableQSFreeUnusedMem) flags &= ~kQsReqTrimBeforeRelease;
    // Queue 0 is selected unless queue 1 alone is.
    if ((flags & kQsReqQueueMask) != kQsReqQueue1) flags |= kQsReqQueue0;
    // Read before the trim shortens the range, so the whole original size leaves the context's
    // count.
    uint32_t size = slot.range->size;
    ctx->bytes = ctx->bytes >= size ? ctx->bytes - size : 0;
    if (flags & kQsReqTrimBeforeRelease) {
        // The unused tail goes back to the pool now and the rest is released
        // below like any block. A block the slot merely forgot would stay
        // taken for ever: a cut to nothing gives all of it back at once, and
        // a cut that cannot be made releases the whole block.
        uint32_t keep = (r->bytes + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
        if (keep == 0) return RqmQsReleaseSlot(adapter, ctx, r->buffer, 0, 0) ? kQsOk : kQsInvalid;
        RqmPoolTrim(adapter, DeviceHandle(adapter), slot.region, slot.range, keep, true);
    }
    uint32_t queueBits = flags & kQsReqQueueMask;
    uint32_t condition = 0;
    uint64_t stamp = 0;
    if (flags & (kQsReqReleaseAfterNewStamp | kTsPairB | kTsPairA)) {
        // The new stamp has to be issued before it is read and emitted, since the release then
        // waits for exactly that value. On a suspended device it is issued but not emitted.
        RqmQsNextTimestampLocked(d);
        stamp = RqmQsIssued(d);
        if (!(d->state & kDeviceSuspended)) {
            uint32_t emit = (flags & kTsPairB) ? kTsPairB : kTsPairA;
            for (int i = 0; i < 2; ++i) {
                if (!(queueBits & (i == 0 ? kQsReqQueue0 : kQsReqQueue1)) || !RqmQsQueueRunning(d->queues[i])) continue;
                RqmQsEmitTimestamps(client, d->queues[i], &ctx->wait.event, emit, nullptr);
            }
        }
        // The queue bits travel with the condition: RqmPoolReclaimRegion frees the range only in a
        // pass whose filter covers all of them.
        condition = queueBits | ((flags & kTsPairB) ? kDeferSecondStamp : kDeferFirstStamp);
    } else if (flags & kQsReqReleaseAfterStampA) {
        condition = queueBits | kDeferFirstStamp;
        // The caller names a stamp it already knows, so nothing is emitted. Low word 5 and high
        // word 1 give 0x100000005.
        stamp = r->stampLow | (uint64_t{r->stampHigh} << 32);
    } else if (flags & kQsReqReleaseAfterStampB) {
        condition = queueBits | kDeferSecondStamp;
        stamp = r->stampLow | (uint64_t{r->stampHigh} << 32);
    }
    return RqmQsReleaseSlot(adapter, ctx, r->buffer, condition, stamp) ? kQsOk : kQsInvalid;
}

}  // namespace rqm
