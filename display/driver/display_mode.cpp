// The hardware mode of an enabled surface: the engine's default state and a
// first fill of the primary, the mode set through the miniport, and what
// each controller shows of the desktop afterwards.
#include <cstring>

#include "display/driver/draw_queue.h"
#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/surface_modules.h"
#include "display/driver/pointer.h"
#include "display/driver/tiling.h"
#include "display/rqm/block.h"
#include "display/rqm/block_access.h"
#include "display/rqm/engine_setup.h"
#include "include/vsl_escape.h"

namespace hlxq {

namespace {

// Puts the hardware into the PDEV's mode and takes it out again as the engine gives or withdraws
// the display. DrvAssertMode leads the way: a switch away runs bSuspendDisplay, a return runs
// bResumeDisplay, and a failed suspend is undone by a resume. Both reach setMode or resetMode
// through bSetDisplayMode, where kStatusModeSet turns a repeated request into a no-op. The shared
// state record carries pending controllers and held-back notices from one switch to the next.
// After a mode set, vReadDisplayState refreshes the views and the status and capability bits that
// the rest of the resume tests.
constexpr uint32_t kFillHeader = 0xC0049A00;
constexpr uint32_t kBusAgp = 0x1, kBusPciGart = 0x8;
constexpr uint32_t kQueueCpuDriven = 0x1;
constexpr uint32_t kStatusViewsSplit = 0x30800;
constexpr uint32_t kStatusPanning = 0x8000000;
constexpr uint32_t kStatusCursorSkew = 0x100;
constexpr uint32_t kCaps4CursorSkew = 0x8;
constexpr uint32_t kCaps2Disable565 = 0x200000;
constexpr uint32_t kInfoSecondCursor = 0x800;

// Registers of the first queue's block (byte offsets).
constexpr uint32_t kRegCrtcControl = 0x228;
constexpr uint32_t kRegDisplayBase = 0x224;
constexpr uint32_t kRegCrtc2Control = 0x328;
constexpr uint32_t kRegDisplayStatus = 0x290;
constexpr uint32_t kRegCapsStatus = 80;
constexpr uint32_t kRegSurfaceCntl = 0x2140;
constexpr uint32_t kRegMemReq = 0x350;

// Byte offsets are divided by four because the pointer counts dwords, so 0x228 is index 0x8A.
// Without mapped registers a read gives 0 and writeReg drops the write, so a read-modify-write
// does nothing.
uint32_t readReg(const PDEV* pdev, uint32_t byteOffset) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    return r ? READ_REGISTER_ULONG(r + byteOffset / 4) : 0;
}

void writeReg(const PDEV* pdev, uint32_t byteOffset, uint32_t value) {
    if (volatile uint32_t* r = QueueRegisters(pdev, 0)) WRITE_REGISTER_ULONG(r + byteOffset / 4, value);
}

// The primary's storage is taken as an OffscreenBlock just when kDsVideo is set; otherwise the
// result is null and callers must cope with that.
OffscreenBlock* primaryBlock(const PDEV* pdev) {
    return pdev->primary && (pdev->primary->flags & kDsVideo) ? static_cast<OffscreenBlock*>(pdev->primary->storage)
                                                              : nullptr;
}

void flushQueues(PDEV* pdev, bool both) {
    for (int i = 0; i < (both ? 2 : 1); ++i)
        if (pdev->pQueue[i] && pdev->pQueue[i]->queue) rqm::RqmQsFlush(nullptr, pdev->pQueue[i]->queue);
}

bool setMode(PDEV* pdev, bool* changed, uint32_t engineFlags) {
    // Kept because the mode set replaces flControllers, and the later 0x20 notice goes to old and
    // new controllers alike: 1 before and 2 after gives 3.
    const uint32_t before = pdev->flControllers;
    if (!pdev->primary) return false;
    *changed = false;
    // Also reached when a suspend failed before the device was reset: the mode still stands, so
    // the resume succeeds with changed left false.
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
    // The value is 0 when the adapter has flag 0x400 and flCaps3 does not override it; in the
    // other cases it is 0x100.
    writeReg(pdev, kRegSurfaceCntl, !(pdev->flCaps3 & 0x400) && (pdev->ulAdapterFlags & 0x400) ? 0 : 0x100);
    OffscreenBlock* b = primaryBlock(pdev);
    // The fill is queued and flushed ahead of the mode request, so it is submitted before the new
    // mode shows the primary.
    if (b) vInitEngineState(pdev, b);
    flushQueues(pdev, false);
    const bool owner = pdev->pInstanceWord && (*pdev->pInstanceWord & 1);
    if (owner) {
        if (pdev->ulFamily == 44) writeReg(pdev, kRegMemReq, readReg(pdev, kRegMemReq) & 0xF000F000);
        // The mask clears 0xA20F, that is the tiling bits and the low four. A block tiled both
        // ways then gets 0x8200 | 0x2200 = 0xA200.
        v = readReg(pdev, kRegCrtcControl) & 0xFFFF5DF0;
        if (b && (b->flags & kObMacroTiled)) v |= 0x8200;
        if (b && (b->flags & kObMicroTiled)) v |= 0x2200;
        writeReg(pdev, kRegCrtcControl, v);
    }
    vNotifyClients(pdev, pdev->pShared && pdev->pShared->modeChange ? 0x284 : 0x285, before);

    kvl::VslModeRequest mode{};
    mode.flags = pdev->cBytesPerPixel == 2 && !(pdev->flCaps2 & kCaps2Disable565) ? kvl::kVslModeFlag565 : 0;
    mode.width = pdev->cxScreen;
    mode.height = pdev->cyScreen;
    mode.bitsPerPixel = pdev->cBytesPerPixel * 8;
    mode.refresh = pdev->ulFrequency;
    // Without a video-memory primary the request falls back to base 0 and a pitch equal to the
    // screen width in pixels.
    mode.surfaceBase = b ? b->gpu : 0;
    mode.pitch = b ? b->pitchPixels : pdev->cxScreen;
    mode.full = 1;
    // A request that succeeds but reports no controllers counts as a failure. kStatusModeSet then
    // stays clear, so a later call starts again from the engine reset.
    uint32_t controllers = 0;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_SET_MODE_EX, &mode, sizeof(mode), &controllers,
              sizeof(controllers)) != 0 ||
        controllers == 0)
        return false;
    pdev->flControllers = controllers;
    *changed = true;
    // Controllers a switch away left to the other instance come back to this one.
    if (kvl::SharedStateRecord* s = pdev->pShared; s && (s->pendingControllers & controllers)) {
        // Clears just the controllers this mode took: with 3 pending and 1 taken, 2 stays pending.
        s->pendingControllers &= ~controllers;
        vNotifyClients(pdev, 0x20, controllers | before);
    }
    if (owner) writeReg(pdev, kRegCrtcControl, (readReg(pdev, kRegCrtcControl) & ~0x20000000u) | 0x10000000);
    pdev->ulPrimaryDisplayOffset = readReg(pdev, kRegDisplayBase);
    // Needs the new flControllers stored above, since it visits the controllers named there.
    vReadDisplayState(pdev);
    pdev->flStatus |= kStatusModeSet;
    return true;
}

