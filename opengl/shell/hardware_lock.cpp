/*
 * Lets this process write command batches into a ring shared with the display driver and other
 * clients, under one lock word in shared memory. icdAcquireHardwareLock covers a whole submission:
 * it takes the lock, runs the generation's ring writer and drops the lock before returning.
 * icdRingReserve finds space, and the slot functions use the same lock id and completed stamps to
 * hand out shared buffers. Every wait is limited by icdHardwareWaitMs, after which callers get a
 * failure they can fall back from. icdReleaseHardwareLock is the drain and ends in the kernel's
 * queue flush when the ring cannot be seen idle.
 */
#include "opengl/shell/hardware_lock.h"

#include <cstring>

#include "include/kvl_escape.h"
#include "opengl/shell/device.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/swap.h"
#include "platform/core/win32.h"

uint32_t icdHardwareWaitMs = kHardwareWaitMs;

namespace {

// flushQueues' answer while the queues are still draining.
constexpr uint32_t kQsDrainTimedOut = 0x4000000;

volatile uint32_t* Word(void* base, uint32_t byteOffset) {
    return reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(base) + byteOffset);
}

volatile LONG* LockWord(DeviceRecord* d) { return reinterpret_cast<volatile LONG*>(Word(d->sharedControl, 0)); }

bool Cas(volatile LONG* word, uint32_t from, uint32_t to) {
    return static_cast<uint32_t>(InterlockedCompareExchange(word, static_cast<LONG>(to), static_cast<LONG>(from))) ==
           from;
}

// Bit 0 of areasRegistered and a mapped control area are both needed before LockWord or the ring
// indices may be touched.
bool Registered(const DeviceRecord* d) { return d && (d->areasRegistered & 1) && d->sharedControl; }

uint64_t ReadStamp(const volatile uint32_t* words) {
    uint32_t high, low;
    // The high word is read again after the low one to catch a carry in between. Going from
    // 0x1FFFFFFFF to 0x200000000, a reader could pair high 1 with low 0; the second read sees 2
    // and the loop starts over.
    do {
        high = words[1];
        low = words[0];
    } while (high != words[1]);
    return (uint64_t{high} << 32) | low;
}


// A bounded spin: `done` is polled until it answers true or the process's
// bound passes; one log line names what timed out.
template <typename Done>
bool SpinUntil(const char* what, Done done) {
    const DWORD started = GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick count wraps to 0. `done` is asked
        // before the clock, so a condition that already holds succeeds even with a bound of 0.
        if (GetTickCount() - started >= icdHardwareWaitMs) {
            icdLogErrorF("%s: no progress within %u ms", what, icdHardwareWaitMs);
            return false;
        }
        Sleep(0);
    }
    return true;
}

// Takes the lock: one compare-exchange when nobody else used the hardware
// since this client let it go, else the display driver grants it with the
// window's clip lists and the ring geometry. 0 when held.
uint32_t TakeLock(DeviceRecord* d, uint32_t* fastSwapState) {
    // The word still holds this client's bare id only if no one else took the lock since DropLock,
    // so the clip lists and ring geometry in the device record are still current.
    if (Cas(LockWord(d), d->lockId, d->lockId | kLockHeld)) return 0;
    QsClipStateSelector grant{};
    grant.selector = 1;
    grant.record.size = sizeof(QsClipState);
    grant.record.context = d->context;
    grant.record.flags = (d->caps.flags & kCapAllSubmitsFlag) ? kQsReqUsesWindow : 0;
    grant.record.fastSwapState = *fastSwapState;
    const uint32_t status = d->serviceProcs.recordService(d->primaryDC, &grant);
    if (status != 0) return status;
    const QsClipState& c = grant.record;
    auto copyList = [](int32_t count, const QsClipRect* from, uint32_t* countOut, RECT* to) {
        *countOut = static_cast<uint32_t>(count);
        // At most 50 rectangles are copied, and a negative count copies none.
        const int32_t n = count < 0 ? 0 : count > 50 ? 50 : count;
        for (int32_t i = 0; i < n; ++i) to[i] = RECT{from[i].left, from[i].top, from[i].right, from[i].bottom};
    };
    copyList(c.clipCountA, c.clipRectsA, &d->clipCountA, d->clipRectsA);
    copyList(c.clipCountB, c.clipRectsB, &d->clipCountB, d->clipRectsB);
    d->ringSize = c.ringSize;
    d->ringAlignMask = c.ringAlignMask;
    // Other clients may have moved the ring indices, so the free count from before the grant no
    // longer applies.
    d->ringFree = 0;
    *fastSwapState = c.fastSwapState;
    return 0;
}

