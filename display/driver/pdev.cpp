// The PDEV's life: creation with the build handshake and the device queries,
// completion, transfer on a mode change, and release.
#include <cstring>

#include "display/driver/driver.h"
#include "display/driver/hal_image.h"
#include "display/driver/stroke.h"
#include "display/driver/display_settings.h"
#include "display/driver/notify.h"
#include "display/driver/shared_mutex.h"
#include "display/driver/swap_clients.h"
#include "display/rqm/adapter.h"
#include "display/rqm/device.h"
#include "display/rqm/heap.h"
#include "display/rqm/pool.h"

namespace hlxq {

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kRestoreRotation = 255;
constexpr uint32_t kSharedHeadEnabled = 0x400;
constexpr uint32_t kSharedFirstHeadInstance1 = 0x200;
constexpr uint32_t kCaps2NoSecondChip = 0x20000;

// Families with the two format-code procedures.
constexpr uint32_t kFormatFamilies[] = {5, 6, 7, 8, 22, 23, 42, 43, 44, 47, 48};

bool hasFormatTables(uint32_t family) {
    for (uint32_t f : kFormatFamilies)
        if (f == family) return true;
    return false;
}

// The shared record's slot of this PDEV: the second when the pair's state
// says this instance is the other head.
uint32_t sharedSlot(const PDEV* pdev) {
    uint32_t state = pdev->pShared->state;
    if (!(state & kSharedHeadEnabled)) return 0;
    bool firstWasInstance1 = state & kSharedFirstHeadInstance1;
    return (firstWasInstance1 && pdev->iInstance == 0) || (!firstWasInstance1 && pdev->iInstance != 0) ? 1 : 0;
}

void allocateFloatSave(HANDLE hDriver) {
    DriverGlobals& g = Globals();
    if (g.floatSaveBytes == 0) g.floatSaveBytes = EngSaveFloatingPointState(nullptr, 0);
    if (g.floatSave == nullptr && g.floatSaveBytes != 0) {
        uint32_t size = g.floatSaveBytes, address = 0;
        if (Ioctl(hDriver, kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, &address, 4) == 0 && address) {
            g.floatSave = Ulong32ToPtr<void>(address);
            std::memset(g.floatSave, 0, g.floatSaveBytes);
        }
        g.cpuFeatures = ulDetectCpu();
    }
}

// Creates the RQM adapter and device; a missing adapter is no failure.
bool setUpRqm(PDEV* pdev) {
    rqm::RqmAdapter* adapter = nullptr;
    if (!rqm::RqmCreateAdapter(&adapter, pdev->hDriver, kPageSize) || !adapter) return true;
    pdev->adapter = adapter;
    rqm::RqmQueue* queues[2] = {};
    // A second queue unless the second chip's use is switched off; the device
    // set-up drops it on a board that has no second command fetcher.
    bool secondQueue = !(pdev->flCaps2 & kCaps2NoSecondChip);
    if (!rqm::RqmInitDevice(adapter, pdev->hDriver, secondQueue, pdev->ulFamily, pdev->usDeviceId,
                            pdev->ulRevision, queues))
        return false;
    pdev->device = rqm::Device(adapter);
    for (int i = 0; i < 2; ++i) {
        pdev->rqmQueues[i] = queues[i];
        pdev->queueRecord[i].queue = queues[i];
        pdev->queueRecord[i].ringAddress = queues[i] ? PtrToUlong32(queues[i]->ringBase) : 0;
        pdev->queueRecord[i].registerBase = queues[i] ? PtrToUlong32(const_cast<uint32_t*>(queues[i]->registers)) : 0;
    }
    if (pdev->pShared && queues[0]) {
        pdev->pShared->ringBase = PtrToUlong32(queues[0]->ringBase);
        pdev->pShared->ringLength = queues[0]->ringDwords;
    }
    pdev->ulAdapterCaps = rqm::RqmQueryCaps(adapter);
    return true;
}

// The new PDEV's memory client takes the display over before the old one is
// released (the switch also tells the old client's queue contexts that their
// window changed); the device then drops the lock protocol again when its
// options switched a write-back off.
void handOverRqm(PDEV* from, PDEV* to) {
    rqm::RqmAdapter* adapter = to->adapter ? to->adapter : from->adapter;
    if (!adapter) return;
    rqm::RqmSwitchActiveClient(adapter, from->rqmClient, to->rqmClient);
    rqm::RqmResetDevice(adapter);
}

void* failPdev(PDEV* pdev) {
    uint32_t restore = kRestoreRotation;
    Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SET_ROTATION, &restore, 4, nullptr, 0);
    DrvDisablePDEV(pdev);
    return nullptr;
}

}  // namespace