bool resetMode(PDEV* pdev, bool* changed, uint32_t engineFlags) {
    if (!(pdev->flStatus & kStatusModeSet)) return true;
    flushQueues(pdev, !(pdev->flCaps2 & 0x20000));
    // Sent before the device reset, while flControllers still names the controllers in use. During
    // a mode change it is held back, and vAnnounceModeChange sends the notices later.
    if (pdev->pShared && !pdev->pShared->modeChange) vNotifyClients(pdev, 0x285, pdev->flControllers);
    // On failure kStatusModeSet stays set, so the mode still counts as active and the reset can be
    // tried again.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0) != 0) return false;
    *changed = true;
    if (pdev->adapter) rqm::RqmQsResetEngine(pdev->adapter, pdev->rqmClient, engineFlags);
    if (pdev->pInstanceWord && (*pdev->pInstanceWord & 1))
        writeReg(pdev, kRegCrtcControl, readReg(pdev, kRegCrtcControl) & 0xFFFF5DFF);
    pdev->flStatus &= ~kStatusModeSet;
    return true;
}

// Shared state word bits a switch away from the mode reads and writes.
constexpr uint32_t kSharedSecondEnabled = 0x4, kSharedDualA = 0x8, kSharedDualB = 0x10;
constexpr uint32_t kSharedSwitchPending = 0x80, kSharedTextWanted = 0x100;
constexpr uint32_t kInfo8NoTextRegisters = 0x2000;
constexpr uint32_t kRegTextA = 0xD60, kRegTextB = 0xD68;
constexpr uint32_t kCaps3KeepTiling = 0x8;
constexpr uint32_t kBridgeCalls = 100;
constexpr uint32_t kFillerDword = 0x80000000;
constexpr uint32_t kEngineFlagsSuspend = rqm::kResetQueueState | rqm::kResetStopQueues;
constexpr uint32_t kEngineFlagsResume = rqm::kResetQueueState | rqm::kResetStartQueues;