// Clears the held bit and keeps this client's id, so that its next take is
// the one compare-exchange; a waiter that set bit 30 is woken.
void DropLock(DeviceRecord* d) {
    const uint32_t held = d->lockId | kLockHeld;
    // This fails when a waiter changed the word while the lock was held. The loop below then swaps
    // out whatever is there and keeps the value it replaced, so a waiter bit set at the last
    // moment is still noticed.
    if (Cas(LockWord(d), held, d->lockId)) return;
    uint32_t seen;
    do {
        seen = *Word(d->sharedControl, kCtlLockWord);
    } while (!Cas(LockWord(d), seen, d->lockId));
    if ((seen & kLockWaiters) && d->hwLockEvent) SetEvent(d->hwLockEvent);
}

uint32_t FlushQueuesUntilDrained(DeviceRecord* d) {
    if (!d->serviceProcs.flushQueues) return kQsBadRecord;
    const DWORD started = GetTickCount();
    uint32_t status;
    for (;;) {
        status = d->serviceProcs.flushQueues(d->primaryDC);
        // A stale DC is replaced and the flush tried again; a queue still draining is simply asked
        // again. Any other status, success included, goes straight back to the caller.
        if (status == kQsStaleDc) icdRecreateDeviceDCs(d);
        else if (status != kQsDrainTimedOut) return status;
        if (GetTickCount() - started >= icdHardwareWaitMs) {
            icdLogErrorF("queue drain: still busy after %u ms (0x%x)", icdHardwareWaitMs, status);
            return status;
        }
    }
}

}  // namespace

// High words compare signed, low words unsigned, as the GPU's counters do.
bool icdStampReached(uint64_t done, uint64_t wanted) {
    // With done 0x100000002 and wanted 0x0FFFFFFFF the high words decide, 1 > 0, and the low words
    // are not consulted. A high word of 0xFFFFFFFF counts as -1 and so lies behind 0.
    const int32_t dh = static_cast<int32_t>(done >> 32), wh = static_cast<int32_t>(wanted >> 32);
    return dh > wh || (dh == wh && static_cast<uint32_t>(done) >= static_cast<uint32_t>(wanted));
}

uint64_t icdSecondCompletedStamp(const DeviceRecord* d) {
    if (!d || !(d->areasRegistered & 1) || !d->completedStamps) return 0;
    return ReadStamp(Word(d->completedStamps, 8));
}

bool icdWaitSecondStamp(DeviceRecord* d, uint64_t stamp) {
    if (!d || !(d->areasRegistered & 1) || !d->completedStamps) return false;
    return SpinUntil("completed-stamp wait", [&] { return icdStampReached(icdSecondCompletedStamp(d), stamp); });
}

uint64_t icdSlotStamp(const QsSlot* slot) { return ReadStamp(Ulong32ToPtr<volatile uint32_t>(slot->stampAddress)); }

void icdStoreSlotStamp(QsSlot* slot, uint64_t stamp) {
    volatile uint32_t* words = Ulong32ToPtr<volatile uint32_t>(slot->stampAddress);
    words[1] = static_cast<uint32_t>(stamp >> 32);
    words[0] = static_cast<uint32_t>(stamp);
}

