// Timestamps: one issued counter for both queues; pair A goes through the CP
// resync registers (or straight to the scratch registers), pair B straight
// to scratch 0x57A/0x57B; the chip writes both back into the queue's
// write-back area, which polls compare against.
#include "display/rqm/timestamps.h"

#include <algorithm>
#include <cstring>

#include "display/rqm/client_api.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "include/kvl_ioctl.h"

namespace rqm {
namespace {

constexpr uint32_t kInterruptHeader = 0x000081E0;
constexpr uint32_t kSoftwareInterruptEnable = 1u << 30;

int64_t Now() { return RqmMicroseconds(); }

bool WritesBack(const RqmDevice* d, uint32_t bit) { return !(d->caps & bit); }

// The graphics engine holds the display's lock for the whole of an escape,
// so a client's wait keeps every other process's escapes out while it lasts.
// The device's time-out (the largest signed value: none at all) is cut to
// half a second; a waiter told "timed out" asks again, and the others get
// their turn in between.
constexpr uint64_t kLongestWaitMicroseconds = 500000;
constexpr uint32_t kClockEvery = 16;

// No write-back will ever bring the target on this queue: nothing is pending
// in its ring and the last stamps emitted on it lie below the target (it was
// issued on the other queue, since both share the counter). A written-back
// read index trails the register by at most the packet in flight, which only
// makes this answer "not yet", so a waiter that polls reads memory rather
// than the chip's register on every pass.
bool NeverReached(RqmQueue* q, uint64_t target, bool aDone, bool eitherDone) {
    if (RqmQsReadIndex(q, false) != LoadShared(q->writeIndex)) return false;
    bool aBelow = !StampReached(Stamp(q->control->lastPairA), target);
    bool bBelow = !StampReached(Stamp(q->control->lastPairB), target);
    return (!aDone && aBelow) || (!eitherDone && aBelow && bBelow);
}

}  // namespace

void SetStamp(uint32_t pair[2], uint64_t value) {
    StoreShared(&pair[0], static_cast<uint32_t>(value));
    StoreShared(&pair[1], static_cast<uint32_t>(value >> 32));
}

uint64_t RqmQsIssued(RqmDevice* d) { return Stamp(d->sharedControl->issued); }

void RqmQsNextTimestampLocked(RqmDevice* d) { SetStamp(d->sharedControl->issued, RqmQsIssued(d) + 1); }

void RqmQsNextTimestamp(RqmQueue* q) {
    RqmQsAcquireLock(q);
    RqmQsNextTimestampLocked(QueueDevice(q));
}

uint32_t* RqmQsEmitTimestampB(RqmDevice* d, RqmQueue* q, uint32_t* c) {
    uint64_t t = RqmQsIssued(d);
    SetStamp(q->control->lastPairB, t);
    *c++ = 0x0001057A;
    *c++ = static_cast<uint32_t>(t);
    *c++ = static_cast<uint32_t>(t >> 32);
    return c;
}

uint32_t* RqmQsEmitTimestampA(RqmDevice* d, RqmQueue* q, uint32_t* c) {
    uint64_t t = RqmQsIssued(d);
    SetStamp(q->control->lastPairA, t);
    auto lo = static_cast<uint32_t>(t), hi = static_cast<uint32_t>(t >> 32);
    if (d->caps & kOptDisableCpResync) {
        const uint32_t direct[] = {0xC0002600, 0, 0x00010578, lo, hi};
        std::memcpy(c, direct, sizeof direct);
        return c + 5;
    }
    const uint32_t resync[] = {0x00001393, 3, 0x000101DE, 0, lo, 0x00001393,
                               0x13,       0x000101DE, 1, hi, 0x00001393, 0x10};
    std::memcpy(c, resync, sizeof resync);
    return c + 12;
}

uint32_t* RqmQsEmitInterrupt(RqmDevice* d, uint32_t* c) {
    RqmServer* s = RqmQsServer(d);
    *c++ = kInterruptHeader;
    *c++ = s ? s->interruptValue : 1;
    return c;
}

uint32_t RqmQsEmitTimestamps(void* object, RqmQueue* q, const uint32_t* interrupt, uint32_t flags, uint64_t* issued) {
    RqmDevice* d = QueueDevice(q);
    if (issued) *issued = RqmQsIssued(d);
    if (q->flags & kQueueWatchedChanged) {
        HANDLE device = DeviceHandle(d->adapter);
        RqmRestoreClockDividers(&device, 0);
        RqmQsCheckWatchedRegisters(q, true);
        q->flags &= ~kQueueWatchedChanged;
    }
    bool withInterrupt = interrupt && *interrupt;
    uint32_t count = 0;
    if (flags & kTsPairB) count += withInterrupt ? 5 : 3;
    if (flags & kTsPairA) count += withInterrupt ? 14 : 12;
    if (count == 0) return 0;
    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, count);
    if (flags & kTsPairB) {
        c = RqmQsEmitTimestampB(d, q, c);
        if (withInterrupt) c = RqmQsEmitInterrupt(d, c);
    }
    if (flags & kTsPairA) {
        c = RqmQsEmitTimestampA(d, q, c);
        if (withInterrupt) c = RqmQsEmitInterrupt(d, c);
    }
    RqmQsCommit(object, q, &c);
    return count;
}