// A switch away from the mode that must leave the controllers to the other
// instance (or to text mode).
bool leavesControllers(uint32_t state) {
    if (state & kSharedTextWanted) return true;
    // With the text bit clear, the second-enabled and dual bits decide: 0x8, 0x18 and 0x1C keep
    // the controllers, while 0x0, 0x4, 0xC, 0x10 and 0x14 leave them.
    if (!(state & kSharedDualA) && !(state & kSharedSecondEnabled)) return true;
    return (state & kSharedSecondEnabled) && (!(state & kSharedDualA) || !(state & kSharedDualB));
}

bool sameDeferredMode(const PDEV* pdev, const kvl::SharedStateRecord& s) {
    // The refresh rate is not compared, so a mode that differs in frequency alone counts as the
    // same.
    return s.deferredBytesPerPixel == pdev->cBytesPerPixel && s.deferredWidth == pdev->cxSurface &&
           s.deferredHeight == pdev->cySurface;
}

// One VSL escape of the display-state queries: {16, function, index, 0}
// with a reply whose first word is its size.
bool vslQuery(PDEV* pdev, uint32_t function, uint32_t index, uint32_t* reply, uint32_t words) {
    uint32_t request[4] = {16, function, index, 0};
    // The caller's buffer must hold this many words; 19 words put 76 in the size field.
    reply[0] = words * 4;
    return Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, request, sizeof request, reply, words * 4) == 0;
}

}  // namespace

// Derives the pan scale as a ratio with 12 fraction bits: a 1200-line screen with origin 0 on a
// 600-line display gives (1200 << 12) / 600 = 8192, or 2.0. The first display of kind 2 or 3 ends
// the search even if it reports no height, and the old scale then stays.
void vReadPanScale(PDEV* pdev) {
    constexpr uint32_t kListsDisplays = 0x4;
    uint32_t state[19] = {};
    if (!vslQuery(pdev, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, 0, state, 19) || !(state[16] & kListsDisplays))
        return;
    for (uint32_t j = 0; j < 4; ++j) {
        if (!(state[10] & (1u << j))) continue;
        uint32_t display[8] = {};
        if (!vslQuery(pdev, vslesc::VSLESC_DISPLAY_GET_INFO, j, display, 8)) continue;
        if (display[1] != 2 && display[1] != 3) continue;
        // A display that reports no height gives no scale.
        if (display[3])
            pdev->ulPanScale = (static_cast<uint32_t>(static_cast<int32_t>(pdev->cyScreen) - pdev->yOrigin) << 12) /
                               display[3];
        return;
    }
}