void icdReleaseSharedSlot(QsSlot* slot) {
    if (!slot) return;
    auto* owner = Ulong32ToPtr<volatile LONG>(slot->ownerWordAddress);
    const uint32_t current = static_cast<uint32_t>(*owner);
    // The swap starts from whatever id the word holds and does not compare it with a client's lock
    // id, so the caller must own the slot.
    Cas(owner, current, 0);
}

QsSlot* icdClaimSharedSlot(DeviceRecord* d) {
    if (!Registered(d) || d->slotCount == 0) return nullptr;
    QsSlot* claimed = nullptr;
    // Slots that were free but still in the GPU's hands become usable soon;
    // slots owned by other clients do not, so those alone end the search.
    SpinUntil("shared slot claim", [&] {
        uint32_t busy = 0;
        for (uint32_t i = d->slotCount; i-- > 0;) {
            QsSlot* slot = &d->slots[i];
            auto* owner = Ulong32ToPtr<volatile LONG>(slot->ownerWordAddress);
            // Ownership is taken before the stamp is read, so no other client can claim the slot
            // between the check and the return.
            if (!Cas(owner, 0, d->lockId)) continue;
            if (icdStampReached(icdSecondCompletedStamp(d), icdSlotStamp(slot))) {
                claimed = slot;
                return true;
            }
            Cas(owner, d->lockId, 0);
            ++busy;
        }
        return busy == 0;
    });
    return claimed;
}

uint32_t* icdRingReserve(DeviceRecord* d, uint32_t dwords) {
    if (!Registered(d) || !d->ringBase || d->ringSize == 0) return nullptr;
    const uint32_t mask = d->ringAlignMask;
    // Two spare dwords are added and the sum rounded up to the alignment, which takes a mask of a
    // power of two less one: 10 dwords with mask 15 give 27, rounded down to 16.
    const uint32_t need = (dwords + 2 + mask) & ~mask;
    if (need >= d->ringSize) return nullptr;
    volatile uint32_t* readIndex = Word(d->sharedControl, kCtlReadIndex);
    volatile uint32_t* writeIndex = Word(d->sharedControl, kCtlWriteIndex);
    volatile uint32_t* regWrite = Word(d->queueState, kRegWriteIndex);
    auto* ring = static_cast<uint32_t*>(d->ringBase);
    uint32_t w = *writeIndex;
    // The indices are changed without an interlock, so the hardware lock must be held. A batch
    // that would touch the ring's end is not split: the tail is filled with NOPs and the batch
    // starts after the reserved head.
    if (w + need >= d->ringSize) {
        const uint32_t head = *Word(d->sharedControl, kCtlReservedHead);
        // The GPU must be behind the write position and past the head the
        // wrap skips, or the fill would overwrite what it has yet to read.
        if (!SpinUntil("ring wrap", [&] {
                const uint32_t r = *readIndex;
                return r <= w && r > head;
            }))
            return nullptr;
        // A NOP covers its count plus 2 dwords. With a ring of 65536 and w at 45000, rest is
        // 20534: one long NOP takes 16383 and leaves 4151, whose NOP covers 4153, ending exactly
        // at 65536. A rest of -1 is a single dword, too short for a NOP.
        int64_t rest = int64_t{d->ringSize} - w - 2;
        uint32_t* p = ring + w;
        while (rest > 0x3FFF) {
            *p = kRingLongNop;
            d->lastRingWord = kRingLongNop;
            p += kRingLongNopDwords;
            rest -= kRingLongNopDwords;
        }
        if (rest >= 0) {
            *p = kRingNop | static_cast<uint32_t>(rest << 16);
            d->lastRingWord = *p;
        } else if (rest == -1) {
            *p = kRingFiller;
            d->lastRingWord = kRingFiller;
        }
        w = 0;
        *writeIndex = 0;
        *regWrite = 0;
        d->ringFree = 0;
        // The skip over the reserved head is written while the write index is still 0, and only
        // then does the index move past it. A head of 16 becomes a NOP with count 14.
        if (head > 0) {
            ring[0] = head == 1 ? kRingFiller : (((head - 2) << 16) | kRingNop);
            w = head;
            *writeIndex = head;
            *regWrite = head;
        }
    }
    const bool roomy = SpinUntil("ring room", [&] {
        const uint32_t r = *readIndex;
        // One dword stays unused, because equal indices mean an empty ring. With size 1024, w 1000
        // and r 200, 223 dwords are free.
        const uint32_t free = r <= w ? d->ringSize + r - w - 1 : r - w - 1;
        d->ringFree = free;
        return free >= need;
    });
    return roomy ? ring + w : nullptr;
}

