// The VSL pass-through IOCTLs. Every handler here works on the instance's
// controller with the first VSL instance; a dual-chip board's second
// instance sees escapes first, and its answers never fail a request.
#include <algorithm>
#include <cstring>

#include "miniport/core/vsl_passthrough.h"

#include "miniport/core/interrupt.h"
#include "miniport/core/mode_requests.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

// Mode record as the display driver sends it: {0, width, height, depth, refresh}.
constexpr uint32_t kModeBytes = sizeof(kvl::ModeRecord);
constexpr uint32_t kPairControllerEnabled = 0x2;
constexpr uint32_t kSharedDisplaysChanged = 0x1;
constexpr uint32_t kSharedDualViewActive = 0x4;
// Set by the power-up path; the next mode set looks at the displays again.
constexpr uint32_t kSharedResumed = 0x20;
// The display driver's word that the system came back from full-screen text mode.
constexpr uint32_t kSharedFullScreenReturn = 0x80;

constexpr uint32_t kModeEntryBytes = 20;
constexpr uint32_t kTimingBytes = sizeof(kvl::VslTimingRecord);

constexpr uint32_t kUnsupportedRotationBytes = 256;

constexpr uint32_t kGammaBytes = 2048;
constexpr uint32_t kOverlayTvBytes = 32;
constexpr uint32_t kDefaultSavedOverlaySettings = 17;

uint32_t readDword(HwDeviceExtension* e, const char* name, uint32_t fallback) {
    uint32_t v = fallback, size = 4;
    uint32_t got = 0;
    if (ReadRegistryValue(&e->f.cells[0], name, &got, &size) == 1 && size == 4) v = got;
    return v;
}

// The first mode request on a controller enables it for mode setting; a
// controller VSL cannot enable stays as it was. A dual-view attach waits for
// the system's display switch first.
uint32_t enableControllerForModeSet(HwDeviceExtension* e) {
    if (e->f.attachPending) return ERROR_INVALID_PARAMETER;
    if (uint32_t status = ValidateControllerModes(e)) return status;
    e->f.pairState |= kPairControllerEnabled;
    if (e->f.shared) e->f.shared->sharedFlags |= kSharedDisplaysChanged;
    VslSaveDisplayMapping(e->f.hvsl[0], e->f.controllerIndex);
    SaveVslSettings(e);
    return 0;
}

bool scratchWithin(uintptr_t base, uint64_t length, uint32_t address) {
    uintptr_t a = reinterpret_cast<uintptr_t>(Ulong32ToPtr<uint8_t>(address));
    if (base == 0 || a < base) return false;
    uint64_t offset = a - base;
    return offset <= length && length - offset >= kvl::kEscapeScratchBytes;
}

// A registered scratch buffer lies wholly inside memory the miniport mapped
// for the board: the kernel's view of the frame buffer, or the PCI GART pool
// (the display driver's reserved areas live there), so the miniport never
// writes where it was not given.
bool scratchAcceptable(const HwDeviceExtension* e, uint32_t address) {
    if (scratchWithin(reinterpret_cast<uintptr_t>(e->f.fbMapped), e->f.fbMappedLength, address)) return true;
    if (const kvl::RqmPoolDescriptor* d = e->f.descriptor) {
        const kvl::GartBlock& gart = d->pools[kvl::kPoolPciGart];
        if (gart.size && scratchWithin(reinterpret_cast<uintptr_t>(Ulong32ToPtr<uint8_t>(gart.virtualAddress)),
                                       gart.size, address))
            return true;
    }
    return false;
}

struct RegistryBytes {
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
};
// Takes the value's first bytes when it is longer than the buffer.
VP_STATUS copyFirstBytes(PVOID, PVOID context, const WCHAR*, PVOID data, ULONG length) {
    auto* r = static_cast<RegistryBytes*>(context);
    r->length = std::min<uint32_t>(length, r->capacity);
    if (data && r->length) std::memcpy(r->buffer, data, r->length);
    return 0;
}

