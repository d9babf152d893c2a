// The AGP link between the adapter and the chipset's AGP bridge.
#include "miniport/core/agp.h"

#include "miniport/core/detect.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

// AGP status and command bits (both ends).
constexpr uint32_t kStatusRates = 0x7;
constexpr uint32_t kStatus8x = 0x2;   // in AGP 3.0 signalling
constexpr uint32_t kStatus4x = 0x1;   // in AGP 3.0 signalling
constexpr uint32_t kStatusAgp3 = 0x8;
constexpr uint32_t kStatusFastWrite = 0x10;
constexpr uint32_t kStatusSideBand = 0x200;
constexpr uint32_t kCommandEnable = 0x100;
constexpr uint32_t kCommandSideBand = 0x200;
constexpr uint32_t kCommandFastWrite = 0x10;

// The adapter's own AGP capability sits at a fixed place in its configuration.
constexpr uint32_t kOwnStatus = 0x5C;
constexpr uint32_t kOwnCommand = 0x60;

constexpr uint32_t kPciStatusCapList = 0x10;
constexpr uint8_t kCapIdAgp = 2;
constexpr uint8_t kClassBridge = 6;
constexpr uint32_t kBridgeSlots = 256;

bool agpWanted(const HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    return (f.adapterFlags & af::kAgpEnabledByBios) && !(f.adapterFlags & af::kSecondFunction) &&
           !HasAny(e, ff::DisableAGP);
}

uint32_t readBridge(HwDeviceExtension* e, uint32_t slot, uint32_t offset) {
    uint32_t v = 0, n = 0;
    if (ReadBusConfig(e, 0, slot, offset, &v, 4, &n) != 0 || n != 4) return 0xFFFFFFFFu;
    return v;
}
void writeBridge(HwDeviceExtension* e, uint32_t slot, uint32_t offset, uint32_t v) {
    uint32_t n = 0;
    WriteBusConfig(e, 0, slot, offset, &v, 4, &n);
}
uint32_t readOwn(HwDeviceExtension* e, uint32_t offset) {
    uint32_t v = 0, n = 0;
    if (ReadOwnConfig(e, &v, offset, 4, &n) != 0) return 0;
    return v;
}
void writeOwn(HwDeviceExtension* e, uint32_t offset, uint32_t v) {
    uint32_t n = 0;
    WriteOwnConfig(e, &v, offset, 4, &n);
}

// The AGP capability in one function's list, 0 when it has none. The walk
// is bounded: a looping list must not hang detection.
uint32_t agpCapability(HwDeviceExtension* e, uint32_t slot) {
    uint32_t header = readBridge(e, slot, 0);
    if ((header & 0xFFFF) == 0xFFFF) return 0;
    uint32_t classWord = readBridge(e, slot, 8);
    if ((classWord >> 24) != kClassBridge) return 0;
    if (!((readBridge(e, slot, 4) >> 16) & kPciStatusCapList)) return 0;
    uint32_t cap = readBridge(e, slot, 0x34) & 0xFC;
    for (int guard = 0; cap >= 0x40 && guard < 48; ++guard) {
        uint32_t word = readBridge(e, slot, cap);
        if ((word & 0xFF) == kCapIdAgp) return cap;
        cap = (word >> 8) & 0xFC;
    }
    return 0;
}

// Rate bits r (AGP 2.0 signalling) mean 1x, 2x, 4x: the highest common one
// not above the requested level.
bool commonRate(uint32_t rates, uint32_t level, uint32_t* bits, uint8_t* rate) {
    for (int b = 2; b >= 0; --b) {
        uint32_t r = 1u << b;
        if ((rates & r) && r <= level) {
            *bits = r;
            *rate = static_cast<uint8_t>(r);
            return true;
        }
    }
    return false;
}

}  // namespace

