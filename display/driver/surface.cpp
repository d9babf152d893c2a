// The primary surface: enabled after the PDEV (queues started, memory sizes
// known, the engine's device surface over the screen) and removed in reverse.
#include <cstring>

#include "display/driver/driver.h"
#include "display/rqm/client_api.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/queue.h"
#include "display/rqm/start.h"

namespace hlxq {

namespace {

constexpr uint32_t kRestoreRotation = 255;
constexpr uint32_t kSurfaceAccelerated = 0x1;
constexpr uint32_t kSurfacePrimary = 0x2;
constexpr uint32_t kCaps2NoSecondQueue = 0x20000;

// The pair's head flags: a set bit 2 clears bit 1 while this head runs
// without the shared-desktop capability.
void adjustHeadFlags(PDEV* pdev) {
    if (!pdev->pShared) return;
    if (bFakesDualViewNotify(pdev) && (pdev->pShared->state & 0x4))
        pdev->pShared->state &= ~0x2u;
}

// The head number: 1 for the first head enabled on the adapter, 2 for the
// other. The shared record remembers that a head was enabled (0x400) and
// whether that head was instance 1 (0x200).
uint32_t headNumber(PDEV* pdev) {
    if (!pdev->pShared) return 1;
    uint32_t& state = pdev->pShared->state;
    if (!(state & 0x400)) {
        state |= 0x400;
        if (pdev->iInstance == 1) state |= 0x200;
        return 1;
    }
    bool firstWasInstance1 = state & 0x200;
    return (pdev->iInstance == 1) == firstWasInstance1 ? 1 : 2;
}

// The miniport's answers the surface-enable record needs; each query that
// fails leaves its default.
void queryStartValues(PDEV* pdev, rqm::RqmSurfaceRecord* s) {
    uint32_t dualView = 3;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE, nullptr, 0, &dualView, 4) != 0) dualView = 3;
    uint32_t av[13] = {};
    uint32_t avSize = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_GET_AV_MEMORY_STATE, nullptr, 0, av, sizeof(av)) == 0
                          ? av[1] : 0;
    uint32_t pci[6] = {};
    uint32_t busFlags = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_PCI_IDS, nullptr, 0, pci, sizeof(pci)) == 0
                            ? pci[2] : 0;
    kvl::BusCaps bus{};
    bus.size = sizeof(bus);
    bus.flags = 3;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_BUS_CAPS, &bus, sizeof(bus), &bus, sizeof(bus)) == 0 &&
        bus.pending == 1) {
        if (bus.bits & 0x2) busFlags |= rqm::kAvailAgp;
        if (bus.bits & 0x1) busFlags |= rqm::kAvailPciGart;
    }
    pdev->ulBusFlags = busFlags;
    s->availability = busFlags & (rqm::kAvailAgp | rqm::kAvailPciGart) ? busFlags
                                                                      : busFlags | rqm::kAvailAgp | rqm::kAvailPciGart;
    // The first reserved area's size comes from device query fields not
    // read yet; until then it is empty and the memory manager skips it.
    s->areas[0] = {0, 0x40000, 0x400, dualView};
    s->areas[1] = {0x1000, 0x1000, 0x400, dualView};
    s->areas[3] = {avSize, avSize, 0x1000, 2};
}

// Starts the command queues and the memory manager on this surface: the
// RQM start (memory state, queue placement), then the engine reset that
// starts the queues and a flush of queue 0. Without an RQM adapter the
// surface runs unaccelerated.
bool bStartQueues(PDEV* pdev) {
    if (!pdev->adapter) return true;
    rqm::RqmSurfaceRecord s{};
    s.size = sizeof(s);
    s.devices[0] = pdev->hDriver;
    s.hdev = pdev->hdev;
    s.display = headNumber(pdev);
    pdev->headNumber = s.display;
    s.chipFamily = pdev->ulFamily;
    s.engineVersion = Globals().driverLevel;
    uint32_t pitch = (pdev->cxScreen * pdev->cBytesPerPixel + 255) & ~255u;
    s.primaryBytes = pitch * pdev->cyScreen;
    s.creatorWord = PtrToUlong32(&pdev->ownerWord);
    s.pdev = PtrToUlong32(pdev);
    queryStartValues(pdev, &s);

    pdev->heapRecord[0] = sizeof(pdev->heapRecord);
    void* client = nullptr;
    if (rqm::RqmInitSurface(pdev->adapter, &s, sizeof(s), pdev->heapRecord, sizeof(pdev->heapRecord), &client) != 1)
        return false;
    pdev->rqmClient = client;
    uint32_t heap[52] = {};
    heap[0] = sizeof(heap);
    if (rqm::RqmQueryHeaps(pdev->adapter, rqm::RqmQsClientOf(pdev->adapter, client), heap, sizeof(heap)) == 0) {
        std::memcpy(pdev->heapRecord, heap, sizeof(heap));
    }
    rqm::RqmQsResetEngine(pdev->adapter, client, rqm::kResetQueueState | rqm::kResetStartQueues);
    if (pdev->rqmQueues[0]) rqm::RqmQsFlush(nullptr, pdev->rqmQueues[0]);
    return true;
}