// Whether `bytes` at a caller's address lie in its own memory, readable (or
// also writable): the addresses come from user mode and are never taken on trust.
bool callerMemory(uint32_t address, uint32_t bytes, LOCK_OPERATION access) {
    PMDL mdl = IoAllocateMdl(Ulong32ToPtr(address), bytes, FALSE, FALSE, nullptr);
    if (mdl == nullptr) return false;
    const bool ok = MmProbeAndLockPages(mdl, UserMode, access);
    if (ok) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return ok;
}

}  // namespace

void* SecondVsl(const HwDeviceExtension* e) {
    bool second = (e->f.adapterFlags & af::kDualChip) && !HasAny(e, ff::DisableBorealis);
    return second ? e->f.hvsl[1] : nullptr;
}

uint32_t VslStatusToIoctl(uint32_t vslStatus) {
    switch (vslStatus) {
        case 0: return 0;
        case 1: return 1164;  // ERROR_DEVICE_REINITIALIZATION_NEEDED
        case 3: return 55;    // ERROR_DEV_NOT_EXIST
        case 4: return ERROR_INSUFFICIENT_BUFFER;
        case 5: return ERROR_INVALID_NAME;  // short output, as the display driver expects it
        case 6: return ERROR_INVALID_PARAMETER;
        default: return ERROR_INVALID_FUNCTION;
    }
}

uint32_t VslEscapeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Request and reply share one buffer: VSL reads a copy of the request
    // while it writes its reply. A request longer than the scratch buffer is
    // read where it is.
    const void* request = p->InputBuffer;
    if (e->escapeScratch && p->InputBuffer == p->OutputBuffer && p->InputBuffer &&
        p->InputBufferLength <= kvl::kEscapeScratchBytes) {
        std::memcpy(e->escapeScratch, p->InputBuffer, p->InputBufferLength);
        request = e->escapeScratch;
    }
    uint32_t returned = 0;
    if (void* second = SecondVsl(e)) {
        uint32_t ignored = 0;
        VslEscape(second, request, p->InputBufferLength, p->OutputBuffer, p->OutputBufferLength, &ignored);
    }
    uint32_t vsl = VslEscape(e->f.hvsl[0], request, p->InputBufferLength, p->OutputBuffer, p->OutputBufferLength,
                             &returned);
    uint32_t status = VslStatusToIoctl(vsl);
    // Never claim more bytes than the caller's output holds.
    if (status == 0) p->StatusBlock->Information = returned <= p->OutputBufferLength ? returned : p->OutputBufferLength;
    return status;
}

uint32_t SetClientWordIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t address = 0;
    std::memcpy(&address, p->InputBuffer, 4);
    if (address == 0) {
        e->escapeScratch = nullptr;
        return 0;
    }
    if (!scratchAcceptable(e, address)) return ERROR_INVALID_PARAMETER;
    e->escapeScratch = Ulong32ToPtr<uint8_t>(address);
    return 0;
}

uint32_t VslValidateModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t mode[5] = {};
    std::memcpy(mode, p->InputBuffer, kModeBytes);
    if (!(e->f.pairState & kPairControllerEnabled)) {
        if (uint32_t status = enableControllerForModeSet(e)) return status;
    }
    return VslValidateMode(e->f.hvsl[0], e->f.controllerIndex, mode, 0) ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t VslGetCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t mode[5] = {};
    if (VslGetCurrentMode(e->f.hvsl[0], e->f.controllerIndex, mode) == 0) return ERROR_INVALID_PARAMETER;
    std::memcpy(p->OutputBuffer, mode, kModeBytes);
    p->StatusBlock->Information = kModeBytes;
    return 0;
}

