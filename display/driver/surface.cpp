// The primary surface: enabled after the PDEV (queues started, memory sizes
// known, the engine's device surface over the screen) and removed in reverse.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "display/driver/driver.h"
#include "display/driver/hal_image.h"
#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/pointer.h"
#include "display/driver/rotation.h"
#include "display/driver/surface_modules.h"
#include "display/driver/tiling.h"
#include "display/rqm/block.h"
#include "display/rqm/client_api.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/start.h"
#include "display/rqm/window_tracking.h"

namespace hlxq {

namespace {

constexpr uint32_t kRestoreRotation = 255;
constexpr uint32_t kCaps2NoSecondQueue = 0x20000;
constexpr uint32_t kSurfaceTag = 0x46525553;
constexpr uint32_t kDibTag = 0x42494444;
constexpr uint32_t kNoFormat = 0xFFFFFFFF;
// The display driver's own area at the bottom of local memory.
constexpr uint32_t kPrimaryAreaBytes = 0x20000;
constexpr uint32_t kScratchBytes = 0x40000;
// The start's area description: entries of seven words {bus low, bus high,
// CPU, size, region GPU, offset, kind}.
constexpr uint32_t kAreaWords = 7, kAreaCpu = 2, kAreaSize = 3, kAreaGpu = 4, kAreaOffset = 5;
// After the six entries: the word whose value 2 gives up the second queue.
constexpr uint32_t kStartQueue1Word = 46;
// Values no access can take for real bits and a real stride.
constexpr uint32_t kPuntBits = 0x0BADF00D;
constexpr uint32_t kPuntStride = 0xDEADBEEF;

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

}  // namespace

void vQueryStartValues(PDEV* pdev, rqm::RqmSurfaceRecord* s) {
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
    // Without either pool named the start may use both, and nothing else of
    // the miniport's word: its other bits would ask for placements (queue
    // buffers outside local memory, the AGP fallback) the bus never offered.
    constexpr uint32_t kBothPools = rqm::kAvailAgp | rqm::kAvailPciGart;
    s->availability = (busFlags & kBothPools) ? busFlags : kBothPools;
    // The first reserved area is the host-transfer scratch buffer.
    s->areas[0] = {kScratchBytes, 0x40000, 0x400, dualView};
    s->areas[1] = {0x1000, 0x1000, 0x400, dualView};
    s->areas[3] = {avSize, avSize, 0x1000, 2};
}

void vFillPlacementWords(const PDEV* pdev, rqm::RqmSurfaceRecord* s) {
    s->placementBits[0] = (pdev->flStatus & kStatus3dAssist) ? 1 : 0;
    s->placementBits[1] = (pdev->ulAdapterFlags & kAdapterFeatureSetA) ? 1 : 0;
    s->placementBits[2] = (pdev->flCaps2 & 0x2) ? 1 : 0;
    s->bitmapFormat = pdev->iBitmapFormat;
}

namespace {

// Starts the command queues and the memory manager on this surface: the
// RQM start (memory state, queue placement, the reserved areas described in
// `areas`), then the engine reset that starts the queues and a flush of
// queue 0. Without an RQM adapter the surface runs unaccelerated.
bool bStartQueues(PDEV* pdev, uint32_t areas[52]) {
    if (!pdev->adapter) return true;
    rqm::RqmSurfaceRecord s{};
    s.size = sizeof(s);
    s.devices[0] = pdev->hDriver;
    s.hdev = pdev->hdev;
    s.display = headNumber(pdev);
    pdev->headNumber = s.display;
    s.chipFamily = pdev->ulFamily;
    s.engineVersion = Globals().driverLevel;
    s.primaryBytes = kPrimaryAreaBytes;
    s.creatorWord = PtrToUlong32(&pdev->ownerWord);
    s.pdev = PtrToUlong32(pdev);
    vFillPlacementWords(pdev, &s);
    vQueryStartValues(pdev, &s);

    areas[0] = 52 * 4;
    void* client = nullptr;
    if (rqm::RqmInitSurface(pdev->adapter, &s, sizeof(s), areas, 52 * 4, &client) != 1) return false;
    pdev->rqmClient = client;
    rqm::RqmQsResetEngine(pdev->adapter, client, rqm::kResetQueueState | rqm::kResetStartQueues);
    if (pdev->rqmQueues[0]) rqm::RqmQsFlush(nullptr, pdev->rqmQueues[0]);
    return true;
}

// The first heap's size and base, each kept twice.
void vReadFirstHeap(PDEV* pdev) {
    if (!pdev->adapter) return;
    uint32_t heap[52] = {};
    heap[0] = sizeof(heap);
    if (rqm::RqmQueryHeaps(pdev->adapter, MemClient(pdev), heap, sizeof(heap)) != 0) return;
    std::memcpy(pdev->heapRecord, heap, sizeof(heap));
    pdev->firstHeap[0] = pdev->firstHeap[2] = heap[2];
    pdev->firstHeap[1] = pdev->firstHeap[3] = heap[4];
}

// The display driver's own area (entry 0) holds the eight cursor images;
// the pair's shared record names it for both instances.
void vSetCursorArea(PDEV* pdev, const uint32_t areas[52]) {
    kvl::SharedStateRecord* s = pdev->pShared;
    if (!s) return;
    const uint32_t* own = areas;
    const bool fits = own[kAreaCpu] && own[kAreaSize] >= kCursorSlotBytes * kvl::kCursorSlots;
    s->cursorAreaCpu = fits ? own[kAreaCpu] : 0;
    s->cursorAreaGpu = fits ? own[kAreaGpu] + own[kAreaOffset] : 0;
}

// The reserved areas the start placed: the scratch buffer of host transfers
// (area 1), the client word (area 2's first page) and the multimedia
// reservation (area 4) for the miniport. The IOCTLs failing does not stop
// the start.
void vSetupAvMemory(PDEV* pdev, const uint32_t areas[52]) {
    const uint32_t* scratch = areas + kAreaWords * 1;
    if (scratch[kAreaCpu]) {
        pdev->ulScratchSize = scratch[kAreaSize];
        pdev->pvScratch = Ulong32ToPtr<uint8_t>(scratch[kAreaCpu]);
        pdev->ulScratchGpu = scratch[kAreaGpu] + scratch[kAreaOffset];
        pdev->ulScratchOffset = scratch[kAreaOffset];
    } else {
        pdev->flCaps |= kCapsDisableDmaCopy;
    }
    vSetCursorArea(pdev, areas);
    uint32_t av[13] = {};
    const uint32_t* multimedia = areas + kAreaWords * 4;
    av[3] = multimedia[kAreaSize] ? multimedia[kAreaGpu] + multimedia[kAreaOffset] : 0;
    pdev->flStartFailures = 0;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, av, sizeof(av), nullptr, 0) != 0)
        pdev->flStartFailures |= kStartFailedAvMemory;
    uint32_t clientWord = areas[kAreaWords * 2 + kAreaCpu];
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_CLIENT_WORD, &clientWord, 4, nullptr, 0) != 0)
        pdev->flStartFailures |= kStartFailedClientWord;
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
    pdev->queueRecord[1].ringDwords = 0;
    pdev->queueRecord[1].registerBase = 0;
    pdev->pQueue[1] = nullptr;
}