AgpBridge FindAgpBridge(HwDeviceExtension* e) {
    for (uint32_t slot = 0; slot < kBridgeSlots; ++slot) {
        uint32_t cap = agpCapability(e, slot);
        if (cap == 0) continue;
        AgpBridge b{slot, cap, readBridge(e, slot, cap + 4), readBridge(e, slot, cap + 8)};
        uint16_t vendor = static_cast<uint16_t>(readBridge(e, slot, 0));
        // A 3.0 bridge that the system BIOS left disabled is passed over only
        // on one vendor's chipsets, whose disabled port stays unusable.
        if ((b.command & kCommandEnable) || !(b.status & kStatusAgp3) || vendor != 0x8086) return b;
    }
    return AgpBridge{};
}

bool ProgramAgpBridge(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    if (!agpWanted(e)) return false;
    AgpBridge b = FindAgpBridge(e);
    if (b.capability == 0 || !(b.status & kStatusSideBand)) return false;
    uint32_t level = f.dwordOptions1[0];
    uint32_t own = readOwn(e, kOwnCommand);
    writeOwn(e, kOwnCommand, own & ~kCommandEnable);
    writeBridge(e, b.slot, b.capability + 8, b.command & ~kCommandEnable);

    uint32_t bits = 0;
    uint8_t rate = 0, mode = 2;
    if (b.status & kStatusAgp3) {
        mode = 3;
        if ((b.status & kStatus8x) && level == 8) bits = 2, rate = 8;
        else if (b.status & kStatus4x) bits = 1, rate = 4;
        else bits = level & kStatusRates;
    } else if (!commonRate(readOwn(e, kOwnStatus) & b.status & kStatusRates, level, &bits, &rate)) {
        // No rate both ends speak: leave the link disabled.
        return false;
    }
    uint32_t bridgeCommand = (b.command & ~(kStatusRates | kCommandEnable)) | bits | kCommandSideBand;
    uint32_t ownCommand = (own & ~(kStatusRates | kCommandEnable)) | bits | kCommandSideBand;
    writeBridge(e, b.slot, b.capability + 8, bridgeCommand);
    writeOwn(e, kOwnCommand, ownCommand);
    // The target must be listening before the master starts.
    writeBridge(e, b.slot, b.capability + 8, bridgeCommand | kCommandEnable);
    writeOwn(e, kOwnCommand, ownCommand | kCommandEnable);
    f.agpRate = rate;
    f.agpMode = mode;
    return true;
}

void ConfigureAgpRate(HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    if (!agpWanted(e) || !HasAny(e, ff::DisableAGPFW)) return;
    switch (f.chipFamily) {
        case family::LT40: case family::LT41: case family::PZ1: case family::IX1: case family::LT44:
        case family::LT42: case family::PZ2: return;
        default: break;
    }
    if (f.chipFamily == family::KT51 && (f.stepping == 1 || f.stepping == 2)) return;
    AgpBridge b = FindAgpBridge(e);
    if (b.capability == 0 || (b.status & (kStatus8x | kStatusFastWrite)) != (kStatus8x | kStatusFastWrite)) return;
    uint32_t own = readOwn(e, kOwnCommand);
    uint32_t bridge = readBridge(e, b.slot, b.capability + 8);
    writeOwn(e, kOwnCommand, own & ~kCommandEnable);
    writeBridge(e, b.slot, b.capability + 8, bridge & ~kCommandEnable);
    own = (own & ~(kCommandEnable | kCommandFastWrite)) | 0x2;
    bridge = (bridge & ~(kCommandEnable | kCommandFastWrite)) | 0x2;
    writeBridge(e, b.slot, b.capability + 8, bridge);
    writeOwn(e, kOwnCommand, own);
    writeBridge(e, b.slot, b.capability + 8, bridge | kCommandEnable);
    writeOwn(e, kOwnCommand, own | kCommandEnable);
}

void EnableBridgeWrites(HwDeviceExtension* e) {
    if (e->f.chipFamily != family::IX1 && e->f.chipFamily != family::LT44) return;
    if (!HasAny(e, ff::DisableAGP)) return;
    AgpBridge b = FindAgpBridge(e);
    if (b.capability) writeBridge(e, b.slot, b.capability + 8, b.command | kCommandEnable);
}

}  // namespace hlxqm