uint32_t VslSetModeExIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::VslModeRequest request{};
    std::memcpy(&request, p->InputBuffer, sizeof(request));
    uint32_t mode[5] = {request.flags, request.width, request.height, request.bitsPerPixel, request.refresh};
    if (kvl::SharedStateRecord* s = e->f.shared) {
        // Displays may have come or gone while the board slept, or while the
        // BIOS drove them in full-screen text mode.
        if (s->sharedFlags & kSharedResumed) {
            VslRedetectDisplays(e->f.hvsl[0], (s->sharedFlags & kSharedDualViewActive) ? 2 : 1);
            s->sharedFlags &= ~(kSharedResumed | kSharedFullScreenReturn);
        }
        if (e->f.legacyDecode && s->state != 0 && (s->sharedFlags & kSharedFullScreenReturn)) {
            VslDetectAfterFullScreen(e->f.hvsl[0], e->f.controllerIndex);
            s->sharedFlags &= ~kSharedFullScreenReturn;
        }
    }
    if (!(e->f.pairState & kPairControllerEnabled)) {
        if (uint32_t status = enableControllerForModeSet(e)) return status;
    }
    // The display FIFO's request limits and the memory arbitration the
    // scan-out needs before a controller starts fetching.
    if (volatile ULONG* r = const_cast<volatile ULONG*>(e->f.regsMapped)) {
        VideoPortWriteRegisterUlong(r + 96, VideoPortReadRegisterUlong(r + 96) | 0x0F000000);
        VideoPortWriteRegisterUlong(r + 126, 294);
        VideoPortWriteRegisterUlong(r + 127, 0x40000003);
    }
    uint32_t controllers =
        VslSetModeEx(e->f.hvsl[0], e->f.controllerIndex, mode, request.surfaceBase, request.pitch, 1);
    if (controllers == 0) return ERROR_INVALID_PARAMETER;
    BilRestoreClockDividers(&e->bil);
    if (e->f.partner && (e->f.pairState & kPairControllerEnabled) &&
        (e->f.partner->f.pairState & kPairControllerEnabled) && e->f.shared)
        e->f.shared->sharedFlags |= kSharedDualViewActive;
    if (void* second = SecondVsl(e)) {
        uint32_t copy[5];
        std::memcpy(copy, mode, sizeof(copy));
        VslSetModeEx(second, e->f.controllerIndex, copy, request.surfaceBase, request.pitch, 1);
        FinishSecondChipModeSet(e);
    }
    uint32_t reply = controllers;
    // A display switch the system validated takes effect with this mode set.
    if (e->f.shared && e->f.shared->switchValidated == 1) {
        uint32_t switched = 0;
        if (ApplyDisplaySwitch(e, e->f.forcedMask, &switched) == 0) reply = switched;
        SaveVslSettings(e);
        e->f.shared->switchValidated = 0;
    }
    std::memcpy(p->OutputBuffer, &reply, 4);
    p->StatusBlock->Information = 4;
    e->modeSet = 1;
    return 0;
}

uint32_t VslGetModeCountIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t count = VslGetModeCount(e->f.hvsl[0]);
    e->modeCount = count;
    std::memcpy(p->OutputBuffer, &count, 4);
    p->StatusBlock->Information = 4;
    return count ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

uint32_t VslGetModeListIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t room = 0;
    std::memcpy(&room, p->InputBuffer, 4);
    // The caller's word cannot make VSL write past the output buffer.
    if (room > p->OutputBufferLength / kModeEntryBytes) room = p->OutputBufferLength / kModeEntryBytes;
    uint32_t n = VslGetModeList(e->f.hvsl[0], e->f.controllerIndex, p->OutputBuffer, room);
    if (n == 0) return ERROR_INSUFFICIENT_BUFFER;
    e->modeCount = n;
    p->StatusBlock->Information = n * kModeEntryBytes;
    return 0;
}

uint32_t VslGetTimingIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t controller = 0;
    std::memcpy(&controller, p->InputBuffer, 4);
    uint8_t timing[kTimingBytes] = {};
    // An index beyond the controllers, or a controller showing nothing, answers zeros.
    VslGetControllerTiming(e->f.hvsl[0], timing, controller);
    std::memcpy(p->OutputBuffer, timing, sizeof(timing));
    p->StatusBlock->Information = sizeof(timing);
    return 0;
}