void RqmQsReadTimestampA(RqmQueue* q) {
    RqmDevice* d = QueueDevice(q);
    if (!(d->caps & kOptDisableTimeStampWriteBack) || (d->state & kDeviceSuspended)) return;
    StoreShared(&q->writeBack->pairA[0], QueueRead(q, kRegScratchPairA));
    StoreShared(&q->writeBack->pairA[1], QueueRead(q, kRegScratchPairA + 4));
}

void RqmQsReadTimestampB(RqmQueue* q) {
    RqmDevice* d = QueueDevice(q);
    if (!(d->caps & kOptDisableTimeStampWriteBack) || (d->state & kDeviceSuspended)) return;
    StoreShared(&q->writeBack->pairB[0], QueueRead(q, kRegScratchPairB));
    StoreShared(&q->writeBack->pairB[1], QueueRead(q, kRegScratchPairB + 4));
}

void RqmQsReadScratch(RqmQueue* q, uint32_t selection) {
    RqmDevice* d = QueueDevice(q);
    bool threeD = d->chipFamily == 8 || d->chipFamily == 44 || d->chipFamily == 45 || d->chipFamily == 47 ||
                  d->chipFamily == 48;
    struct Row { uint32_t selection, option, byteOffset, index; bool threeDOnly; };
    constexpr Row kRows[] = {
        {0x10, kOptDisableBitBltThrottleWriteBack, 0x15F0, 0, false},
        {0x20, kOptDisablePixelCachePurgeWriteBack, 0x15F4, 1, false},
        {0x40, kOptDisable3DScratch0WriteBack, 0x15F8, 2, true},
        {0x80, kOptDisable3DScratch1WriteBack, 0x15FC, 3, true},
    };
    for (const Row& r : kRows) {
        if ((selection & r.selection) && (d->caps & r.option) && (!r.threeDOnly || threeD))
            StoreShared(&q->writeBack->scratch[r.index], QueueRead(q, r.byteOffset));
    }
}

void RqmQsArmInterrupt(void* object, RqmQueue* q, RqmDevice* d) {
    QueueWrite(q, kRegInterruptEnable, QueueRead(q, kRegInterruptEnable) | kSoftwareInterruptEnable);
    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, 2);
    c = RqmQsEmitInterrupt(d, c);
    RqmQsCommit(object, q, &c);
}

void RqmQsDisarmInterrupt(RqmQueue* q) {
    QueueWrite(q, kRegInterruptEnable, QueueRead(q, kRegInterruptEnable) & ~kSoftwareInterruptEnable);
}