uint32_t InstanceFlag(const PDEV* pdev) {
    return (pdev->ulAdapterFlags & kAdapterPaired) && !(pdev->ulDualView & 0x1) ? 1 : 0;
}

volatile uint32_t* QueueRegisters(const PDEV* pdev, int queue) {
    const rqm::RqmQueue* first = pdev->pQueue[0] ? pdev->pQueue[0]->queue : nullptr;
    if (!first || !(first->flags & rqm::kQueueRegistersMapped)) return nullptr;
    const rqm::RqmQueue* q = pdev->pQueue[queue] ? pdev->pQueue[queue]->queue : nullptr;
    return q ? q->registers : nullptr;
}

PDEV* PdevOf(SURFOBJ* so) {
    if (!so || !so->dhpdev) return nullptr;
    auto* pdev = static_cast<PDEV*>(so->dhpdev);
    return pdev->cjSize == kPdevSize ? pdev : nullptr;
}

}  // namespace hlxq

using namespace hlxq;

// Builds the PDEV of one display, or answers null.
extern "C" void* DrvEnablePDEV(DEVMODEW* pdm, char16_t*, uint32_t, uint32_t*, uint32_t cjCaps, GDIINFO* pdevcaps,
                               uint32_t cjDevInfo, DEVINFO* pdi, uint32_t hdev, char16_t*, uint32_t hDriver) {
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || !pdm || !pdevcaps || !pdi) return nullptr;
    if (!bHandshakeMiniport(hDriver, nullptr)) return nullptr;
    allocateFloatSave(hDriver);
    DriverGlobals& g = Globals();
    g.pdevCount++;

    HANDLE owner = hDriver;
    auto* pdev = static_cast<PDEV*>(rqm::RqmAllocMem(nullptr, nullptr, &owner, 1, kPdevSize, kPdevTag));
    if (!pdev) {
        g.pdevCount--;
        return nullptr;
    }
    std::memset(pdev, 0, kPdevSize);
    pdev->cjSize = kPdevSize;
    pdev->hDriver = hDriver;
    pdev->ownerWord = hDriver;
    pdev->hdev = hdev;

    if (!bQueryWmOptions(pdev) || !bHandshakeMiniport(hDriver, pdev) || !bInitDeviceCaps(pdev))
        return failPdev(pdev);
    for (int i = 0; i < 2; ++i) {
        pdev->pQueue[i] = &pdev->queueRecord[i];
        pdev->queueRecord[i].pdev = pdev;
    }
    if (!setUpRqm(pdev)) return failPdev(pdev);
    if (!bInitMemory(pdev, pdevcaps, pdi, pdm) ||
        !vInitRoutineTables(hDriver, pdev->RotationTable, pdev->cBytesPerPixel) || !bInitPalette(pdev, pdi))
        return failPdev(pdev);

    pdev->ulPitchMask = pdev->ulMemWidth == 128 ? 255 : 127;
    pdev->ulOffsetMask = 4095;
    pdev->ulQueueConstant = 500;

    if (!(pdev->flCaps & 0x40000)) pdev->flStatus |= kStatus3dAssist;
    if (pdev->cxScreen > 16383 || pdev->cyScreen > 16383) pdev->flStatus &= ~kStatus3dAssist;
    if (!(pdev->flStatus & kStatus3dAssist)) pdev->flCaps |= 0x2000A000;
    if (pdev->ulMemoryConfig & 0x10) pdev->flCaps |= kCapsDisableTiling;
    if (!(pdev->flCaps & kCapsDisableAgp)) pdev->flStatus |= kStatusAgp;
    if (!(pdev->flCaps4 & kCaps4DisableOpenGL)) pdev->flStatus |= kStatusOpenGL;
    if (pdev->flCaps & 0x40000) pdev->flCaps2 |= 0x1000;
    if (pdev->flCaps2 & 0x2000) pdev->flCaps |= 0x400000;

    vQueryCounterFrequency(pdev);
    pdev->formatTables = hasFormatTables(pdev->ulFamily) ? 1 : 0;
    pdev->ulCopyGuard = 0;
    if (pdev->pShared) {
        pdev->sharedSlot = sharedSlot(pdev);
        pdev->pShared->pdevSlots[pdev->sharedSlot] = PtrToUlong32(pdev);
    }
    pdi->flGraphicsCaps2 |= 0x100;
    return pdev;
}