// Gamma belongs to the requesting head's driver instance, so a second
// head's ramp never lands in the first head's table.
uint32_t SetGammaTableIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t ok = VslSetGammaTable(e->f.hvsl[0], e->f.controllerIndex, p->InputBuffer);
    if (void* second = SecondVsl(e)) VslSetGammaTable(second, e->f.controllerIndex, p->InputBuffer);
    return ok ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t GetGammaTableIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (VslGetGammaTable(e->f.hvsl[0], e->f.controllerIndex, p->OutputBuffer) == 0) return ERROR_INVALID_PARAMETER;
    p->StatusBlock->Information = kGammaBytes;
    return 0;
}

uint32_t QueryGameGammaIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t on = VslQueryGameGamma(e->f.hvsl[0], e->f.controllerIndex);
    std::memcpy(p->OutputBuffer, &on, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

uint32_t SetGameGammaIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t on = 0;
    std::memcpy(&on, p->InputBuffer, 4);
    uint32_t ok = VslSetGameGamma(e->f.hvsl[0], e->f.controllerIndex, on);
    if (void* second = SecondVsl(e)) VslSetGameGamma(second, e->f.controllerIndex, on);
    return ok ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t GetOverlayTvSettingsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t words[8] = {};
    std::memcpy(words, p->OutputBuffer, kOverlayTvBytes);
    words[0] = kOverlayTvBytes;
    words[2] = readDword(e, "OvlCinemaMode", 0);
    words[4] = readDword(e, "OvlSavedSettings", kDefaultSavedOverlaySettings);
    words[5] = e->overlayTvSetting;
    std::memcpy(p->OutputBuffer, words, kOverlayTvBytes);
    p->StatusBlock->Information = kOverlayTvBytes;
    return 0;
}

// The request is read up to word 5; the reply claims no more bytes than the
// caller's output holds.
uint32_t SetOverlayTvSettingsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t words[6] = {};
    std::memcpy(words, p->InputBuffer, sizeof(words));
    WriteRegistryValue(&e->f.cells[0], "OvlCinemaMode", &words[2], 4);
    WriteRegistryValue(&e->f.cells[0], "OvlSavedSettings", &words[4], 4);
    e->overlayTvSetting = words[5];
    p->StatusBlock->Information = std::min<uint32_t>(kOverlayTvBytes, p->OutputBufferLength);
    return 0;
}

uint32_t SetRotationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t angle = 0;
    std::memcpy(&angle, p->InputBuffer, 4);
    // Anything but a quarter-turn count restores the angle the display-change
    // state word holds.
    if (angle > 3) angle = e->f.displayChangeState;
    e->f.dwordOptions1[dw1::RotationAngle] = angle;
    static constexpr char16_t kName[] = u"RotationAngle";
    VideoPortSetRegistryParameters(e, reinterpret_cast<const WCHAR*>(kName), &angle, 4);
    return 0;
}

// Which rotations the board refuses is the unsupported-rotation query's
// answer; this one only takes the display driver's rotation code.
uint32_t QueryRotationIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET*) { return 0; }

uint32_t SetTrackRotationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t track = 0;
    std::memcpy(&track, p->InputBuffer, 4);
    e->f.dwordOptions1[dw1::TrackRotation] = track;
    static constexpr char16_t kName[] = u"TrackRotation";
    VideoPortSetRegistryParameters(e, reinterpret_cast<const WCHAR*>(kName), &track, 4);
    UpdateRotationWords(e);
    SignalEvent(e, e->f.modeChangeEvent);
    return 0;
}