uint32_t RqmQsPollTimestamp(void* object, void* eventOwner, RqmQueue* q, const RqmWaitParams* params, uint32_t flags,
                            uint32_t low, uint32_t high) {
    RqmDevice* d = QueueDevice(q);
    uint64_t target = low | (uint64_t{high} << 32);
    bool aDone = !(flags & kTsPairA);
    bool eitherDone = !(flags & kTsPairB);
    bool armed = false;
    bool near = false;
    uint32_t spin = 0;
    int64_t start = 0;
    uint64_t slice = 0;
    bool hasEvent = params && params->event && eventOwner;
    uint32_t slices = params && params->slices ? params->slices : 1;
    uint32_t event = hasEvent ? params->event : 0;
    const uint64_t limit = std::min<uint64_t>(d->timeout, kLongestWaitMicroseconds);
    // A stamp the counter never issued is emitted by no one while the caller
    // holds the display.
    if ((flags & kTsWait) && !StampReached(RqmQsIssued(d), target)) return kQsWaitTimedOut;
    for (;;) {
        RqmQsAcquireLock(q);
        if (!aDone) {
            aDone = StampReached(Stamp(q->writeBack->pairA), target);
            if (!aDone) {
                RqmQsReadTimestampA(q);
                aDone = StampReached(Stamp(q->writeBack->pairA), target);
            }
            if (!aDone) near = low - LoadShared(&q->writeBack->pairA[0]) <= params->pollAhead;
        }
        if (!eitherDone) {
            auto reached = [&] {
                return StampReached(Stamp(q->writeBack->pairA), target) ||
                       StampReached(Stamp(q->writeBack->pairB), target);
            };
            eitherDone = reached();
            if (!eitherDone) {
                if (StampReached(target, Stamp(q->control->lastPairB) + 1)) RqmQsReadTimestampA(q);
                else RqmQsReadTimestampB(q);
                eitherDone = reached();
            }
        }
        if (!(flags & kTsWait) || (aDone && eitherDone)) break;
        // The check reads the written-back read index, which the processor
        // rewrites after every packet: a spinning waiter that read it on
        // every pass would pull that line away from the processor each time
        // and slow the very packets it waits for, so it looks on the first
        // pass and then as often as it reads the clock.
        bool look = hasEvent || spin % kClockEvery == 0;
        if (look && NeverReached(q, target, aDone, eitherDone)) {
            if (armed) RqmQsDisarmInterrupt(q);
            return kQsWaitTimedOut;
        }
        if (!hasEvent) {
            // The clock is read once per kClockEvery passes: a clock read
            // costs several polls, and the time-out is half a second.
            if (start == 0) start = Now();
            else if (++spin % kClockEvery == 0 && static_cast<uint64_t>(Now() - start) >= limit)
                return kQsWaitTimedOut;
            RqmPause();
            continue;
        }
        if (start == 0) {
            start = Now();
            slice = limit / slices;
        }
        ++spin;
        if (spin <= params->pollingCount) {
            RqmPause();
        } else if (spin > params->pollingCount + slices) {
            int64_t now = Now();
            uint64_t elapsed = static_cast<uint64_t>(now - start);
            if (now < start || elapsed >= limit) {
                if (armed) RqmQsDisarmInterrupt(q);
                return kQsWaitTimedOut;
            }
            spin = params->pollingCount;
            slice = (limit - elapsed) / slices;
        } else if (near) {
            // Near the target the waiter only pauses, and the spin count
            // stands still, so the slice branch above would never run again:
            // a stamp that never comes back (its packet lost to a ring
            // restart, a stopped processor) must still end the wait.
            const int64_t now = Now();
            if (now < start || static_cast<uint64_t>(now - start) >= limit) {
                if (armed) RqmQsDisarmInterrupt(q);
                return kQsWaitTimedOut;
            }
            RqmPause();
            --spin;
            if (armed) {
                RqmQsDisarmInterrupt(q);
                armed = false;
            }
        } else {
            if (!armed) {
                RqmQsArmInterrupt(object, q, d);
                armed = true;
            }
            RqmWaitEvent(&event, static_cast<int64_t>(slice > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFull : slice));
        }
    }
    if (armed) RqmQsDisarmInterrupt(q);
    return aDone && eitherDone ? kQsReached : kQsNotYet;
}