// Releases this surface's memory client; the queues stay placed for the
// next enable.
void vStopQueues(PDEV* pdev) {
    if (pdev->adapter && pdev->rqmClient) rqm::RqmDestroyClient(pdev->adapter, pdev->rqmClient);
    pdev->rqmClient = nullptr;
}

DeviceSurface* pNewSurface(PDEV* pdev) {
    auto* ds = static_cast<DeviceSurface*>(
        rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, sizeof(DeviceSurface), kSurfaceTag));
    if (ds) std::memset(ds, 0, sizeof(*ds));
    return ds;
}

void vFreeSurface(PDEV* pdev, DeviceSurface* ds) {
    if (ds) rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, ds, kSurfaceTag);
}

// The memory manager's record of a block of the bitmap heap.
rqm::RqmMemBlock* managerBlock(PDEV* pdev, const OffscreenBlock* b) {
    rqm::RqmMemClient* client = MemClient(pdev);
    if (!client || !b) return nullptr;
    return rqm::RqmFindBlock(rqm::RqmLookupHeap(pdev->adapter, client, pdev->hBitmapHeap), b->handle);
}

void vRegisterPrimary(PDEV* pdev, const OffscreenBlock* b) {
    if (pdev->adapter && pdev->rqmClient)
        rqm::RqmSetPrimaryBlock(pdev->adapter, pdev->rqmClient, b ? managerBlock(pdev, b) : nullptr,
                                b ? pdev->primary : nullptr);
}

// The primary's block: a new one, or its former place again after a mode
// switch released the memory.
bool bAllocPrimaryBlock(PDEV* pdev) {
    DeviceSurface* ds = pdev->primary;
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    if (b && b->state == kObValid && !b->handle) {
        rqm::RqmBlockDescription first;
        std::memcpy(&first, pdev->primaryReply, sizeof(first));
        rqm::RqmAllocRequest r{};
        r.size = sizeof(r);
        r.flags = 0x20000501;
        r.heap = pdev->hBitmapHeap;
        r.type = (b->flags & kObMicroTiled) ? 3 : (b->flags & kObMacroTiled) ? 2 : 1;
        r.bpp = first.bpp;
        r.width = first.width;
        r.height = first.height;
        r.pitchAlignment = first.pitch;
        r.heightAlignment = first.alignedHeight;
        r.baseAlignment = first.gpu;
        rqm::RqmBlockDescription reply{};
        if (rqm::RqmAllocBlock(pdev->adapter, MemClient(pdev), &r, sizeof(r), &reply, sizeof(reply)) != 0) {
            b->state = 0;
            rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, b, kOffscreenTag);
            b = nullptr;
        } else {
            b->handle = reply.handle;
            vRegisterPrimary(pdev, b);
        }
    }
    if (!b || b->state != kObValid) {
        const uint32_t bpp = pdev->cBytesPerPixel;
        b = pAllocSurfaceBlock(pdev, pdev->cxScreen * bpp, pdev->cyScreen, bpp, kObFlagsPrimary);
        if (!b) {
            // Room for the primary first: the device bitmaps leave.
            bEvictDeviceBitmaps(pdev);
            b = pAllocSurfaceBlock(pdev, pdev->cxScreen * bpp, pdev->cyScreen, bpp, kObFlagsPrimary);
        }
        if (!b) return false;
    }
    b->width = pdev->cxScreen;
    b->height = pdev->cyScreen;
    b->bytesPerPixel = pdev->cBytesPerPixel;
    b->pitchPixels = b->pitch / b->bytesPerPixel;
    b->formatCode = static_cast<int32_t>(ulPrimaryFormatCode(pdev));
    b->formatField = ulDstFormatField(static_cast<uint32_t>(b->formatCode));
    b->owner = ds;
    b->pitchOffset = ulBlockPitchOffset(b);
    pdev->ulPrimaryPitchPixels = b->pitchPixels;
    ds->storage = b;
    return true;
}