bool bSuspendDisplay(PDEV* pdev) {
    bResumeSurfaceModules(pdev, 2);
    if (OffscreenBlock* b = primaryBlock(pdev)) vInitEngineState(pdev, b);
    flushQueues(pdev, false);
    if (!(pdev->flCaps3 & kCaps3KeepTiling)) vSwitchTiling(pdev, 0);
    // The blocks are saved before the mode goes down, because the reset that follows stops the
    // queues.
    if (pdev->adapter) rqm::RqmSaveMovableBlocks(pdev->adapter, pdev->hDriver);
    if ((pdev->flStatus & kStatusSurfaceEnabled) && !(pdev->flCaps & kCapsDisableCursor))
        vShowCursor(pdev, false, true);
    bool changed = false;
    bool ok = bSetDisplayMode(pdev, false, &changed, kEngineFlagsSuspend);
    if (ok) {
        // If no mode was set, the reset succeeds without a change, and neither flControllers nor
        // the clients are touched.
        if (changed) {
            const uint32_t before = pdev->flControllers;
            pdev->flControllers = 0;
            // During a mode change the 0x48A notice is held back. The record keeps this mode for
            // bResumeDisplay to compare, and this PDEV for vAnnounceModeChange to notify.
            if (kvl::SharedStateRecord* s = pdev->pShared; s && s->modeChange) {
                s->deferredBytesPerPixel = pdev->cBytesPerPixel;
                s->deferredWidth = pdev->cxSurface;
                s->deferredHeight = pdev->cySurface;
                s->deferredFrequency = pdev->ulFrequency;
                s->activeDevice = PtrToUlong32(pdev);
            } else {
                vNotifyClients(pdev, 0x48A, before);
            }
        }
        vDisablePrimary(pdev, false);
        ok = bSuspendBlocks(pdev, false);
    }
    // Cleared even after a failure; the resume that DrvAssertMode then runs sets it again.
    pdev->flStatus &= ~kStatusSurfaceEnabled;
    return ok;
}

bool bResumeDisplay(PDEV* pdev) {
    // Undoes the suspend: blocks first, then surface registers and saved contents, and the mode
    // after them. A false return leaves kStatusSurfaceEnabled clear.
    if (!bSuspendBlocks(pdev, true)) return false;
    if (pdev->adapter) {
        // The reset of the switch away cleared the chip's surface registers.
        rqm::RqmReloadSurfaceRegisters(pdev->adapter);
        rqm::RqmRestoreMovableBlocks(pdev->adapter, pdev->hDriver);
    }
    bool changed = false;
    // The primary must exist before the mode set, which fails without one and takes its base and
    // pitch from the primary's block.
    if (!bEnablePrimary(pdev) || !bSetDisplayMode(pdev, true, &changed, kEngineFlagsResume)) return false;
    pdev->flStatus |= kStatusSurfaceEnabled;
    bResumeSurfaceModules(pdev, 1);
    // Tested after the mode set because vReadDisplayState may just have turned the cursor off in
    // flCaps.
    if (!(pdev->flCaps & kCapsDisableCursor)) vShowCursor(pdev, true, true);
    if (!(pdev->flCaps3 & kCaps3KeepTiling)) vSwitchTiling(pdev, kStatusMacroTiled);
    if (changed) {
        kvl::SharedStateRecord* s = pdev->pShared;
        // Clients get 0x488 when a mode change ends in the mode recorded at the switch away, and
        // 0x48A otherwise. modeChange feeds this choice, so it is cleared afterwards.
        vNotifyClients(pdev, s && s->modeChange && sameDeferredMode(pdev, *s) ? 0x488 : 0x48A, pdev->flControllers);
        if (s) s->modeChange = 0;
    }
    return true;
}

void vAnnounceModeChange(PDEV* pdev) {
    kvl::SharedStateRecord* s = pdev->pShared;
    if (!s || !s->activeDevice) return;
    auto* active = Ulong32ToPtr<PDEV>(s->activeDevice);
    vNotifyClients(active, s->modeChange ? 0x284 : 0x285, active->flControllers);
    vNotifyClients(active, s->modeChange ? 0x488 : 0x48A, active->flControllers);
    // Cleared so that the held-back notices go out once; the next call finds no active device and
    // returns.
    s->activeDevice = 0;
}

void vRestoreTextMode(PDEV* pdev) {
    const bool keepRegisters = !(pdev->ulMemoryConfig & kInfo8NoTextRegisters);
    // Both registers are read before the BIOS call, which may rewrite them. If bit 8 was set and
    // the BIOS leaves 0x0F, 0x10F is written back.
    const uint32_t a = keepRegisters ? readReg(pdev, kRegTextA) : 0;
    const uint32_t b = keepRegisters ? readReg(pdev, kRegTextB) : 0;
    // The BIOS is called when the second controller is not enabled and the low bit of this
    // instance's word is set. Bit 8 is put back either way.
    if (pdev->pShared && !(pdev->pShared->state & kSharedSecondEnabled) && pdev->pInstanceWord &&
        (*pdev->pInstanceWord & 1)) {
        uint32_t registers[5] = {3, 0, 0, 0, 0};  // AX = 3: the 80 x 25 colour text mode
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_CALL_VIDEO_BIOS, registers, sizeof registers, registers,
              sizeof registers);
    }
    if (!keepRegisters) return;
    // Bit 8 is the driver's own; the video BIOS decides the rest.
    writeReg(pdev, kRegTextA, (readReg(pdev, kRegTextA) & ~0x100u) | (a & 0x100));
    writeReg(pdev, kRegTextB, (readReg(pdev, kRegTextB) & ~0x100u) | (b & 0x100));
}

