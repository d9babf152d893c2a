// The AGP link between the adapter and the chipset's AGP bridge.
#include "miniport/core/agp.h"

#include <cstddef>

#include "include/pci.h"
#include "miniport/core/detect.h"
#include "miniport/core/pci_config.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

// The adapter's own AGP capability sits at a fixed place in its configuration.
constexpr uint32_t kOwnAgp = 0x58;
// Derived from the structure so that the offsets follow its layout. With the standard layout,
// status at 4 and command at 8, they come to 0x5C and 0x60.
constexpr uint32_t kOwnStatus = kOwnAgp + offsetof(pci::AgpCapability, AgpStatus);
constexpr uint32_t kOwnCommand = kOwnAgp + offsetof(pci::AgpCapability, AgpCommand);

// A slot number covers device and function together: 32 devices with 8 functions each make 256.
constexpr uint32_t kBridgeSlots = 256;
// On this vendor's chipsets a 3.0 bridge the system BIOS left disabled stays unusable.
constexpr uint16_t kVendorPassedOver = 0x8086;

// The common gate of ProgramAgpBridge and ConfigureAgpRate. EnableBridgeWrites does not use it,
// since it acts only when DisableAGP is set, where this returns false.
bool agpWanted(const HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    return (f.adapterFlags & af::kAgpEnabledByBios) && !(f.adapterFlags & af::kSecondFunction) &&
           !HasAny(e, ff::DisableAGP);
}

uint32_t readBridge(HwDeviceExtension* e, uint32_t slot, uint32_t offset) {
    uint32_t v = 0, n = 0;
    // A failed or short read gives all ones, the value a PCI read returns when no function
    // answers.
    if (ReadBusConfig(e, 0, slot, offset, &v, 4, &n) != 0 || n != 4) return 0xFFFFFFFFu;
    return v;
}
void writeBridge(HwDeviceExtension* e, uint32_t slot, uint32_t offset, uint32_t v) {
    uint32_t n = 0;
    WriteBusConfig(e, 0, slot, offset, &v, 4, &n);
}
uint32_t readOwn(HwDeviceExtension* e, uint32_t offset) {
    uint32_t v = 0, n = 0;
    // Unlike readBridge, a failure gives 0. For the status word that means no rates offered, so
    // commonRate finds nothing and the link stays off.
    if (ReadOwnConfig(e, &v, offset, 4, &n) != 0) return 0;
    return v;
}
void writeOwn(HwDeviceExtension* e, uint32_t offset, uint32_t v) {
    uint32_t n = 0;
    WriteOwnConfig(e, &v, offset, 4, &n);
}

// One function on bus 0, as the capability walk reads it.
struct BusFunction {
    HwDeviceExtension* e;
    uint32_t slot;
};
uint32_t readBusFunction(void* function, uint32_t offset, void* buffer, uint32_t length) {
    auto* b = static_cast<BusFunction*>(function);
    uint32_t n = 0;
    // The result is the number of bytes read; 0 tells the capability walk that the read failed.
    return ReadBusConfig(b->e, 0, b->slot, offset, buffer, length, &n) == 0 ? n : 0;
}

// The AGP capability of a bridge in `slot`, 0 when it is no bridge or has none.
uint32_t agpCapability(HwDeviceExtension* e, uint32_t slot) {
    pci::ConfigId id{};
    uint32_t n = 0;
    // The whole identification block is read in one go and must arrive complete before vendor and
    // class are looked at.
    if (ReadBusConfig(e, 0, slot, 0, &id, sizeof(id), &n) != 0 || n != sizeof(id)) return 0;
    if (id.VendorID == pci::kInvalidVendor || id.BaseClass != pci::kBaseClassBridge) return 0;
    BusFunction function{e, slot};
    return FindCapability(&readBusFunction, &function, pci::kCapIdAgp, sizeof(pci::AgpCapability));
}

uint32_t bridgeCommand(const AgpBridge& b) { return b.capability + offsetof(pci::AgpCapability, AgpCommand); }