bool bCreatePrimarySurface(PDEV* pdev) {
    DeviceSurface* ds = pdev->primary;
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    HSURF h = 0;
    if (pdev->flStatus & kStatus3dAssist) {
        h = EngCreateDeviceSurface(ds, ds->cx, ds->cy, pdev->iBitmapFormat);
        ds->flags |= kDsVideo;
    } else if (pdev->flCaps & kCapsNoRotation) {
        // Without the accelerated paths the engine draws straight into the
        // frame buffer, and no drawing of ours may reach a bitmap of ours.
        h = EngCreateBitmap(ds->cx, ds->cy, static_cast<int32_t>(b->pitchPixels * pdev->cBytesPerPixel),
                            pdev->iBitmapFormat, BMF_TOPDOWN | BMF_NOZEROINIT, b->cpu);
        pdev->flHooks = 0;
        ds->flags &= ~kDsVideo;
        pdev->flCaps |= kCapsNoDeviceBitmaps;
    }
    if (!h) return false;
    pdev->hsurfPrimary = h;
    if (!EngAssociateSurface(h, pdev->hdev, pdev->flHooks)) return false;
    SURFOBJ* so = EngLockSurface(h);
    if (!so) return false;
    vRegisterPrimary(pdev, b);
    EngUnlockSurface(so);
    return true;
}

// Two engine bitmaps of the primary's size and format that drawing falls
// back on; their bits and stride are set before each use, so they start
// with values no access can mistake for real ones.
bool bCreatePuntSurfaces(PDEV* pdev) {
    HSURF* handles[2] = {&pdev->hsurfPuntTrg, &pdev->hsurfPuntSrc};
    SURFOBJ** objects[2] = {&pdev->psoPuntTrg, &pdev->psoPuntSrc};
    for (int i = 0; i < 2; ++i) {
        HSURF h = EngCreateBitmap(static_cast<int32_t>(pdev->cxScreen), static_cast<int32_t>(pdev->cyScreen),
                                  static_cast<int32_t>(pdev->cxScreen * pdev->cBytesPerPixel), pdev->iBitmapFormat,
                                  BMF_TOPDOWN | BMF_NOZEROINIT, Ulong32ToPtr<void>(kPuntBits));
        if (!h) return false;
        *handles[i] = h;
        SURFOBJ* so = EngAssociateSurface(h, pdev->hdev, 0) ? EngLockSurface(h) : nullptr;
        if (!so) return false;
        so->pvScan0 = so->pvBits = Ulong32ToPtr<void>(kPuntBits);
        so->lDelta = static_cast<int32_t>(kPuntStride);
        *objects[i] = so;
    }
    return true;
}

void vDeletePuntSurfaces(PDEV* pdev) {
    HSURF* handles[2] = {&pdev->hsurfPuntTrg, &pdev->hsurfPuntSrc};
    SURFOBJ** objects[2] = {&pdev->psoPuntTrg, &pdev->psoPuntSrc};
    for (int i = 0; i < 2; ++i) {
        if (*objects[i]) EngUnlockSurface(*objects[i]);
        if (*handles[i]) EngDeleteSurface(*handles[i]);
        *objects[i] = nullptr;
        *handles[i] = 0;
    }
}

// Every client context must accept the new surface before it draws
// through its window again.
void vMarkWindowsChanged(PDEV* pdev) {
    if (pdev->adapter) rqm::RqmQsMarkWindowsChanged(pdev->adapter);
}

// The pointer's slots, then the cursor switched on afresh; without a
// cursor area the engine draws the pointer.
void vEnablePointer(PDEV* pdev) {
    if (bInitCursorSlots(pdev) && !(pdev->flCaps & kCapsDisableCursor)) vShowCursor(pdev, true, true);
}

// The rotation code the display-change state carries.
uint32_t rotationCode(const PDEV* pdev) { return static_cast<uint32_t>(pdev->RotationTable[0]); }

// The desktop is drawn turned: a rotation code, and rotation support on.
// Without a code nothing is turned and no rotation buffers are made.
bool bTurnedDesktop(const PDEV* pdev) { return rotationCode(pdev) != 0 && !(pdev->flCaps & kCapsNoRotation); }

bool bEnableSurfaceSteps(PDEV* pdev) {
    uint32_t areas[52] = {};
    if (!bStartQueues(pdev, areas) || !vQueryMemorySizes(pdev)) return false;
    vReadFirstHeap(pdev);
    if (pdev->adapter) vSetupAvMemory(pdev, areas);
    vReadHeapCaps(pdev, areas);
    if (pdev->adapter && !bCreateBitmapHeap(pdev)) return false;
    if (!bEnablePrimary(pdev) || !bSetBltControl(pdev)) return false;
    const bool tellOther = bCheckSavedDisplayState(pdev);
    bool changed = false;
    if (!bSetDisplayMode(pdev, true, &changed, rqm::kResetQueueState | rqm::kResetStartQueues)) return false;
    vEnablePointer(pdev);
    if (!bSetDefaultPalette(pdev) || !bEnableSurfaceModules(pdev) || !bCreatePuntSurfaces(pdev)) return false;
    vReleaseSecondQueue(pdev);
    pdev->flStatus |= kStatusSurfaceEnabled;
    // The primary was made and cleared linear; it is shown macro-tiled where
    // the chip, the depth and the displays allow it.
    bEnableTiling(pdev, false);
    vNotifySurfaceEnabled(pdev, changed, tellOther);
    uint32_t rotation = rotationCode(pdev);
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_DISPLAY_CHANGE_STATE, &rotation, 4, nullptr, 0) != 0) return false;
    vMarkWindowsChanged(pdev);
    return true;
}

}  // namespace

