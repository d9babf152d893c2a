// The hardware mode of an enabled surface: the engine's default state and a
// first fill of the primary, the mode set through the miniport, and what
// each controller shows of the desktop afterwards.
#include <cstring>

#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/rqm/engine_setup.h"

namespace hlxq {

namespace {

constexpr uint32_t kFillHeader = 0xC0049A00;
constexpr uint32_t kBusAgp = 0x1, kBusPciGart = 0x8;
constexpr uint32_t kQueueCpuDriven = 0x1;
constexpr uint32_t kStatusDisplayWide = 0x8;
constexpr uint32_t kStatusViewsSplit = 0x30800;
constexpr uint32_t kStatusPanning = 0x8000000;
constexpr uint32_t kStatusCursorSkew = 0x100;
constexpr uint32_t kCaps4CursorSkew = 0x8;
constexpr uint32_t kCaps2Disable565 = 0x200000;
constexpr uint32_t kInfoSecondCursor = 0x800;

// Registers of the first queue's block (byte offsets).
constexpr uint32_t kRegCrtcControl = 0x228;
constexpr uint32_t kRegCrtc2Control = 0x328;
constexpr uint32_t kRegDisplayStatus = 0x290;
constexpr uint32_t kRegCapsStatus = 80;
constexpr uint32_t kRegSurfaceCntl = 0x2140;
constexpr uint32_t kRegMemReq = 0x350;

uint32_t readReg(const PDEV* pdev, uint32_t byteOffset) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    return r ? READ_REGISTER_ULONG(r + byteOffset / 4) : 0;
}

void writeReg(const PDEV* pdev, uint32_t byteOffset, uint32_t value) {
    if (volatile uint32_t* r = QueueRegisters(pdev, 0)) WRITE_REGISTER_ULONG(r + byteOffset / 4, value);
}

// The client notifications are not built yet: nothing is told.
void notify(PDEV*, uint32_t, uint32_t) {}

OffscreenBlock* primaryBlock(const PDEV* pdev) {
    return pdev->primary && (pdev->primary->flags & kDsVideo) ? static_cast<OffscreenBlock*>(pdev->primary->storage)
                                                              : nullptr;
}

void flushQueues(PDEV* pdev, bool both) {
    for (int i = 0; i < (both ? 2 : 1); ++i)
        if (pdev->pQueue[i] && pdev->pQueue[i]->queue) rqm::RqmQsFlush(nullptr, pdev->pQueue[i]->queue);
}

bool setMode(PDEV* pdev, bool* changed, uint32_t engineFlags) {
    const uint32_t before = pdev->flControllers;
    if (!pdev->primary) return false;
    *changed = false;
    if (pdev->flStatus & kStatusModeSet) return true;
    pdev->flStatus &= ~kStatusViewPartial;
    if (pdev->adapter) rqm::RqmQsResetEngine(pdev->adapter, pdev->rqmClient, engineFlags);
    const bool skew = pdev->flCaps4 & kCaps4CursorSkew;
    uint32_t v = readReg(pdev, kRegCrtcControl);
    writeReg(pdev, kRegCrtcControl, skew ? v | 0x10000 : v & ~0x10000u);
    pdev->flStatus = skew ? pdev->flStatus | kStatusCursorSkew : pdev->flStatus & ~kStatusCursorSkew;
    if (pdev->ulAdapterFlags & kInfoSecondCursor) {
        v = readReg(pdev, kRegCrtc2Control);
        writeReg(pdev, kRegCrtc2Control, skew ? v | 0x10000 : v & ~0x10000u);
    }
    writeReg(pdev, kRegSurfaceCntl, !(pdev->flCaps3 & 0x400) && (pdev->ulAdapterFlags & 0x400) ? 0 : 0x100);
    OffscreenBlock* b = primaryBlock(pdev);
    if (b) vInitEngineState(pdev, b);
    flushQueues(pdev, false);
    const bool owner = pdev->pInstanceWord && (*pdev->pInstanceWord & 1);
    if (owner) {
        if (pdev->ulFamily == 44) writeReg(pdev, kRegMemReq, readReg(pdev, kRegMemReq) & 0xF000F000);
        v = readReg(pdev, kRegCrtcControl) & 0xFFFF5DF0;
        if (b && (b->flags & kObMacroTiled)) v |= 0x8200;
        if (b && (b->flags & kObMicroTiled)) v |= 0x2200;
        writeReg(pdev, kRegCrtcControl, v);
    }
    notify(pdev, pdev->pShared && pdev->pShared->modeChange ? 0x284 : 0x285, before);

    kvl::VslModeRequest mode{};
    mode.flags = pdev->cBytesPerPixel == 2 && !(pdev->flCaps2 & kCaps2Disable565) ? kvl::kVslModeFlag565 : 0;
    mode.width = pdev->cxScreen;
    mode.height = pdev->cyScreen;
    mode.bitsPerPixel = pdev->cBytesPerPixel * 8;
    mode.refresh = pdev->ulFrequency;
    mode.surfaceBase = b ? b->gpu : 0;
    mode.pitch = b ? b->pitchPixels : pdev->cxScreen;
    mode.full = 1;
    uint32_t controllers = 0;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_SET_MODE_EX, &mode, sizeof(mode), &controllers,
              sizeof(controllers)) != 0 ||
        controllers == 0)
        return false;
    pdev->flControllers = controllers;
    *changed = true;
    if (owner) writeReg(pdev, kRegCrtcControl, (readReg(pdev, kRegCrtcControl) & ~0x20000000u) | 0x10000000);
    vReadDisplayState(pdev);
    pdev->flStatus |= kStatusModeSet;
    return true;
}