uint32_t RqmQsWaitTimestamp(RqmAdapter* adapter, void* client, const uint32_t* request) {
    if (!client) return kQsBadRecord;
    if (!request[0]) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsBadRecord;
    RqmContext* ctx = RqmQsFindContext(d, request[0], RqmQsCallerProcess(adapter, client));
    if (!ctx) return kQsInvalid;
    if (d->state & kDeviceSuspended) return kQsReached;
    RqmQueue* q = d->queues[0];
    if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
    return RqmQsPollTimestamp(client, ctx, q, &ctx->wait, 0x1200, request[1], request[2]);
}

uint32_t RqmQsWaitTimestamp2(RqmAdapter* adapter, void* client, const uint32_t* request, bool pairA) {
    if (!client) return kQsBadRecord;
    if (!request[0]) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsBadRecord;
    if (d->caps & kOptDisableQSMultiTimestamp) return kQsUnsupported;
    uint32_t flags = request[1];
    if (flags & 0x400) {
        if (d->caps & kOptDisableQSBorealis) return kQsQueue1Disabled;
    } else {
        flags |= 0x200;
    }
    RqmContext* ctx = RqmQsFindContext(d, request[0], RqmQsCallerProcess(adapter, client));
    if (!ctx) return kQsInvalid;
    if (d->state & kDeviceSuspended) return kQsReached;
    uint32_t pollFlags = flags | (pairA ? kTsPairA : kTsPairB);
    uint32_t result = kQsReached;
    for (int i = 0; i < 2 && result == kQsReached; ++i) {
        if (!(flags & (i == 0 ? 0x200u : 0x400u))) continue;
        RqmQueue* q = d->queues[i];
        if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
        result = RqmQsPollTimestamp(client, client, q, &d->waitParams, pollFlags, request[2], request[3]);
    }
    return result;
}

uint32_t RqmQsPollEscape(RqmAdapter* adapter, const uint32_t* stamp) {
    RqmDevice* d = RqmQsDevice(adapter);
    RqmQueue* q = d ? d->queues[0] : nullptr;
    if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
    return RqmQsPollTimestamp(nullptr, nullptr, q, &d->waitParams, kTsPairA, stamp[0], stamp[1]);
}

uint32_t RqmQsQueryTimestamps(RqmAdapter* adapter, void* client, uint32_t* record) {
    record[2] = 0;
    record[3] = 0;
    RqmDevice* d = RqmQsDevice(adapter);
    if (!d) return kQsBadRecord;
    RqmQueue* q = d->queues[(record[1] & 0x40000000u) ? 1 : 0];
    if (!q || !q->control) return kQsBadRecord;
    struct Group { uint32_t bits, option; };
    constexpr Group kGroups[] = {
        {0x3, kOptDisableTimeStampWriteBack},       {0xC, kOptDisableTimeStampWriteBack},
        {0x10, kOptDisableBitBltThrottleWriteBack}, {0x20, kOptDisablePixelCachePurgeWriteBack},
        {0x40, kOptDisable3DScratch0WriteBack},     {0x80, kOptDisable3DScratch1WriteBack},
    };
    RqmQsAcquireLock(q);
    for (const Group& g : kGroups) {
        if (!(record[1] & g.bits)) continue;
        if (g.bits == 0x3) RqmQsReadTimestampA(q);
        else if (g.bits == 0xC) RqmQsReadTimestampB(q);
        else RqmQsReadScratch(q, g.bits);
        if (WritesBack(d, g.option)) record[2] |= g.bits;
    }
    if (!record[0]) return 0x2000;
    RqmContext* ctx = RqmQsFindContext(d, record[0], RqmQsCallerProcess(adapter, client));
    if (!ctx) return 0x2000;
    if (!(ctx->state & kCtxValid) || !(ctx->state & kCtxClient)) {
        record[3] = PtrToUlong32(q->writeBack);
        return kQsOk;
    }
    // The area lies in the process view whether or not the lock protocol
    // mapped it, and on either queue.
    record[3] = q == d->queues[0] && ctx->writeBackAddress ? ctx->writeBackAddress
                                                            : RqmQsClientAddress(ctx, q->writeBackRegion, q->writeBack);
    return record[3] ? kQsOk : 0x2000;
}