void vCopyRingWords(PDEV* pdev) {
    for (int i = 0; i < 2; ++i) {
        const rqm::RqmQueue* q = pdev->rqmQueues[i];
        if (!q) continue;
        pdev->queueRecord[i].ringAddress = PtrToUlong32(q->ringBase);
        pdev->queueRecord[i].ringDwords = q->ringBase ? q->ringDwords : 0;
        // An eighth of the ring keeps a reservation clear of the wrap
        // padding and of the writes still in flight.
        pdev->queueRecord[i].reserveLimit = pdev->queueRecord[i].ringDwords / 8;
    }
    // The miniport's crash record reads the ring through the shared record;
    // the ring exists only once the start placed it, and it moves with the
    // bus mode.
    if (pdev->pShared && pdev->rqmQueues[0]) {
        pdev->pShared->ringBase = pdev->queueRecord[0].ringAddress;
        pdev->pShared->ringLength = pdev->queueRecord[0].ringDwords;
    }
}

void vReadHeapCaps(PDEV* pdev, const uint32_t areas[52]) {
    uint32_t heap[52] = {};
    if (pdev->adapter && rqm::RqmQueryHeaps(pdev->adapter, MemClient(pdev), heap, sizeof(heap)) == 0 && heap[6] == 0)
        pdev->flCaps |= kCapsDisableAgpDfb | kCapsDisableAgpTexture;
    vCopyRingWords(pdev);
    // The second drawing queue counts only when it got a ring and the start
    // did not give it up (2 in the reply's word 46).
    if (areas[kStartQueue1Word] == 2 || !pdev->rqmQueues[1] || !pdev->rqmQueues[1]->ringBase)
        pdev->flCaps2 |= kCaps2NoSecondQueue;
}

namespace {

constexpr uint32_t kRotScratchBytes = 0x4400;
constexpr uint32_t kRotBufferTag = 0x42544F52;
constexpr uint32_t kObFlagsRotShadow = 0x100C000;
constexpr uint32_t kObFlagsRotShadowShared = 0x1008000;  // under the instance condition
static_assert(sizeof(OffscreenBlock) <= sizeof(PDEV::rotShadowPseudo));

void vFreeRotationBuffers(PDEV* pdev) {
    if (pdev->pRotShadow && !pdev->pvRotShadowSystem) vFreeBlock(pdev, pdev->pRotShadow);
    for (uint8_t** p : {&pdev->pvRotShadowSystem, &pdev->pvRotSource, &pdev->pvRotScratch, &pdev->pvPointerAnd,
                        &pdev->pvPointerXor, &pdev->pvPointerColour})
        if (*p) EngFreeMem(*p);
    pdev->pRotShadow = nullptr;
    pdev->pvRotShadowSystem = pdev->pvRotSource = pdev->pvRotScratch = nullptr;
    pdev->pvPointerAnd = pdev->pvPointerXor = pdev->pvPointerColour = nullptr;
    pdev->ulRotPitch = pdev->ulRotHeight = 0;
}

// The engine's memory: the buffers are as large as the screen, beyond what
// the miniport's pool is meant for.
// A 64 x 64 pointer: one bit a pixel per plane, four bytes a colour pixel.
constexpr uint32_t kPointerPlaneBytes = 64 * 64 / 8;
constexpr uint32_t kPointerColourBytes = 64 * 64 * 4;

uint8_t* pAllocRotBuffer(uint32_t bytes) { return static_cast<uint8_t*>(EngAllocMem(0, bytes, kRotBufferTag)); }

// The buffers a rotated primary's drawing turns pixels in, all of the
// logical size: the shadow in video memory when the board may draw into it,
// else in system memory; any failure leaves none of them.
bool bAllocRotationBuffers(PDEV* pdev, const DeviceSurface* ds) {
    const uint32_t bpp = pdev->cBytesPerPixel;
    const uint32_t pitch = (static_cast<uint32_t>(ds->cx) * bpp + 255) & 0xFFFF00;
    const uint32_t height = static_cast<uint32_t>(ds->cy);
    const uint64_t bytes = uint64_t(pitch) * height;
    if (bytes > 0xFFFFFFFFu) return false;
    pdev->ulRotPitch = pitch;
    pdev->ulRotHeight = height;
    pdev->pvRotScratch = pAllocRotBuffer(kRotScratchBytes);
    bool ok = pdev->pvRotScratch != nullptr;
    if (ok && !(pdev->flCaps4 & kCaps4DisableHwRotation)) {
        const bool shared = InstanceFlag(pdev) != 0;
        pdev->pRotShadow = pAllocSurfaceBlock(pdev, pitch, height, bpp, shared ? kObFlagsRotShadowShared : kObFlagsRotShadow);
        if (pdev->pRotShadow && pdev->pRotShadow->state != kObValid) {
            vFreeBlock(pdev, pdev->pRotShadow);
            pdev->pRotShadow = nullptr;
        }
    }
    if (ok && !pdev->pRotShadow) {
        pdev->pvRotShadowSystem = pAllocRotBuffer(uint32_t(bytes));
        ok = pdev->pvRotShadowSystem != nullptr;
        if (ok) {
            auto* pseudo = new (pdev->rotShadowPseudo) OffscreenBlock{};
            pseudo->cpu = pdev->pvRotShadowSystem;
            pseudo->pitch = pitch;
            pseudo->bytesPerPixel = bpp;
            pseudo->pitchPixels = pitch / bpp;
            pseudo->width = static_cast<uint32_t>(ds->cx);
            pseudo->height = height;
            pseudo->size = uint32_t(bytes);
            pseudo->state = kObValid;
            pdev->pRotShadow = pseudo;
        }
    }
    if (ok) ok = (pdev->pvRotSource = pAllocRotBuffer(uint32_t(bytes))) != nullptr;
    if (ok) ok = (pdev->pvPointerAnd = pAllocRotBuffer(kPointerPlaneBytes)) != nullptr;
    if (ok) ok = (pdev->pvPointerXor = pAllocRotBuffer(kPointerPlaneBytes)) != nullptr;
    if (ok) ok = (pdev->pvPointerColour = pAllocRotBuffer(kPointerColourBytes)) != nullptr;
    if (!ok) vFreeRotationBuffers(pdev);
    return ok;
}

}  // namespace

