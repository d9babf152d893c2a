// Register sequences that program the command processor's ring and restore
// the engine's defaults around queue starts, stops and mode changes.
#include "display/rqm/engine_setup.h"

#include "display/rqm/client_api.h"
#include "display/rqm/heap.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"

namespace rqm {
namespace {

// With this bit set in ring control the read-index write-back is off, so switching it on means
// clearing the bit.
constexpr uint32_t kNoReadIndexWriteBack = 1u << 27;
constexpr uint32_t kRegGartControl = 0x30;
constexpr uint32_t kRegGartLocation = 0x14C;
constexpr uint32_t kRegGartBase = 0x170;
// The 2D engine's default destination and scissor of each controller.
constexpr uint32_t kRegDefaultOffset1 = 0x16E0, kRegDefaultScissor1 = 0x16E8;
constexpr uint32_t kRegDefaultOffset2 = 0x16F8, kRegDefaultScissor2 = 0x16DC;
// Both halves hold 0x1FFF, a limit of 8191 in each direction.
constexpr uint32_t kWholeScissor = 0x1FFF1FFF;

// These families are programmed through 0x1608 in the queue-state reset and skip the writes to
// 0x218, 0x2084 and 0x3268 that the others get.
bool SecondGroup(uint32_t family) {
    return family == 8 || family == 44 || family == 45 || family == 47 || family == 48;
}

// Rounds down: 0x4000 and 0x5000 both give 14, while 0 and 1 both give 0.
uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

// Option 4 means "choose by AGP rate"; shifted like the others it would land on bit 20, outside
// the two-bit field at bits 18-19. A rate other than 1 or 2, including the 0 passed when there is
// no adapter, gives 0x80000.
uint32_t RqmFetchField(uint32_t option, uint32_t agpRate) {
    if (option != 4) return option << 18;
    if (agpRate == 1) return 0;
    if (agpRate == 2) return 0x40000;
    return 0x80000;
}

// The parts cannot overlap: a 32-bit offset shifted by 10 fills bits 0-21, and the lowest kept
// pitch bit, 6, lands on bit 22. Pitch 0x1000, type 2 and offset 0x100000 give 0x50000400. Pitch
// bits below 64 are dropped, and a type outside 1-4 is encoded like type 1.
uint32_t RqmPitchOffsetWord(uint32_t pitch, uint32_t tilingType, uint32_t offset) {
    uint32_t f = tilingType >= 1 && tilingType <= 4 ? tilingType - 1 : 0;
    return (((pitch & 0x3FC0) | (f << 14)) << 16) | (offset >> 10);
}

uint32_t RqmColourFormatCode(uint32_t bpp) {
    switch (bpp) {
        case 8: return 2;
        case 15: return 3;
        case 16: return 4;
        case 32: return 6;
        default: return 0;
    }
}

// Without options the fetch field falls back to the AGP rate and the write-pointer delay to 0. The
// delay option is merged unmasked, so it has to fit in the low 28 bits.
void RqmQsSetupRing(RqmDevice* d, RqmQueue* q, uint32_t ringGpu, uint32_t ringBytes) {
    RqmOptions* o = d->adapter ? Options(d->adapter) : nullptr;
    uint32_t fetch = RqmFetchField(o ? o->fetchReadLimit : 4, d->adapter ? d->adapter->agpRate : 0);
    QueueWrite(q, kRegRingBase, ringGpu);
    uint32_t control = QueueRead(q, kRegRingControl);
    // The size field is log2 of the bytes minus 3, so a ring of 0x10000 bytes gives 16 - 3 = 13.
    // The mask clears only the size and fetch fields; bit 27 survives, which keeps the current
    // read-index write-back setting.
    control = (control & 0xFFF3FFC0u) | ((Log2(ringBytes) - 3) & 0x3F) | 0x3F00 | fetch;
    QueueWrite(q, kRegRingControl, control);
    QueueWrite(q, kRegWptrDelay, (QueueRead(q, kRegWptrDelay) & 0xF0000000u) | (o ? o->wptrDelay : 0));
}

// The address is programmed before the disable bit is cleared, so the chip does not start writing
// to an old address. The index lands 64 bytes into the control block, whose flag bit 0 records
// that write-back is on.
void RqmQsSetReadIndexWriteBack(RqmQueue* q, uint32_t controlGpu) {
    q->control->flags |= 1;
    QueueWrite(q, kRegReadIndexAddress, controlGpu + 64);
    QueueWrite(q, kRegRingControl, QueueRead(q, kRegRingControl) & ~kNoReadIndexWriteBack);
}

// Runs in the reverse order of the enabling: the chip is told to stop first, and only then does
// the control block's flag drop.
void RqmQsClearReadIndexWriteBack(RqmQueue* q) {
    QueueWrite(q, kRegRingControl, QueueRead(q, kRegRingControl) | kNoReadIndexWriteBack);
    q->control->flags &= ~1u;
}

// A mask short of all eight registers also sets kOptDisableCpResync in the device's caps, and
// nothing here takes it back. Disabling just the BitBlt throttle, for instance, gives mask 0xEF
// and sets it.
void RqmQsSetScratchWriteBack(RqmDevice* d, RqmQueue* q, uint32_t writeBackGpu, uint32_t mask) {
    QueueWrite(q, kRegScratchAddress, writeBackGpu);
    QueueWrite(q, kRegScratchMask, mask);
    if (mask != 0xFF) d->caps |= kOptDisableCpResync;
}

void RqmQsClearScratchWriteBack(RqmQueue* q) { QueueWrite(q, kRegScratchMask, 0); }

void RqmQsSetWriteBacks(RqmDevice* d, RqmQueue* q) {
    uint32_t mask = 0;
    if (!(d->caps & kOptDisableTimeStampWriteBack)) mask |= 0x0F;
    if (!(d->caps & kOptDisableBitBltThrottleWriteBack)) mask |= 0x10;
    if (!(d->caps & kOptDisablePixelCachePurgeWriteBack)) mask |= 0x20;
    if (!(d->caps & kOptDisable3DScratch0WriteBack)) mask |= 0x40;
    if (!(d->caps & kOptDisable3DScratch1WriteBack)) mask |= 0x80;
    // The mask goes to 0 before the address changes; it also stays 0 when every option is disabled
    // or the queue has no write-back region.
    RqmQsClearScratchWriteBack(q);
    if (mask && q->writeBackRegion) RqmQsSetScratchWriteBack(d, q, GpuOf(q->writeBackRegion, q->writeBack), mask);
    if (!(d->caps & kOptDisableRptrWriteBack) && q->controlRegion)
        RqmQsSetReadIndexWriteBack(q, GpuOf(q->controlRegion, q->control));
    else
        RqmQsClearReadIndexWriteBack(q);
}

// The mode occupies the top four bits of the ring mode register. The GART window is reprogrammed
// along with it, from the adapter's AGP pool.
void RqmQsSetRingMode(RqmDevice* d, RqmQueue* q, uint32_t mode) {
    QueueWrite(q, kRegRingMode, (QueueRead(q, kRegRingMode) & 0x0FFFFFFFu) | (mode << 28));
    QueueWrite(q, kRegGartControl, QueueRead(q, kRegGartControl) & ~0x40u);
    RqmRegion* agp = d->adapter ? &d->adapter->pools[kKindAgp] : nullptr;
    if (agp && agp->size) {
        uint32_t base = agp->blockChipAddress;
        QueueWrite(q, kRegGartBase, base);
        // The low half holds the upper 16 bits of the first address, the high half those of the
        // last. Base 0x10000000 with size 0x2000000 ends at 0x11FFFFFF and gives 0x11FF1000.
        QueueWrite(q, kRegGartLocation, (base >> 16) | ((base + agp->size - 1) & 0xFFFF0000u));
    } else {
        // Read the same way, this puts the start at 0xFFFF and the end at 0, a window that
        // contains nothing.
        QueueWrite(q, kRegGartLocation, 0xFFFF);
        QueueWrite(q, kRegGartBase, 0);
    }
    RqmQsWaitBitsClear(q, kRegEngineStatus, 0x10200u, "ring mode change");
}

// Reloads the registers from the copies in the queue's write-back block, which must exist because
// it is read without a test.
void RqmQsRestoreScratch(RqmQueue* q) {
    QueueWrite(q, kRegScratchPairB + 4, q->writeBack->pairB[1]);
    QueueWrite(q, kRegScratchPairB, q->writeBack->pairB[0]);
    QueueWrite(q, kRegScratchPairA + 4, q->writeBack->pairA[1]);
    QueueWrite(q, kRegScratchPairA, q->writeBack->pairA[0]);
}

// Leaves the registers alone when the client has no primary block or the block is lost. Key 2
// selects the second controller's registers, any other key the first's.
void RqmQsSetSurfaceDefaults(RqmAdapter* adapter, RqmQueue* q, RqmMemClient* client) {
    const RqmMemBlock* b = client ? client->primaryBlock : nullptr;
    if (!b || (b->flags & kBlockLost)) return;
    uint32_t word = RqmPitchOffsetWord(b->pitch, b->accessMode, b->gpu);
    bool second = client->key == 2;
    QueueWrite(q, second ? kRegDefaultOffset2 : kRegDefaultOffset1, word);
    QueueWrite(q, second ? kRegDefaultScissor2 : kRegDefaultScissor1, kWholeScissor);
    RqmDevice* d = Device(adapter);
    if (d && !SecondGroup(d->chipFamily)) QueueWrite(q, 0x218, b->height << 16);
}

// A null client counts as the first controller, so the other key is then 2. If no active client
// has that key, the null result is passed on and nothing is written.
void RqmQsSetOtherControllerDefaults(RqmAdapter* adapter, RqmQueue* q, RqmMemClient* client) {
    RqmMemState* state = MemState(adapter);
    if (!state || state->primaryCount < 2) return;
    uint32_t other = client && client->key == 2 ? 1 : 2;
    RqmQsSetSurfaceDefaults(adapter, q, RqmFindActiveClient(adapter, other));
}

// Leaves the queue idle and not running, so it has to be started again before it is used. A null
// or unknown client is accepted; its own surface defaults are then skipped.
void RqmQsResetQueueState(RqmAdapter* adapter, void* client, RqmQueue* q) {
    RqmDevice* d = Device(adapter);
    RqmQsFlush(client, q);
    HANDLE device = DeviceHandle(adapter);
    RqmPowerUpChip(&device);
    q->flags = (q->flags & ~kQueueRunning) | kQueueIdle;
    // Equal indices mean an empty ring, so commands still lying between them are not fetched after
    // a restart.
    QueueWrite(q, kRegWriteIndex, QueueRead(q, kRegReadIndex));
    QueueWrite(q, 0x15D0, 0);
    QueueWrite(q, 0x15D4, 0);
    QueueWrite(q, 0x1590, 0);
    // Keeps the bits in 0xAC00, sets the rest of the upper byte and clears everything else.
    if (SecondGroup(d->chipFamily)) QueueWrite(q, 0x1608, (QueueRead(q, 0x1608) & 0xAC00) | 0x5300);
    RqmMemClient* c = RqmFindClient(adapter, client);
    RqmQsSetSurfaceDefaults(adapter, q, c);
    RqmQsSetOtherControllerDefaults(adapter, q, c);
    QueueWrite(q, 0x1724, 3);
    if (!SecondGroup(d->chipFamily)) {
        QueueWrite(q, 0x2084, 0x180);
        QueueWrite(q, 0x3268, QueueRead(q, 0x3268) | 0x10);
    }
}

// Does nothing until the device is set up. Stopping needs a client that is on the adapter's list,
// but starting does not. The order is fixed: sync, reset, stop, start.
void RqmQsResetEngine(RqmAdapter* adapter, void* client, uint32_t flags) {
    RqmDevice* d = adapter ? Device(adapter) : nullptr;
    if (!d || !d->setUp) return;
    if (flags & kResetSyncIdle) RqmQsSyncIdle(d);
    bool reset = false;
    bool isClient = client && RqmFindClient(adapter, client);
    // Resets each queue that has a ring, at most once per call. With stop and start both requested
    // (0xC) by a known client, the reset runs before the stop and is not repeated before the
    // start.
    auto resetAll = [&] {
        if (reset) return;
        for (RqmQueue* q : d->queues)
            if (q && q->ringBase) RqmQsResetQueueState(adapter, client, q);
        reset = true;
    };
    if (isClient && (flags & (kResetQueueState | kResetStopQueues))) resetAll();
    if (isClient && (flags & kResetStopQueues)) RqmStartQueues(adapter, client, 0);
    if (flags & kResetStartQueues) {
        resetAll();
        RqmStartQueues(adapter, client, 1);
    }
}

}  // namespace rqm