bool resetMode(PDEV* pdev, bool* changed, uint32_t engineFlags) {
    if (!(pdev->flStatus & kStatusModeSet)) return true;
    flushQueues(pdev, !(pdev->flCaps2 & 0x20000));
    if (pdev->pShared && !pdev->pShared->modeChange) notify(pdev, 0x285, pdev->flControllers);
    if (Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0) != 0) return false;
    *changed = true;
    if (pdev->adapter) rqm::RqmQsResetEngine(pdev->adapter, pdev->rqmClient, engineFlags);
    if (pdev->pInstanceWord && (*pdev->pInstanceWord & 1))
        writeReg(pdev, kRegCrtcControl, readReg(pdev, kRegCrtcControl) & 0xFFFF5DFF);
    pdev->flStatus &= ~kStatusModeSet;
    return true;
}

}  // namespace

bool bSetDisplayMode(PDEV* pdev, bool enable, bool* changed, uint32_t engineFlags) {
    bool ignored = false;
    if (!changed) changed = &ignored;
    return enable ? setMode(pdev, changed, engineFlags) : resetMode(pdev, changed, engineFlags);
}

void vInitEngineState(PDEV* pdev, const OffscreenBlock* b) {
    for (int i = 0; i < 2; ++i) {
        rqm::RqmQueue* q = pdev->pQueue[i] ? pdev->pQueue[i]->queue : nullptr;
        if (!q) continue;
        if ((pdev->ulBusFlags & (kBusAgp | kBusPciGart)) && (q->flags & kQueueCpuDriven)) {
            QueueDescriptor* d = pdev->pQueue[i];
            while (d->owner && d->owner != d->pdev) rqm::RqmPause();
            rqm::RqmQsAcquireLock(q);
            uint32_t* c = rqm::RqmQsReserve(q, 6);
            *c++ = kFillHeader;
            *c++ = (pdev->ulBltControl & ~0x20u) | 0xF00002;
            *c++ = b->pitchOffset;
            *c++ = 0;
            *c++ = 0;
            *c++ = b->width << 16 | b->height;
            rqm::RqmQsCommit(nullptr, q, &c);
        } else {
            auto write = [&](uint32_t reg, uint32_t value) { rqm::QueueWrite(q, reg, value); };
            write(0x146C, (pdev->ulBltControl & 0xF00) | 0x520030D2);
            write(0x16EC, 0);
            write(0x16F0, 0x1FFF1FFF);
            write(0x142C, b->pitchOffset);
            write(0x16C0, 3);
            write(0x1438, 0);
            write(0x143C, b->height << 16 | b->width);
        }
    }
}

void vReadDisplayState(PDEV* pdev) {
    pdev->flStatus &= ~kStatusViewPartial;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!(pdev->flControllers & (1u << i))) continue;
        kvl::VslTimingRecord t{};
        RECT view{0, 0, static_cast<LONG>(pdev->cxScreen), static_cast<LONG>(pdev->cyScreen)};
        RECT view2 = view;
        if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_GET_TIMING, &i, 4, &t, sizeof(t)) == 0) {
            view = {static_cast<LONG>(t.view[0]), static_cast<LONG>(t.view[1]), static_cast<LONG>(t.view[2]),
                    static_cast<LONG>(t.view[3])};
            view2 = {static_cast<LONG>(t.view2[0]), static_cast<LONG>(t.view2[1]), static_cast<LONG>(t.view2[2]),
                     static_cast<LONG>(t.view2[3])};
        }
        pdev->rclView[i] = view;
        pdev->rclView2[i] = view2;
        if (static_cast<uint32_t>(view.bottom - view.top) != pdev->cyScreen ||
            static_cast<uint32_t>(view.right - view.left) != pdev->cxScreen)
            pdev->flStatus |= kStatusViewPartial;
        // The panning scale needs the display queries of the notifications,
        // which are not built yet; only the state bit follows the register.
        if (readReg(pdev, kRegDisplayStatus) & (1u << 25)) pdev->flStatus |= kStatusPanning;
        else pdev->flStatus &= ~kStatusPanning;
    }
    if (readReg(pdev, kRegCapsStatus) & 0x2) pdev->flCaps |= kCapsDisableCursor;
    const bool wide = (pdev->flStatus & 0x40) && !(pdev->flStatus & kStatusViewPartial);
    pdev->flStatus = wide ? pdev->flStatus | kStatusDisplayWide : pdev->flStatus & ~kStatusDisplayWide;
    pdev->flStatus &= ~kStatusViewsSplit;
    uint8_t mode[80] = {};
    if (Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, mode, sizeof(mode)) == 0) {
        uint32_t attributes = 0;
        std::memcpy(&attributes, mode + 76, 4);  // driver-specific attribute flags
        if (attributes & 0x4) {
            if (2 * pdev->cyScreen < pdev->cxScreen) pdev->flStatus |= 0x10000;
            if (pdev->cxScreen < pdev->cyScreen) pdev->flStatus |= 0x20000;
            if (pdev->rclView[0].top < pdev->rclView[1].top ||
                (pdev->rclView[0].top == pdev->rclView[1].top && pdev->rclView[0].left < pdev->rclView[1].left))
                pdev->flStatus |= 0x800;
        }
    }
    if (pdev->flStatus & 0x30000) {
        pdev->flCaps |= kCapsDisableTiling;
        writeReg(pdev, kRegCrtc2Control, readReg(pdev, kRegCrtc2Control) & ~0x8000u);
        if (pdev->cxScreen > 2048) pdev->flCaps |= 0xEE00;
    }
}

}  // namespace hlxq