uint32_t RqmQsDescribeQueues(RqmAdapter* adapter, void* client, const uint32_t* r, uint32_t inSize, uint32_t* reply,
                             uint32_t outSize) {
    if (inSize < 12 || (reply && (inSize < 20 || outSize < 64))) return kQsBadRecord;
    uint32_t setMask = r[2];
    if (setMask != 0 && !(setMask & 0x2)) return kQsBadRecord;
    uint32_t queryMask = inSize >= 20 ? r[4] : 0;
    if (queryMask != 0 && !(queryMask & 0x3)) return kQsBadRecord;
    if ((setMask & 0x2) && inSize < 40) return kQsBadRecord;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r[1], RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsBadRecord;
    if (reply) {
        std::memset(reply, 0, 64);
        reply[0] = 64;
        if (queryMask & 0x1) {
            RqmQueue* q = d->queues[0];
            RqmQsReadTimestampA(q);
            uint64_t issued = RqmQsIssued(d);
            reply[2] = static_cast<uint32_t>(issued);
            reply[3] = static_cast<uint32_t>(issued >> 32);
            reply[4] = reply[2] - LoadShared(&q->writeBack->pairA[0]);
        }
        if (queryMask & 0x2) {
            reply[6] = ctx->wait.event == 0 ? 1 : 0;
            reply[7] = ctx->wait.pollingCount;
            reply[8] = ctx->wait.slices ? ctx->wait.slices - 1 : 0;
            reply[9] = ctx->wait.pollAhead;
            reply[10] = ctx->wait.boost;
        }
    }
    if (setMask & 0x2) {
        uint32_t event = (r[5] & 1) ? 0 : d->waitTemplate.event;
        uint32_t boost = r[9];
        if (d->waitTemplate.event && boost != d->waitTemplate.boost) {
            HANDLE device = DeviceHandle(adapter);
            if (!RqmRegisterInterruptEvent(&device, &d->waitTemplate.event, boost)) return kQsBadRecord;
            d->waitTemplate.boost = boost;
        }
        ctx->wait = {event, boost, r[6], r[8], r[7] + 1};
    }
    return kQsOk;
}

bool RqmQsRetire(RqmAdapter* adapter, RqmQueue* q, uint32_t) {
    RqmQsReadTimestampA(q);
    RqmQsReadTimestampB(q);
    // Memory released against this queue alone goes by this queue's stamps;
    // memory released against both waits for the queue further behind.
    RqmDevice* d = QueueDevice(q);
    bool second = q == d->queues[1];
    uint32_t freed = RqmPoolReclaim(adapter, DeviceHandle(adapter), 0x1F, Stamp(q->writeBack->pairB),
                                    Stamp(q->writeBack->pairA), second ? kQsReqQueue1 : kQsReqQueue0);
    RqmQueue* other = d->queues[second ? 0 : 1];
    if (other && (other->flags & kQueueRunning) && other->writeBack) {
        RqmQsReadTimestampA(other);
        RqmQsReadTimestampB(other);
        auto behind = [](uint64_t a, uint64_t b) { return StampReached(a, b) ? b : a; };
        freed |= RqmPoolReclaim(adapter, DeviceHandle(adapter), 0x1F,
                                behind(Stamp(q->writeBack->pairB), Stamp(other->writeBack->pairB)),
                                behind(Stamp(q->writeBack->pairA), Stamp(other->writeBack->pairA)), kQsReqQueueMask);
    }
    return freed != 0;
}

}  // namespace rqm