bool bEnablePrimary(PDEV* pdev) {
    if (pdev->primary) return bAllocPrimaryBlock(pdev);
    DeviceSurface* ds = pNewSurface(pdev);
    if (!ds) return false;
    // A rotated desktop: the engine draws in the logical size, a quarter
    // turn of the mode's, while the block keeps the layout the display
    // scans out.
    const bool turned = bTurnedDesktop(pdev);
    const bool exchange = turned && rotationCode(pdev) != 2;
    ds->flags = kDsPrimary | (turned ? kDsRotated : 0);
    ds->cx = static_cast<int32_t>(exchange ? pdev->cyScreen : pdev->cxScreen);
    ds->cy = static_cast<int32_t>(exchange ? pdev->cxScreen : pdev->cyScreen);
    ds->pdev = pdev;
    pdev->primary = ds;
    pdev->pRotShadow = nullptr;
    pdev->pvRotShadowSystem = pdev->pvRotSource = pdev->pvRotScratch = nullptr;
    pdev->pvPointerAnd = pdev->pvPointerXor = pdev->pvPointerColour = nullptr;
    if (!bAllocPrimaryBlock(pdev)) return false;
    if (turned) {
        static_cast<OffscreenBlock*>(ds->storage)->flags |= kObRotated;
        if (!bAllocRotationBuffers(pdev, ds)) return false;
    }
    return bCreatePrimarySurface(pdev);
}

void vDisablePrimary(PDEV* pdev, bool full) {
    DeviceSurface* ds = pdev->primary;
    auto* b = ds ? static_cast<OffscreenBlock*>(ds->storage) : nullptr;
    bool deleted = full && (!pdev->hsurfPrimary || EngDeleteSurface(pdev->hsurfPrimary));
    if (!deleted) {
        // A mode switch: the memory goes, the records stay for the way back.
        if (b && b->handle) {
            vRegisterPrimary(pdev, nullptr);
            rqm::RqmBlockOp op{};
            op.size = sizeof(op);
            op.flags = 4;
            op.heap = pdev->hBitmapHeap;
            op.block = b->handle;
            rqm::RqmFreeBlock(pdev->adapter, MemClient(pdev), &op, sizeof(op));
            b->handle = 0;
        }
        return;
    }
    pdev->hsurfPrimary = 0;
    vFreeRotationBuffers(pdev);
    vRegisterPrimary(pdev, nullptr);
    if (b) vFreeBlock(pdev, b);
    vFreeSurface(pdev, ds);
    pdev->primary = nullptr;
}

bool bNoInit(PDEV*) { return true; }

namespace {

bool bAllocDeviceBitmapBlock(PDEV* pdev, DeviceSurface* ds, uint32_t width, uint32_t height) {
    const uint32_t bpp = pdev->cBytesPerPixel;
    uint32_t flags = (pdev->flCaps & kCapsDisableAgpDfb) ? kObFlagsDeviceBitmapAlt : kObFlagsDeviceBitmap;
    OffscreenBlock* b = pAllocSurfaceBlock(pdev, width * bpp, height, bpp, flags);
    if (!b || b->state != kObValid) return false;
    ds->flags = (ds->flags & ~kDsSystem) | kDsVideo;
    ds->storage = b;
    b->owner = ds;
    b->formatCode = static_cast<int32_t>(ulPrimaryFormatCode(pdev));
    b->bytesPerPixel = bpp;
    b->formatField = ulDstFormatField(static_cast<uint32_t>(b->formatCode));
    b->width = width;
    b->height = height;
    b->pitchPixels = b->pitch / bpp;
    return true;
}

// A system-memory DIB the bitmap's pixels can live in, locked.
SURFOBJ* pAllocDeviceBitmapDib(PDEV* pdev, const DeviceSurface* ds) {
    const uint32_t stride = (pdev->cBytesPerPixel * static_cast<uint32_t>(ds->cx) + 3) & ~3u;
    const uint32_t bytes = stride * static_cast<uint32_t>(ds->cy);
    void* bits = rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, bytes, kDibTag);
    if (!bits) return nullptr;
    HSURF h = EngCreateBitmap(ds->cx, ds->cy, static_cast<int32_t>(stride), pdev->iBitmapFormat,
                              BMF_TOPDOWN | BMF_NOZEROINIT, bits);
    SURFOBJ* so = h && EngAssociateSurface(h, pdev->hdev, 0) ? EngLockSurface(h) : nullptr;
    if (!so) {
        if (h) EngDeleteSurface(h);
        rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, bits, kDibTag);
    }
    return so;
}