// Stores the engine's device handle once the engine has accepted the PDEV.
extern "C" void DrvCompletePDEV(void* dhpdev, uint32_t hdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return;
    pdev->hdev = hdev;
    if (pdev->ClientState[0]) vNotifyClients(pdev, kNotifyClientEventState, pdev->flControllers);
    if (pdev->adapter && pdev->rqmClient) rqm::RqmSetClientDevice(pdev->adapter, pdev->rqmClient, hdev);
    if (bFakesDualViewNotify(pdev) && pdev->pShared && (pdev->pShared->state & 0x4))
        pdev->pShared->state ^= 0x2;
}

// Releases a PDEV, whether complete or half built.
extern "C" void DrvDisablePDEV(void* dhpdev) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return;
    if (pdev->flStatus & kStatusClientMode) vNotifyClients(pdev, kNotifyClientModeLeave, pdev->flControllers);
    DriverGlobals& g = Globals();
    if (g.pdevCount == 1 && g.floatSave) {
        uint32_t address = PtrToUlong32(g.floatSave);
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_FREE_POOL, &address, 4, nullptr, 0);
        g.floatSave = nullptr;
        g.floatSaveBytes = 0;
    }
    bool last = g.pdevCount == 1;
    if (g.pdevCount) g.pdevCount--;
    vDeletePalette(pdev);
    vHalDisablePdev(pdev);
    vDeleteSwapClients(pdev, pdev);
    vClearControllerFlag(pdev);
    if (last && pdev->adapter) rqm::RqmDestroyDevice(pdev->adapter);
    pdev->pQueue[0] = pdev->pQueue[1] = nullptr;
    if (pdev->pShared) pdev->pShared->activeDevice = 0;
    vFreeSharedMutexes(pdev);
    if (pdev->pShared && pdev->pShared->pdevSlots[pdev->sharedSlot] == PtrToUlong32(pdev))
        pdev->pShared->pdevSlots[pdev->sharedSlot] = 0;
    HANDLE owner = pdev->ownerWord;
    pdev->cjSize = 0;  // a stale pointer must not pass the escape's stamp check
    rqm::RqmFreeMem(nullptr, nullptr, &owner, pdev, kPdevTag);
}

// Carries the client state from the old PDEV to the new one on a mode change.
extern "C" int32_t DrvResetPDEV(void* oldPdev, void* newPdev) {
    auto* from = static_cast<PDEV*>(oldPdev);
    auto* to = static_cast<PDEV*>(newPdev);
    if (!from || !to) return FALSE;
    if ((from->flStatus & kStatusClientMode) && ((from->cClients2 && !(from->flCaps4 & 0x20000000)) ||
                                                 (from->cClients1 && !(from->flCaps4 & 0x10000000))))
        return FALSE;
    vHalResetBefore(from, to);
    if (from->pShared) from->pShared->activeDevice = 0;
    handOverRqm(from, to);
    vMoveSharedMutexes(from, to);
    std::memcpy(to->ClientState, from->ClientState, sizeof(to->ClientState));
    vHalResetAfter(from, to);
    std::memcpy(to->OverlayTvState, from->OverlayTvState, sizeof(to->OverlayTvState));
    // Swap clients do not survive a mode change.
    vDeleteSwapClients(to, from);
    return TRUE;
}