// Rate bits r (AGP 2.0 signalling) mean 1x, 2x, 4x: the highest common one
// not above the requested level.
bool commonRate(uint32_t rates, uint32_t level, uint32_t* bits, uint8_t* rate) {
    // Each bit's value is also its rate (4 is 4x), so it can be compared with the level directly.
    // Rates 7 with level 2 give 2x; rates 4 with level 2 give nothing. When this returns false,
    // the outputs are untouched.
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

// Walks bus 0 upwards and returns the first acceptable bridge. A bridge is passed over only when
// it is disabled, speaks AGP 3.0 and comes from the vendor above; any one of these missing makes
// it usable.
AgpBridge FindAgpBridge(HwDeviceExtension* e) {
    for (uint32_t slot = 0; slot < kBridgeSlots; ++slot) {
        uint32_t cap = agpCapability(e, slot);
        if (cap == 0) continue;
        // Status and command are snapshots taken now; later writes to the bridge do not update
        // them.
        AgpBridge b{slot, cap, readBridge(e, slot, cap + offsetof(pci::AgpCapability, AgpStatus)),
                    readBridge(e, slot, cap + offsetof(pci::AgpCapability, AgpCommand))};
        // The read fetches a full dword; the cast keeps the low 16 bits, where the vendor number
        // sits.
        auto vendor = static_cast<uint16_t>(readBridge(e, slot, offsetof(pci::ConfigId, VendorID)));
        if ((b.command & pci::kAgpCommandEnable) || !(b.status & pci::kAgpStatusAgp3) || vendor != kVendorPassedOver)
            return b;
    }
    return AgpBridge{};
}

// Disables both ends, chooses a rate, writes it to both with the enable bit still clear, and
// enables them last. The rate and mode fields are stored only on success, so a false return leaves
// their earlier values.
bool ProgramAgpBridge(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    if (!agpWanted(e)) return false;
    AgpBridge b = FindAgpBridge(e);
    if (b.capability == 0 || !(b.status & pci::kAgpStatusSideBand)) return false;
    uint32_t level = f.dwordOptions1[dw1::AgpLevel];
    uint32_t own = readOwn(e, kOwnCommand);
    // The adapter, as master, stops before the bridge does, so it cannot start a transfer to a
    // target that is already off.
    writeOwn(e, kOwnCommand, own & ~pci::kAgpCommandEnable);
    writeBridge(e, b.slot, bridgeCommand(b), b.command & ~pci::kAgpCommandEnable);

    uint32_t bits = 0;
    uint8_t rate = 0, mode = 2;
    // Under 3.0 signalling the rate bits have other meanings, so commonRate cannot be used. 8x
    // needs a level of exactly 8; with another level, a bridge that offers 4x gets 4x.
    if (b.status & pci::kAgpStatusAgp3) {
        mode = 3;
        if ((b.status & pci::kAgp3Rate8x) && level == 8) bits = pci::kAgp3Rate8x, rate = 8;
        else if (b.status & pci::kAgp3Rate4x) bits = pci::kAgp3Rate4x, rate = 4;
        else bits = level & pci::kAgpRates;
    } else if (!commonRate(readOwn(e, kOwnStatus) & b.status & pci::kAgpRates, level, &bits, &rate)) {
        // No rate both ends speak: leave the link disabled.
        return false;
    }
    // The old rate bits must go before the new one is merged in, and the enable bit is held back
    // until both ends carry the same rate.
    constexpr uint32_t kRateAndEnable = pci::kAgpRates | pci::kAgpCommandEnable;
    uint32_t bridge = (b.command & ~kRateAndEnable) | bits | pci::kAgpCommandSideBand;
    uint32_t ownCommand = (own & ~kRateAndEnable) | bits | pci::kAgpCommandSideBand;
    writeBridge(e, b.slot, bridgeCommand(b), bridge);
    writeOwn(e, kOwnCommand, ownCommand);
    // The target must be listening before the master starts.
    writeBridge(e, b.slot, bridgeCommand(b), bridge | pci::kAgpCommandEnable);
    writeOwn(e, kOwnCommand, ownCommand | pci::kAgpCommandEnable);
    f.agpRate = rate;
    f.agpMode = mode;
    return true;
}

// Takes the link down, drops the fast-write bit at both ends and brings it up again. It acts only
// on 3.0 bridges that offer both 8x and fast writes; the families listed below are left as they
// are.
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
    constexpr uint32_t kFastWrite8x = pci::kAgp3Rate8x | pci::kAgpStatusFastWrite;
    // Both bits are required, hence the comparison with the whole mask: a bridge with only one of
    // them is left alone.
    if (b.capability == 0 || (b.status & kFastWrite8x) != kFastWrite8x) return;
    uint32_t own = readOwn(e, kOwnCommand);
    // The command is read again instead of taken from the snapshot in b, and the rest of the
    // sequence builds on this value.
    uint32_t bridge = readBridge(e, b.slot, bridgeCommand(b));
    writeOwn(e, kOwnCommand, own & ~pci::kAgpCommandEnable);
    writeBridge(e, b.slot, bridgeCommand(b), bridge & ~pci::kAgpCommandEnable);
    constexpr uint32_t kEnableAndFastWrite = pci::kAgpCommandEnable | pci::kAgpCommandFastWrite;
    own = (own & ~kEnableAndFastWrite) | pci::kAgp3Rate8x;
    bridge = (bridge & ~kEnableAndFastWrite) | pci::kAgp3Rate8x;
    // Same order as in ProgramAgpBridge: settings first with enable clear, then the bridge, and
    // the adapter last.
    writeBridge(e, b.slot, bridgeCommand(b), bridge);
    writeOwn(e, kOwnCommand, own);
    writeBridge(e, b.slot, bridgeCommand(b), bridge | pci::kAgpCommandEnable);
    writeOwn(e, kOwnCommand, own | pci::kAgpCommandEnable);
}

// Applies to two families, and only while AGP is switched off by option. Just the bridge gets the
// enable bit; the adapter's own command is not touched.
void EnableBridgeWrites(HwDeviceExtension* e) {
    if (e->f.chipFamily != family::IX1 && e->f.chipFamily != family::LT44) return;
    if (!HasAny(e, ff::DisableAGP)) return;
    AgpBridge b = FindAgpBridge(e);
    if (b.capability) writeBridge(e, b.slot, bridgeCommand(b), b.command | pci::kAgpCommandEnable);
}

}  // namespace hlxqm
