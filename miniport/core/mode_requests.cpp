// The standard mode requests over VSL.
#include "miniport/core/mode_requests.h"
#include "miniport/core/vsl_passthrough.h"

#include <cstring>

#include "miniport/core/services.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

namespace {

constexpr uint32_t k87 = ERROR_INVALID_PARAMETER, k122 = ERROR_INSUFFICIENT_BUFFER;
constexpr uint32_t kModeInfoBytes = 80;
constexpr FeatureBit kDisableBorealisAgpOnPrimary{3, 0x100};
// Pair-state bits 1-2 and shared flags bits 1-2: the controller's enable for
// mode setting and a pending detach, the displays-changed and dual-view marks.
constexpr uint32_t kPairControllerEnabled = 0x2, kPairDetachPending = 0x4;
constexpr uint32_t kSharedDisplaysRestore = 0x2, kSharedDualViewActive = 0x4;

// Register indexes (dwords) of the surface set-up after a dual-chip mode set.
constexpr uint32_t kSurfaceA = 102, kSurfaceB = 103, kSurfaceC = 104, kSurfaceD = 106, kSurfaceE = 108;

void surfaceRegisters(volatile uint32_t* set, uint32_t bValue) {
    if (set == nullptr) return;
    auto rw = [&](uint32_t i, uint32_t andMask, uint32_t orMask) {
        auto* a = const_cast<volatile ULONG*>(set + i);
        VideoPortWriteRegisterUlong(a, (VideoPortReadRegisterUlong(a) & andMask) | orMask);
    };
    rw(kSurfaceA, ~0u, 0x3FF);
    rw(kSurfaceC, ~0x1u, 0x3FE);
    rw(kSurfaceD, ~0u, 0xFF);
    rw(kSurfaceE, ~0xFFu, 0);
    rw(kSurfaceB, 0, bValue);
}

// The controller leaves VSL. While the partner's controller stays enabled
// VSL keeps the configuration in force in its display maps for it, and its
// settings go to the registry; the connected masks then follow VSL's.
void restoreDisplaysOnReset(HwDeviceExtension* e) {
    VslDisableController(e->f.hvsl[0], e->f.controllerIndex, 0);
    const HwDeviceExtension* partner = e->f.partner;
    if (partner && (partner->f.pairState & kPairControllerEnabled)) {
        VslSaveDisplayMapping(e->f.hvsl[0], partner->f.controllerIndex);
        SaveVslSettings(e);
    }
    RefreshConnectedMasks(e);
    // The system learns the displays that remain from a fresh walk of the children.
    VideoPortEnumerateChildren(e, nullptr);
}

}  // namespace

void SetSurfaceRegisters(HwDeviceExtension* e) {
    bool secondFirst = HasAny(e, kDisableBorealisAgpOnPrimary);
    volatile uint32_t* first = secondFirst ? e->f.regs2Mapped : e->f.regsMapped;
    volatile uint32_t* second = secondFirst ? e->f.regsMapped : e->f.regs2Mapped;
    surfaceRegisters(first, 132);
    surfaceRegisters(second, 128);
}

void FinishSecondChipModeSet(HwDeviceExtension* e) {
    if (!HasAny(e, ff::DisableDacCalibration) && HasAny(e, ff::DisableDacRecalibration)) Set(e, ff::DisableDacCalibration);
    SetSurfaceRegisters(e);
}

uint32_t QueryNumAvailModesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t reply[2] = {VslGetModeCount(e->f.hvsl[0]), kModeInfoBytes};
    e->modeCount = reply[0];
    std::memcpy(p->OutputBuffer, reply, sizeof(reply));
    p->StatusBlock->Information = sizeof(reply);
    return reply[0] ? 0 : k122;
}

uint32_t QueryAvailModesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Never more entries than the caller's buffer holds, whatever count it was told.
    uint32_t room = e->modeCount;
    if (room > p->OutputBufferLength / kModeInfoBytes) room = p->OutputBufferLength / kModeInfoBytes;
    uint32_t n = room ? VslGetVideoModeList(e->f.hvsl[0], e->f.controllerIndex, p->OutputBuffer, room) : 0;
    if (n == 0) return k122;
    p->StatusBlock->Information = n * kModeInfoBytes;
    return 0;
}

uint32_t QueryCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (VslGetCurrentVideoModeInformation(e->f.hvsl[0], p->OutputBuffer, e->f.controllerIndex))
        p->StatusBlock->Information = kModeInfoBytes;
    return 0;
}

uint32_t SetCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint8_t record[kModeInfoBytes];
    std::memcpy(record, p->InputBuffer, sizeof(record));
    if (VslSetMode(e->f.hvsl[0], e->f.controllerIndex, record, 1) == 0) return k87;
    if (void* second = SecondVsl(e)) {
        uint8_t copy[kModeInfoBytes];
        std::memcpy(copy, record, sizeof(copy));
        VslSetMode(second, e->f.controllerIndex, copy, 1);
        FinishSecondChipModeSet(e);
    }
    e->modeSet = 1;
    return 0;
}

uint32_t ResetDeviceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    FixedPart& f = e->f;
    VslResetInstance(f.hvsl[0], f.controllerIndex);
    uint32_t shared = f.shared ? f.shared->sharedFlags : 0;
    if ((shared & kSharedDisplaysRestore) || (f.pairState & kPairDetachPending)) {
        restoreDisplaysOnReset(e);
        f.pairState &= ~(kPairControllerEnabled | kPairDetachPending);
        if (f.shared) {
            f.shared->sharedFlags &= ~(kSharedDisplaysRestore | kSharedDualViewActive);
            f.shared->rotationPending = 0;
            f.shared->stateMismatch = 0;
        }
    }
    if (void* second = SecondVsl(e)) {
        VslResetInstance(second, f.controllerIndex);
        SetSurfaceRegisters(e);
    }
    e->modeSet = 0;
    return 0;
}

}  // namespace hlxqm