uint32_t icdAcquireHardwareLock(DeviceRecord* d, QsRequest* request) {
    // After a display change the batch is dropped, and the caller gets 0 with the request's stamp
    // untouched.
    if (icdDisplayConfigChanged) request->bytes = 0;
    if (request->bytes == 0) return 0;
    uint32_t fastSwapState = icdFastSwapCurrentState();
    if (!Registered(d) || !d->ringWriter) return kQsUnsupported;
    uint32_t status = TakeLock(d, &fastSwapState);
    if (status != 0) return status;
    // A batch of 28 bytes is 7 dwords and gets a filler as its eighth, so the buffer needs room
    // for one dword more than an odd batch fills.
    uint32_t dwords = request->bytes / 4;
    auto* commands = Ulong32ToPtr<uint32_t>(request->address);
    // The ring takes batches in pairs of dwords.
    if ((dwords & 1) && commands) commands[dwords++] = kRingFiller;
    if (commands && dwords) d->lastRingWord = commands[dwords - 1];
    RingWriterRequest ring{};
    ring.flags = request->flags;
    ring.gpuAddress = request->gpuAddress;
    ring.dwords = dwords;
    ring.clipWords[0] = request->clipWords[0];
    ring.clipWords[1] = request->clipWords[1];
    if (d->ringWriter(d, &ring)) {
        request->stampLow = ring.stampLow;
        request->stampHigh = ring.stampHigh;
    } else {
        status = kQsInvalid;
    }
    DropLock(d);
    // The state may have been replaced by the grant in TakeLock; it is applied only once the lock
    // is free again.
    icdFastSwapApplyState(fastSwapState);
    return status;
}

uint32_t icdReleaseHardwareLock(DeviceRecord* d) {
    if (!d) return kQsBadRecord;
    if (Registered(d)) {
        // Success means no other client used the ring since, so its indices can be watched
        // directly instead of asking the kernel.
        if (Cas(LockWord(d), d->lockId, d->lockId | kLockHeld)) {
            volatile uint32_t* readIndex = Word(d->sharedControl, kCtlReadIndex);
            volatile uint32_t* writeIndex = Word(d->sharedControl, kCtlWriteIndex);
            const bool idle = SpinUntil("ring drain", [&] { return *readIndex == *writeIndex; }) &&
                              SpinUntil("display driver busy", [&] {
                                  return !(*Word(d->queueState, kRegBusy) & 0x80000000u);
                              });
            if (idle) {
                volatile uint32_t* saved = Word(d->queueState, kRegSaved130);
                *saved = *saved;
                d->ringFree = d->ringSize;
                DropLock(d);
                return 0;
            }
            // A ring that did not go idle in time is left to the kernel's flush below.
            DropLock(d);
        } else {
            uint32_t fastSwapState = icdFastSwapCurrentState();
            // Another client had the lock. Taking and dropping it refreshes the clip lists and
            // geometry and leaves this client's id in the word; the waiting itself is done by the
            // flush.
            if (TakeLock(d, &fastSwapState) == 0) {
                DropLock(d);
                icdFastSwapApplyState(fastSwapState);
            }
        }
    }
    return FlushQueuesUntilDrained(d);
}