// The heap capabilities after the start: the second drawing queue counts
// only when it got a ring.
void vReadHeapCaps(PDEV* pdev) {
    for (int i = 0; i < 2; ++i)
        if (pdev->rqmQueues[i]) pdev->queueRecord[i].ringAddress = PtrToUlong32(pdev->rqmQueues[i]->ringBase);
    if (!pdev->rqmQueues[1] || !pdev->rqmQueues[1]->ringBase) pdev->flCaps2 |= kCaps2NoSecondQueue;
}

// The 2D engine's control word and colour mask by the primary's format;
// three bytes per pixel has no accelerated form.
bool bSetBltControl(PDEV* pdev) {
    uint32_t format = ulPrimaryFormatCode(pdev) & 0xF;
    switch (pdev->cBytesPerPixel) {
        case 1: pdev->ulColorMask = 0xFF; break;
        case 2: pdev->ulColorMask = pdev->flRed == 0x7C00 ? 0x7FFF : 0xFFFF; break;
        case 4: pdev->ulColorMask = 0xFFFFFF; break;
        default: return false;
    }
    pdev->ulBltControl = 0x520030F0 | (format << 8);
    return true;
}

// A device without a usable second queue gives it up.
void vReleaseSecondQueue(PDEV* pdev) {
    if (!(pdev->flCaps2 & kCaps2NoSecondQueue)) return;
    pdev->rqmQueues[1] = nullptr;
    pdev->queueRecord[1].queue = nullptr;
    pdev->queueRecord[1].ringAddress = 0;
    pdev->queueRecord[1].registerBase = 0;
    pdev->pQueue[1] = nullptr;
}

// Releases this surface's memory client; the queues stay placed for the
// next enable.
void vStopQueues(PDEV* pdev) {
    if (pdev->adapter && pdev->rqmClient) rqm::RqmDestroyClient(pdev->adapter, pdev->rqmClient);
    pdev->rqmClient = nullptr;
}

bool bCreatePrimarySurface(PDEV* pdev) {
    auto* ds = static_cast<DeviceSurface*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DeviceSurface), 0x100));
    if (!ds) return false;
    *ds = {kSurfacePrimary | kSurfaceAccelerated, static_cast<int32_t>(pdev->cxScreen),
           static_cast<int32_t>(pdev->cyScreen), pdev, pdev->cBytesPerPixel};
    HSURF h = EngCreateDeviceSurface(ds, ds->cx, ds->cy, pdev->iBitmapFormat);
    if (!h) {
        EngFreeMem(ds);
        return false;
    }
    pdev->primary = ds;
    pdev->hsurfPrimary = h;
    return EngAssociateSurface(h, pdev->hdev, pdev->flHooks) != FALSE;
}

void vDisablePrimary(PDEV* pdev) {
    if (pdev->hsurfPrimary) EngDeleteSurface(pdev->hsurfPrimary);
    if (pdev->primary) EngFreeMem(pdev->primary);
    pdev->hsurfPrimary = 0;
    pdev->primary = nullptr;
}

}  // namespace

}  // namespace hlxq

using namespace hlxq;

// Starts the queues and creates the primary surface; 0 on failure.
extern "C" uint32_t DrvEnableSurface(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return 0;
    Globals().surfaceCount++;
    adjustHeadFlags(pdev);
    if (bStartQueues(pdev) && vQueryMemorySizes(pdev) && (vReadHeapCaps(pdev), bSetBltControl(pdev)) &&
        bCreatePrimarySurface(pdev)) {
        vReleaseSecondQueue(pdev);
        pdev->flStatus |= kStatusSurfaceEnabled;
        return pdev->hsurfPrimary;
    }
    uint32_t restore = kRestoreRotation;
    Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_ROTATION, &restore, 4, nullptr, 0);
    DrvDisableSurface(pdev);
    return 0;
}

// Removes the primary surface.
extern "C" void DrvDisableSurface(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return;
    adjustHeadFlags(pdev);
    pdev->flStatus &= ~kStatusSurfaceEnabled;
    vDisablePrimary(pdev);
    vStopQueues(pdev);
    if (Globals().surfaceCount) Globals().surfaceCount--;
}