void vFreeDeviceBitmapDib(PDEV* pdev, SURFOBJ* so, bool ownsBits) {
    void* bits = so->pvBits;
    HSURF h = so->hsurf;
    EngUnlockSurface(so);
    EngDeleteSurface(h);
    if (ownsBits) rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, bits, kDibTag);
}

}  // namespace

bool bMoveToSystemMemory(PDEV* pdev, DeviceSurface* ds) {
    if (!(ds->flags & kDsVideo)) return true;
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    SURFOBJ* dib = pAllocDeviceBitmapDib(pdev, ds);
    if (!dib) return false;
    if (b && (b->flags & kObRotated)) {
        // The DIB is the engine's, in the logical layout: the block is
        // turned back into it (after a drain).
        vRotCopyFromSurface(pdev, {0, 0}, {0, 0, ds->cx, ds->cy}, ds, dib->lDelta,
                            static_cast<uint8_t*>(dib->pvScan0), 0, false);
        ds->flags = (ds->flags & ~kDsVideo) | kDsSystem | kDsOwnsBits;
        ds->storage = dib;
        vFreeBlock(pdev, b);
        return true;
    }
    ds->flags = (ds->flags & ~kDsVideo) | kDsSystem | kDsOwnsBits;
    ds->storage = dib;
    if (!b) {
        // The block was lost: nothing to copy, and the DIB starts clean.
        std::memset(dib->pvScan0, 0, static_cast<size_t>(dib->lDelta) * static_cast<size_t>(ds->cy));
        return true;
    }
    const uint8_t* source = b->cpu;
    const uint32_t bytes = b->height * b->pitch;
    // A switch away from the mode evicts after it stopped the queues: the
    // engine copies nothing then, and the CPU reads the block itself.
    const rqm::RqmQueue* q0 = pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr;
    const bool engineRuns = q0 && (q0->flags & rqm::kQueueRunning);
    if (QueueRegisters(pdev, 0) && engineRuns && !(pdev->flCaps & kCapsDisableDmaCopy) && bytes >= 256 &&
        bytes < pdev->ulScratchSize) {
        // The engine copies the block next to the CPU, which then reads it
        // without draining the whole queue.
        vCopyToScratchSync(pdev, b->pitchOffset, {0, 0},
                           {0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)}, b->pitch,
                           pdev->ulBltControl | 0xCC0003);
        source = pdev->pvScratch;
    }
    if (rqm::RqmQueue* q = pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr) rqm::RqmQsFlush(nullptr, q);
    vCopyNativePlain(pdev, static_cast<uint8_t*>(dib->pvScan0), dib->lDelta, source,
                     static_cast<int32_t>(b->pitch), static_cast<uint32_t>(ds->cx), static_cast<uint32_t>(ds->cy));
    vFreeBlock(pdev, b);
    return true;
}

bool bMoveToVideoMemory(PDEV* pdev, DeviceSurface* ds) {
    if (!(ds->flags & kDsSystem)) return true;
    auto* dib = static_cast<SURFOBJ*>(ds->storage);
    const bool owns = ds->flags & kDsOwnsBits;
    if (!bAllocDeviceBitmapBlock(pdev, ds, static_cast<uint32_t>(ds->cx), static_cast<uint32_t>(ds->cy))) {
        ds->flags = (ds->flags & ~kDsVideo) | kDsSystem;
        ds->storage = dib;
        return false;
    }
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    if (rqm::RqmQueue* q = pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr) rqm::RqmQsFlush(nullptr, q);
    vCopyNativePlain(pdev, b->cpu, static_cast<int32_t>(b->pitch),
                     static_cast<const uint8_t*>(dib->pvScan0), dib->lDelta, static_cast<uint32_t>(ds->cx),
                     static_cast<uint32_t>(ds->cy));
    vFreeDeviceBitmapDib(pdev, dib, owns);
    ds->flags &= ~(kDsSystem | kDsOwnsBits);
    return true;
}

namespace {

struct FourCcRow {
    char code[5];
    uint32_t format;
};
constexpr FourCcRow kFourCcs[] = {
    {"VBID", 7},  {"YUY2", 11}, {"UYVY", 12}, {"YVU9", 16}, {"IF09", 16}, {"YV12", 17}, {"IMC4", 17},
    {"M2R4", 17}, {"M2IA", 17}, {"M2AM", 17}, {"DXT1", 36}, {"DXT2", 37}, {"DXT3", 38}, {"DXT4", 39},
    {"DXT5", 40},
};

constexpr uint32_t FourCc(const char* c) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

struct CodeRow {
    uint32_t code;
    uint32_t value;
};
constexpr CodeRow kDstFormatFields[] = {
    {3, 0xC00},   {41, 0xC00},  {49, 0xC00},  {50, 0xC00},  {4, 0x1000},  {6, 0x1800},  {48, 0x1800},
    {51, 0x1800}, {7, 0x1C00},  {36, 0x1C00}, {37, 0x1C00}, {38, 0x1C00}, {39, 0x1C00}, {40, 0x1C00},
    {8, 0x2000},  {9, 0x2400},  {11, 0x2C00}, {12, 0x3000}, {14, 0x3800}, {15, 0x3C00},
};
constexpr CodeRow kTexFormatCodes[] = {
    {3, 3},   {4, 4},   {6, 6},   {7, 2},   {8, 8},   {9, 0},   {11, 10}, {12, 11}, {14, 9},  {15, 5},
    {34, 1},  {35, 7},  {36, 12}, {37, 14}, {38, 14}, {39, 15}, {40, 15}, {41, 16}, {48, 17}, {49, 20},
    {50, 21}, {51, 22},
};

uint32_t lookup(const CodeRow* rows, size_t n, uint32_t code) {
    for (size_t i = 0; i < n; ++i)
        if (rows[i].code == code) return rows[i].value;
    return kNoFormat;
}

}  // namespace