bool bSetDisplayMode(PDEV* pdev, bool enable, bool* changed, uint32_t engineFlags) {
    bool ignored = false;
    // resetMode leaves the flag alone when it has nothing to do, so a caller that passes one must
    // start it at false.
    if (!changed) changed = &ignored;
    return enable ? setMode(pdev, changed, engineFlags) : resetMode(pdev, changed, engineFlags);
}

void vInitEngineState(PDEV* pdev, const OffscreenBlock* b) {
    for (int i = 0; i < 2; ++i) {
        rqm::RqmQueue* q = pdev->pQueue[i] ? pdev->pQueue[i]->queue : nullptr;
        if (!q) continue;
        // A CPU-driven queue on an AGP or PCI GART bus takes the fill as one command packet; other
        // queues get it as single register writes. b must not be null on either path.
        if ((pdev->ulBusFlags & (kBusAgp | kBusPciGart)) && (q->flags & kQueueCpuDriven)) {
            // Waits until the queue is free or owned by this PDEV. DrvAssertMode has already named
            // itself owner of the first queue, so it does not spin there.
            QueueDescriptor* d = pdev->pQueue[i];
            while (d->owner && d->owner != d->pdev) rqm::RqmPause();
            rqm::RqmQsAcquireLock(q);
            // The reservation must equal the dwords written below: the header and five operands.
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
            // The halves are swapped compared with the packet: 1024 by 768 is 0x03000400 here and
            // 0x04000300 there.
            write(0x143C, b->height << 16 | b->width);
        }
    }
}

void vReadDisplayState(PDEV* pdev) {
    pdev->flStatus &= ~kStatusViewPartial;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!(pdev->flControllers & (1u << i))) continue;
        kvl::VslTimingRecord t{};
        // If the timing query fails, the view is taken to be the whole screen, which does not
        // count as partial.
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
        // The second controller's DirectDraw primary follows the primary's
        // block wherever the mode put it.
        if (i == 1)
            if (const OffscreenBlock* b = primaryBlock(pdev)) pdev->ulDdPrimary2[1] = b->gpu;
        // One controller whose view differs in size is enough; the flag is cleared once, ahead of
        // the loop.
        if (static_cast<uint32_t>(view.bottom - view.top) != pdev->cyScreen ||
            static_cast<uint32_t>(view.right - view.left) != pdev->cxScreen)
            pdev->flStatus |= kStatusViewPartial;
        if (readReg(pdev, kRegDisplayStatus) & (1u << 25)) {
            pdev->flStatus |= kStatusPanning;
            if (i == 0) vReadPanScale(pdev);
        } else {
            pdev->flStatus &= ~kStatusPanning;
        }
    }
    if (readReg(pdev, kRegCapsStatus) & 0x2) pdev->flCaps |= kCapsDisableCursor;
    const bool wide = (pdev->flStatus & 0x40) && !(pdev->flStatus & kStatusViewPartial);
    pdev->flStatus = wide ? pdev->flStatus | kStatusDisplayWide : pdev->flStatus & ~kStatusDisplayWide;
    // Drops the 0x800, 0x10000 and 0x20000 bits of the previous mode, as the tests below can only
    // set them.
    pdev->flStatus &= ~kStatusViewsSplit;
    uint8_t mode[80] = {};
    if (Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, mode, sizeof(mode)) == 0) {
        uint32_t attributes = 0;
        std::memcpy(&attributes, mode + 76, 4);  // driver-specific attribute flags
        if (attributes & 0x4) {
            // A 2560 by 1024 desktop is more than twice as wide as high and gets 0x10000; 1600 by
            // 1200 does not. One higher than wide, such as 1024 by 1536, gets 0x20000.
            if (2 * pdev->cyScreen < pdev->cxScreen) pdev->flStatus |= 0x10000;
            if (pdev->cxScreen < pdev->cyScreen) pdev->flStatus |= 0x20000;
            if (pdev->rclView[0].top < pdev->rclView[1].top ||
                (pdev->rclView[0].top == pdev->rclView[1].top && pdev->rclView[0].left < pdev->rclView[1].left))
                pdev->flStatus |= 0x800;
        }
    }
    if (pdev->flStatus & 0x30000) {
        // Nothing in this function clears these capability bits again, so they outlast a later,
        // smaller layout.
        pdev->flCaps |= kCapsDisableTiling;
        writeReg(pdev, kRegCrtc2Control, readReg(pdev, kRegCrtc2Control) & ~0x8000u);
        if (pdev->cxScreen > 2048) pdev->flCaps |= 0xEE00;
    }
}

}  // namespace hlxq

