// The video port's power, interface-query and reset callbacks. Adapter power
// runs the BIL sequences; a display child's power goes to VSL.
#include <initializer_list>

#include "miniport/bil/bil.h"
#include "miniport/core/agp.h"
#include "miniport/core/bil_glue.h"
#include "miniport/core/detect.h"
#include "miniport/core/ioctl.h"
#include "miniport/vsl/power_states.h"

namespace hlxqm {

namespace {

constexpr VP_STATUS k87 = ERROR_INVALID_PARAMETER;
constexpr uint32_t kAdapterId = 0xFFFFFFFFu;
constexpr uint32_t kIndexIdBit = 0x10000000u;
constexpr uint32_t kNotImplemented = 0x80004001u;
constexpr uint32_t kPowerOn = 1, kHibernate = 5, kShutdown = 6;
// What VSL's controllers hear of the adapter: on, or off whatever the depth.
constexpr uint32_t kVslPowerOff = 2;
// AVLib's power notices.
constexpr uint32_t kNoticePowerDown = 7, kNoticePowerUp = 9;
// The RqmAdapter's state flags on a power-down: bit 0 asleep, bit 1 the
// display driver saves its movable blocks around its next mode switch.
constexpr uint32_t kRqmAsleep = 0x1, kRqmLowPower = 0x3;
// Register 20 bit 24: the board's displays are switched by index on their
// own controller.
constexpr uint32_t kDisplaysByIndex = 0x01000000u;

// Ids the port may send that name no child of ours: accepted, no action.
bool acceptedOtherId(uint32_t id) {
    return (id >= 0x80000003u && id <= 0x80000005u) || (id >= 0x80000007u && id <= 0x80000009u) ||
           (id >= 0x8000000Bu && id <= 0x8000000Du);
}

struct TypeId {
    uint32_t id;
    uint32_t maskIndex;  // into displayTypeMasks
};
// Display-type ids by the type's mask in the extension (CRT, LCD, DFP, TV).
constexpr TypeId kTypeIds[] = {{kvl::kChildType0, 0}, {kvl::kChildType1, 1}, {kvl::kChildType2, 2}, {kvl::kChildType3, 3}};

bool onFamily(uint32_t family, std::initializer_list<uint32_t> list) {
    for (uint32_t f : list) {
        if (f == family) return true;
    }
    return false;
}
bool displayGateFamily(uint32_t family) {
    using namespace family;
    return onFamily(family, {LT41, PZ1, IX1, LT44, LT42, PZ2, KT52, PZ3});
}
bool childrenFirstFamily(uint32_t family) {
    using namespace family;
    return onFamily(family, {PZ1, PZ2, PZ3, IX1, LT44});
}

uint32_t powerState(PVOID control) {
    return control ? static_cast<VIDEO_POWER_MANAGEMENT*>(control)->PowerState : 0;
}
uint32_t lastAdapterState(const HwDeviceExtension* e) { return e->adapterPowerState ? e->adapterPowerState : kPowerOn; }

void notifyAvlib(HwDeviceExtension* e, uint32_t notice) {
    if (Has(e, ff::DisableAVLIB) || e->avlib.power == nullptr) return;
    e->avlib.power(e->avlib.context, notice);
}

VP_STATUS setChildPowerState(HwDeviceExtension* e, uint32_t display, uint32_t state) {
    FixedPart& f = e->f;
    uint32_t bit = display < 32 ? 1u << display : 0;
    if (state >= 2 && state <= 4) {
        if (!(e->poweredMask & bit)) return 0;
    } else if (state == kHibernate || state == kShutdown) {
        // A board decoding the legacy ranges keeps its displays for the BIOS.
        if (f.legacyDecode) return 0;
        state = 4;
    } else if (state != kPowerOn) {
        return k87;
    }
    HwDeviceExtension* owner = e;
    if (f.partner && (f.partner->f.connectedMask & bit)) owner = f.partner;
    e->lastPoweredDisplay = display;
    auto* hvsl = static_cast<Hvsl*>(owner->f.hvsl[0]);
    if (ReadReg(e, 20) & kDisplaysByIndex)
        VslSetDisplayPowerStateByIndex(hvsl, owner->f.controllerIndex, display, state);
    else
        VslSetDisplayPowerState(hvsl, owner->f.controllerIndex, state, display);
    if (state == kPowerOn) e->poweredMask |= bit;
    else e->poweredMask &= ~bit;
    if (displayGateFamily(f.chipFamily)) {
        uint32_t r10 = ReadReg(e, 10);
        if (state == kPowerOn) WriteReg(e, 10, r10 & ~0x03000000u);
        else if (e->poweredMask == 0) WriteReg(e, 10, r10 | 0x03000000u);
    }
    return 0;
}

uint32_t bilStateFor(uint32_t state) {
    switch (state) {
    case 2: return 2;
    case 3:
    case 4: return 8;
    case 5: return 16;
    default: return 1;
    }
}

VP_STATUS powerDown(HwDeviceExtension* e, uint32_t state) {
    FixedPart& f = e->f;
    if (childrenFirstFamily(f.chipFamily) && e->poweredMask) {
        uint32_t mask = e->poweredMask;
        for (uint32_t d = 0; d < 32; ++d) {
            if (mask & (1u << d)) setChildPowerState(e, d, state);
        }
    }
    // The display driver reads bits 0-1 as "the chip slept: video memory
    // was lost"; bit 2 (the GART pool) outlives the power state.
    if (f.descriptor) f.descriptor->flags = (f.descriptor->flags & kvl::kPoolDescriptorGartReady) | kRqmLowPower;
    notifyAvlib(e, kNoticePowerDown);
    VslSetAdapterPowerState(static_cast<Hvsl*>(f.hvsl[0]), kVslPowerOff);
    if (e->bilReady) BilPowerDown(&e->bil, bilStateFor(state));
    f.forcing = 0;
    e->modeSet = 0;
    e->adapterPowerState = state;
    return 0;
}

VP_STATUS powerUp(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    uint32_t last = lastAdapterState(e);
    if (onFamily(f.chipFamily, {family::IX1, family::LT44}) && Has(e, ff::DisableAGP)) EnableBridgeWrites(e);
    if (e->bilReady) {
        // The board lost its set-up: the full initialisation runs whatever the option says.
        ULONG saved = e->bil.BilControlFlags;
        e->bil.BilControlFlags &= ~BIL_CTL_NO_FULL_INIT;
        BilPowerUpSequence(&e->bil);
        e->bil.BilControlFlags = saved;
        TakeBilResults(e);
    }
    if (!Has(e, ff::DisableBorealis) && f.regs2Mapped) {
        BilInitializeAsicFor(e, 1);
        // The second chip's DACs were re-initialised: the next mode set may calibrate them again.
        if (HasAny(e, ff::DisableDacRecalibration)) Clear(e, ff::DisableDacCalibration);
    }
    if (f.shared) {
        f.shared->timing[0] = 0xFFFFFFFFu;
        f.shared->timing[1] = 0xFFFFFFFFu;
        f.shared->timing[2] = 0;
    }
    ConfigureAgpRate(e);
    VslSetAdapterPowerState(static_cast<Hvsl*>(f.hvsl[0]), kPowerOn);
    if (!childrenFirstFamily(f.chipFamily) && !(ReadReg(e, 20) & kDisplaysByIndex)) {
        VslSetDisplayPowerState(static_cast<Hvsl*>(f.hvsl[0]), 0, kPowerOn, e->lastPoweredDisplay);
    }
    if (f.shared) {
        f.shared->sharedFlags |= 0x20;
        if (last == kHibernate) f.shared->sharedFlags |= 0x100;
    }
    // Bit 1 stays for the display driver, which clears it once it has put
    // its movable blocks back.
    if (f.descriptor) f.descriptor->flags &= ~kRqmAsleep;
    e->lowPowerValidation = 0;
    e->adapterPowerState = kPowerOn;
    notifyAvlib(e, kNoticePowerUp);
    if (!Has(e, ff::DisableDFP) && !Has(e, ff::DisableHotPlugDFP)) {
        uint32_t r161 = ReadReg(e, 161);
        if (!(r161 & 0x100)) WriteReg(e, 161, r161 | 0x200);
    }
    return 0;
}

VP_STATUS setAdapterPowerState(HwDeviceExtension* e, uint32_t state) {
    FixedPart& f = e->f;
    if (f.adapterFlags & af::kSecondFunction) return 0;
    VP_STATUS st = k87;
    if (state >= 2 && state <= kHibernate) return powerDown(e, state);
    if (state == kShutdown) return 0;
    if (state != kPowerOn) return k87;
    uint32_t last = lastAdapterState(e);
    if (last >= 2 && last <= kHibernate) st = powerUp(e);
    // The BIOS of these boards must hear that the driver owns the display again.
    if (f.legacyDecode && onFamily(f.chipFamily, {family::PZ2, family::PZ3})) {
        VIDEO_X86_BIOS_ARGUMENTS a{};
        a.Eax = 0xA085;
        a.Ebx = 0x0800;
        VideoPortInt10(e, &a);
    }
    return st;
}

// The lowest display index of a type's mask; 32 when the type has none.
uint32_t lowestDisplayOfType(const HwDeviceExtension* e, uint32_t id) {
    uint32_t maskIndex = 0;
    for (const TypeId& t : kTypeIds) {
        if (t.id == id) maskIndex = t.maskIndex;
    }
    uint32_t mask = e->f.displayTypeMasks[maskIndex];
    for (uint32_t d = 0; d < 32; ++d) {
        if (mask & (1u << d)) return d;
    }
    return 32;
}

}  // namespace

VP_STATUS HwGetPowerState(PVOID ext, ULONG id, PVOID control) {
    (void)ext;
    uint32_t state = powerState(control);
    bool known = state >= kPowerOn && state <= kHibernate;
    if (id == kAdapterId) return known ? 0 : ERROR_INVALID_FUNCTION;
    bool child = (id & kIndexIdBit) || acceptedOtherId(id) || id <= 0x0FFFFFFFu;
    return child && known ? 0 : k87;
}

VP_STATUS HwSetPowerState(PVOID ext, ULONG id, PVOID control) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    uint32_t state = powerState(control);
    if (id == kAdapterId) return setAdapterPowerState(e, state);
    if (acceptedOtherId(id)) return state >= kPowerOn && state <= kShutdown ? 0 : k87;
    if (id & kIndexIdBit) {
        if (id > 0x1FFFFFFFu) return k87;
        return setChildPowerState(e, id & 0xF, state);
    }
    if (id > 0x0FFFFFFFu) return k87;
    uint32_t display = lowestDisplayOfType(e, id);
    if (display >= 32) return 0;
    return setChildPowerState(e, display, state);
}

VP_STATUS HwQueryInterface(PVOID ext, PVOID query) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    if (Has(e, ff::DisableAVLIB) || e->avlib.main == nullptr) return static_cast<VP_STATUS>(kNotImplemented);
    return e->avlib.main(e->avlib.context, query);
}

// May run at raised IRQL during a system reset: register writes only.
BOOLEAN HwResetHw(PVOID ext, ULONG, ULONG) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    const FixedPart& f = e->f;
    if (f.adapterFlags & af::kSecondFunction) return TRUE;
    auto clear = [e](uint32_t reg, uint32_t bit) { WriteReg(e, reg, ReadReg(e, reg) & ~bit); };
    clear(784, 1u << 21);
    clear(37, 1u << 17);
    clear(72, 1u << 0);
    if (f.adapterFlags & af::kTwoControllers) {
        clear(254, 1u << 25);
        if (f.shared && (f.shared->connectedDisplays[1] & f.displayTypeMasks[2])) clear(180, 1u << 19);
    }
    clear(20, 1u << 16);
    return FALSE;
}

}  // namespace hlxqm