uint32_t ulDstFormatField(uint32_t code) { return lookup(kDstFormatFields, std::size(kDstFormatFields), code); }
uint32_t ulTexFormatCode(uint32_t code) { return lookup(kTexFormatCodes, std::size(kTexFormatCodes), code); }

uint32_t ulDDFormatCode(const DDPIXELFORMAT& f) {
    if (f.dwFlags & DDPF_RGB) {
        switch (f.dwRGBBitCount) {
            case 8: return (f.dwFlags & DDPF_PALETTEINDEXED8) ? 2 : 7;
            case 15: case 16: return f.dwRBitMask == 0x7C00 ? 3 : 4;
            case 24: return 5;
            case 32: return 6;
            default: return kNoFormat;
        }
    }
    if (f.dwFlags & DDPF_FOURCC) {
        for (const FourCcRow& r : kFourCcs)
            if (FourCc(r.code) == f.dwFourCC) return r.format;
        return kNoFormat;
    }
    if (f.dwFlags & DDPF_BUMPDUDV) {
        if (!(f.dwFlags & DDPF_BUMPLUMINANCE))
            return f.dwRBitMask == 0xFF && f.dwGBitMask == 0xFF00 ? 49 : kNoFormat;
        if (f.dwRBitMask == 0x1F && f.dwGBitMask == 0x3E0 && f.dwBBitMask == 0xFC) return 50;
        if (f.dwRBitMask == 0xFF && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF0000) return 51;
        return kNoFormat;
    }
    if (f.dwFlags & DDPF_ZBUFFER) {
        switch (f.dwRGBBitCount) {
            case 16: return 18;
            case 24: return 20;
            case 32: return 21;
            default: return kNoFormat;
        }
    }
    return kNoFormat;
}

}  // namespace hlxq

using namespace hlxq;

// Starts the queues and creates the primary surface; 0 on failure.
extern "C" uint32_t DrvEnableSurface(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return 0;
    Globals().surfaceCount++;
    adjustHeadFlags(pdev);
    pdev->cxSurface = pdev->cxScreen;
    pdev->cySurface = pdev->cyScreen;
    if (bEnableSurfaceSteps(pdev)) return pdev->hsurfPrimary;
    uint32_t restore = kRestoreRotation;
    Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_ROTATION, &restore, 4, nullptr, 0);
    DrvDisableSurface(pdev);
    return 0;
}

// Removes the primary surface, the bitmap heap and the memory client.
extern "C" void DrvDisableSurface(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return;
    adjustHeadFlags(pdev);
    if ((pdev->flStatus & kStatusSurfaceEnabled) && !(pdev->flCaps & kCapsDisableCursor))
        vShowCursor(pdev, false, true);
    vClearCursorSlots(pdev);
    vMarkWindowsChanged(pdev);
    vDeletePuntSurfaces(pdev);
    vDisableSurfaceModules(pdev);
    vDisableTiling(pdev, true);
    pdev->flStatus &= ~kStatusSurfaceEnabled;
    vDisablePrimary(pdev, true);
    bDestroyBitmapHeap(pdev);
    vStopQueues(pdev);
    if (Globals().surfaceCount) Globals().surfaceCount--;
}

// A bitmap the driver keeps in video memory; 0 lets the engine keep it.
extern "C" uint32_t DrvCreateDeviceBitmap(void* dhpdev, SIZEL size, uint32_t format) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return 0;
    const int32_t cx = size.cx, cy = size.cy;
    const uint32_t bpp = pdev->cBytesPerPixel;
    if (!(pdev->flStatus & kStatusSurfaceEnabled) || (pdev->flCaps & kCapsNoDeviceBitmaps)) return 0;
    if (cx <= 0 || cy <= 0) return 0;
    // The 2D engine's pitch field holds at most 16320 bytes.
    if (static_cast<uint64_t>(cx) * bpp > 16320) return 0;
    // Tiny bitmaps cost more to manage than they save.
    if (cx <= 8 && cy <= 8) return 0;
    const int32_t limit = bpp == 3 ? 2730 : 8191;
    if (cx >= limit || cy >= limit) return 0;
    const bool rotates = !(pdev->flCaps & kCapsNoRotation);
    if (rotates && static_cast<uint64_t>(cx) * cy > static_cast<uint64_t>(pdev->cxScreen) * pdev->cyScreen) return 0;
    if (format != pdev->iBitmapFormat || pdev->psoSwapShadow) return 0;

    DeviceSurface* ds = pNewSurface(pdev);
    if (!ds) return 0;
    ds->pdev = pdev;
    // On a turned desktop the block holds the bitmap turned as the screen
    // is: a quarter turn allocates it with width and height exchanged.
    const bool turned = bTurnedDesktop(pdev);
    const bool exchange = turned && rotationCode(pdev) != 2;
    ds->cx = exchange ? cy : cx;
    ds->cy = exchange ? cx : cy;
    if (!bAllocDeviceBitmapBlock(pdev, ds, static_cast<uint32_t>(ds->cx), static_cast<uint32_t>(ds->cy))) {
        vFreeSurface(pdev, ds);
        return 0;
    }
    HSURF h = EngCreateDeviceBitmap(ds, cx, cy, pdev->iBitmapFormat);
    if (!h || !EngAssociateSurface(h, pdev->hdev, pdev->flHooks)) {
        if (h) EngDeleteSurface(h);
        vFreeBlock(pdev, static_cast<OffscreenBlock*>(ds->storage));
        vFreeSurface(pdev, ds);
        return 0;
    }
    ds->cx = cx;
    ds->cy = cy;
    if (turned) static_cast<OffscreenBlock*>(ds->storage)->flags |= kObRotated;
    return h;
}