using namespace hlxq;

// The engine takes the display away (a switch to another desktop, a power
// change) or gives it back.
extern "C" int32_t DrvAssertMode(void* dhpdev, int32_t enable) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    if (!pdev) return FALSE;
    const uint32_t before = pdev->flControllers;
    QueueDescriptor* d = pdev->pQueue[0];
    // While the owner word names this PDEV the queue library lets its own
    // engine writes through.
    if (d) d->owner = pdev;
    flushQueues(pdev, false);
    pdev->ClientState[1] &= ~0x2u;
    kvl::SharedStateRecord* s = pdev->pShared;
    if (enable) {
        vAnnounceModeChange(pdev);
        bResumeDisplay(pdev);
    } else {
        if (s && leavesControllers(s->state)) {
            // Recorded before bSuspendDisplay, which sets flControllers to zero.
            s->pendingControllers |= pdev->flControllers;
            s->state |= kSharedSwitchPending;
            vNotifyClients(pdev, 0x10, before);
        }
        // A failed suspend may have stopped halfway, so the display is brought back and the
        // pending marks are withdrawn before the engine is told it failed.
        if (!bSuspendDisplay(pdev)) {
            bResumeDisplay(pdev);
            if (s) {
                s->pendingControllers = 0;
                s->state &= ~kSharedSwitchPending;
            }
            if (d) d->owner = nullptr;
            return FALSE;
        }
        // With controllers pending, text mode is restored before the second instance is notified.
        if (s && s->pendingControllers) {
            vRestoreTextMode(pdev);
            Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE, nullptr, 0, nullptr, 0);
        }
    }
    ulCheckBlocks(pdev);
    // Each return after the owner was set has to clear it, or another PDEV waiting for this queue
    // would spin on.
    if (d) d->owner = nullptr;
    return TRUE;
}

// The engine's timer call while the AGP bridge work-around is on: every
// 101st call toggles the bridge, with one filler dword held in the queue so
// that no client writes to the ring meanwhile.
extern "C" void DrvSynchronizeSurface(SURFOBJ* pso, RECTL*, uint32_t) {
    PDEV* pdev = pso ? static_cast<PDEV*>(pso->dhpdev) : nullptr;
    // A surface without a PDEV handle of its own may still lead to one through its device surface.
    if (!pdev && pso && pso->dhsurf) pdev = static_cast<PDEV*>(static_cast<DeviceSurface*>(pso->dhsurf)->pdev);
    if (!pdev) return;
    // The test sees the count before the increment: calls 1 to 100 see 0 to 99 and return, and
    // call 101 sees 100 and goes on.
    if (pdev->ulBridgeCount++ < kBridgeCalls) return;
    pdev->ulBridgeCount = 0;
    uint32_t* c = pEnterQueue(pdev, 1);
    if (c) *c++ = kFillerDword;
    uint32_t toggle = 1;
    const bool ok = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, &toggle, 4, nullptr, 0) == 0;
    // The toggle is tried even when no queue space was obtained; there is then nothing to commit
    // or cancel.
    if (!c) return;
    // The filler is committed if the toggle worked and cancelled if not, so the reservation is
    // closed on both paths.
    if (ok) vLeaveQueue(pdev, c);
    else rqm::RqmQsCancel(DrawQueue(pdev));
}