// Input words 1 and 2 are the pair to test; each 4-byte entry {a, b, c, d}
// of "NotSupportedRotationModes" names the pair (a x 100 + b, c x 100 + d).
// 0 for a listed pair, 87 for another, 1 when the registry lists none.
uint32_t QueryUnsupportedRotationsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t words[3] = {};
    std::memcpy(words, p->InputBuffer, sizeof(words));
    uint8_t list[kUnsupportedRotationBytes];
    RegistryBytes r{list, sizeof(list), 0};
    static constexpr char16_t kName[] = u"NotSupportedRotationModes";
    if (VideoPortGetRegistryParameters(e, reinterpret_cast<const WCHAR*>(kName), 0, &copyFirstBytes, &r) != 0)
        return ERROR_INVALID_FUNCTION;
    for (uint32_t i = 0; i + 4 <= r.length; i += 4) {
        const uint8_t* x = list + i;
        if (x[0] * 100u + x[1] == words[1] && x[2] * 100u + x[3] == words[2]) return 0;
    }
    return ERROR_INVALID_PARAMETER;
}

// The largest value of the controller's reservation list is the status itself.
uint32_t VslQueryReservationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    return VslGetLargestReservation(e->f.hvsl[0], e->f.controllerIndex);
}

// The request names a reservation record and a key word in the caller's
// memory; the status is the layer's answer (1 done, 0 refused). A short
// request or an unknown sub-function does nothing.
uint32_t VslReservationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::ReservationRequest q{};
    if (p->InputBuffer == nullptr || p->InputBufferLength < sizeof(q)) return 0;
    std::memcpy(&q, p->InputBuffer, sizeof(q));
    if (!callerMemory(q.record, sizeof(kvl::ReservationRecord), IoReadAccess) ||
        !callerMemory(q.result, 4, IoWriteAccess))
        return ERROR_INVALID_PARAMETER;
    kvl::ReservationRecord r{};
    std::memcpy(&r, Ulong32ToPtr<void>(q.record), sizeof(r));
    void* vsl = e->f.hvsl[0];
    const uint32_t controller = e->f.controllerIndex;
    switch (r.function) {
        case kvl::kReservationAdd: {
            uint32_t key = 0;
            uint32_t result = VslAddReservation(vsl, controller, r.value, &key);
            std::memcpy(Ulong32ToPtr<void>(q.result), &key, 4);
            return result;
        }
        case kvl::kReservationRemove: return VslRemoveReservation(vsl, controller, r.key);
        case kvl::kReservationChange: return VslChangeReservation(vsl, controller, r.key, r.value);
        default: return 0;
    }
}

// Only a board that decodes the legacy ranges has a first instance to tell;
// instance 1 is the second one itself.
uint32_t VslNotifySecondInstanceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    if (e->f.legacyDecode && e->f.controllerIndex != 1) VslNotifySecondInstance(e->f.hvsl[0], e->f.controllerIndex);
    return 0;
}

// The display driver's controller requests concern controller 0 of the first VSL instance.
uint32_t VslControllerCommandIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t words[3] = {};
    std::memcpy(words, p->InputBuffer, sizeof(words));
    return VslReserveOverlay(e->f.hvsl[0], 0, words[0], words[1], words[2]) ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t VslClearControllerStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    VslReleaseOverlay(e->f.hvsl[0], 0);
    return 0;
}

uint32_t VslQueryControllerStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    return VslIsOverlayReserved(e->f.hvsl[0], 0) ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t VslSetControllerFlagIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t word = 0;
    std::memcpy(&word, p->InputBuffer, 4);
    if (word == 1) VslSetControllerEventFlag(e->f.hvsl[0], 0);
    else VslClearControllerEventFlag(e->f.hvsl[0], 0);
    return 0;
}

// The display driver numbers the primary's tilings from 1 (linear) to 4
// (macro and micro); VSL from 0.
uint32_t VslSetTilingModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t mode = 0;
    std::memcpy(&mode, p->InputBuffer, 4);
    if (mode < 1 || mode > 4) return ERROR_INVALID_PARAMETER;
    return VslSetInstancePowerFlag(e->f.hvsl[0], e->f.controllerIndex, mode - 1) ? 0 : ERROR_INVALID_PARAMETER;
}

}  // namespace hlxqm