// Returns a device bitmap's storage.
extern "C" void DrvDeleteDeviceBitmap(void* dhsurf) {
    auto* ds = static_cast<DeviceSurface*>(dhsurf);
    if (!ds || !ds->pdev) return;
    auto* pdev = static_cast<PDEV*>(ds->pdev);
    if (ds->flags & kDsVideo) {
        auto* b = static_cast<OffscreenBlock*>(ds->storage);
        if ((ds->flags & kDsPrimary) || (b && (b->flags & kObPrimary))) {
            if (b) b->flags &= ~kObInUse;
        } else if (b && (b->flags & kObSecondHeap)) {
            vDropBlockRecord(pdev, b);
        } else {
            vFreeBlock(pdev, b);
        }
    } else if (ds->flags & kDsSystem) {
        vFreeDeviceBitmapDib(pdev, static_cast<SURFOBJ*>(ds->storage), ds->flags & kDsOwnsBits);
    }
    if (!(ds->flags & kDsPrimary)) vFreeSurface(pdev, ds);
}

// A GDI surface over a DirectDraw surface: the external image names the
// block behind it, which the memory manager describes; the driver draws on
// it as on a device bitmap. 0 lets the engine keep the bitmap.
extern "C" uint32_t DrvDeriveSurface(void* directDraw, void* surface) {
    auto* global = static_cast<DD_DIRECTDRAW_GLOBAL*>(directDraw);
    auto* local = static_cast<DD_SURFACE_LOCAL*>(surface);
    auto* pdev = global ? static_cast<PDEV*>(global->dhpdev) : nullptr;
    if (!pdev || !local || !local->lpGbl || !pdev->adapter) return 0;
    if (pdev->flCaps2 & kCaps2DisableDeriveSurface) return 0;
    const DD_SURFACE_GLOBAL& g = *local->lpGbl;
    if (g.ddpfSurface.dwRGBBitCount != pdev->cBytesPerPixel * 8) return 0;
    const void* query = pHalDeriveSurface(pdev, directDraw, surface);
    if (!query) return 0;
    rqm::RqmBlockOp op;
    std::memcpy(&op, query, sizeof(op));
    rqm::RqmBlockDescription reply{};
    reply.size = sizeof(reply);
    if (rqm::RqmQueryBlock(pdev->adapter, MemClient(pdev), &op, sizeof(op), &reply, sizeof(reply)) != 0) return 0;

    const uint32_t bpp = std::max<uint32_t>(g.ddpfSurface.dwRGBBitCount / 8, 1);
    auto* primaryBlock = pdev->primary && (pdev->primary->flags & kDsVideo)
                             ? static_cast<OffscreenBlock*>(pdev->primary->storage)
                             : nullptr;
    OffscreenBlock* b = primaryBlock && primaryBlock->gpu == reply.gpu ? primaryBlock : nullptr;
    const bool wrapped = !b;
    if (wrapped) {
        // The block is the image's: the record alone is the driver's.
        constexpr uint32_t kTilingOf[5] = {0, 0, kObMacroTiled, kObMicroTiled, kObMacroTiled | kObMicroTiled};
        const uint32_t tiling = reply.accessMode & 0xF;
        b = pAllocBlockRecord(pdev, 0, reply, reply.pitch, reply.height, bpp,
                              kObSecondHeap | (tiling < 5 ? kTilingOf[tiling] : 0));
        if (!b) return 0;
    }
    const bool primary = b == primaryBlock || (local->ddsCaps & DDSCAPS_PRIMARYSURFACE);
    DeviceSurface* ds = primary ? pdev->primary : pNewSurface(pdev);
    auto undo = [&] {
        if (!primary && ds) vFreeSurface(pdev, ds);
        if (wrapped) {
            b->state = 0;
            rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, b, kOffscreenTag);
        }
    };
    if (!ds) {
        undo();
        return 0;
    }
    if (!primary) {
        b->bytesPerPixel = bpp;
        b->width = g.wWidth;
        b->height = g.wHeight;
        b->pitchPixels = b->pitch / bpp;
        b->formatCode = static_cast<int32_t>(ulDDFormatCode(g.ddpfSurface));
    }
    HSURF h = EngCreateDeviceBitmap(ds, static_cast<int32_t>(g.wWidth), static_cast<int32_t>(g.wHeight),
                                    pdev->iBitmapFormat);
    if (!h || !EngAssociateSurface(h, pdev->hdev, pdev->flHooks)) {
        if (h) EngDeleteSurface(h);
        undo();
        return 0;
    }
    if (!primary) {
        ds->flags = kDsVideo | kDsDerived;
        ds->cx = static_cast<int32_t>(g.wWidth);
        ds->cy = static_cast<int32_t>(g.wHeight);
        ds->pdev = pdev;
        ds->storage = b;
    }
    b->owner = ds;
    b->flags |= kObInUse;
    if (wrapped) vLinkBlock(pdev, b);
    return h;
}
