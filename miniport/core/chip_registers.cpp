// IOCTL_KVL_ACCESS_CHIP_REGISTER and IOCTL_KVL_ADJUST_AGP_BRIDGE.
#include <cstring>

#include "include/pci.h"
#include "miniport/core/agp.h"
#include "miniport/core/chip_registers.h"

namespace hlxqm {

namespace {

// RegisterAccess operation bits, done in this order.
constexpr uint32_t kOpReadModifyWrite = 0x4, kOpWrite = 0x2, kOpRead = 0x1;
// Index that reads the adapter's own vendor and device word.
constexpr uint32_t kIdentityIndex = 0xF00;
constexpr uint32_t kRegisterAccessBytes = 16;

// The workaround concerns one host chipset: its AGP bridge at bus 0, device 1.
constexpr uint32_t kAffectedBridgeId = 0x25528086;
constexpr uint32_t kBridgeControl = 0x70;
constexpr uint32_t kBridgeControlBit = 1u << 9;
constexpr uint32_t kCalibrationRegister = 680;
constexpr uint32_t kCalibrationBits = 0x12000;
constexpr FeatureBit kDisableAgp8xCalibrationFix{2, 0x2000000};

uint32_t bridgeSlot() { return pci::SlotNumber(1, 0); }

uint32_t readConfig(uint32_t slot, uint32_t offset) {
    uint32_t v = 0;
    if (HalGetBusDataByOffset(PCIConfiguration, 0, slot, &v, offset, 4) != 4) return 0xFFFFFFFFu;
    return v;
}

void writeConfig(uint32_t slot, uint32_t offset, uint32_t v) {
    HalSetBusDataByOffset(PCIConfiguration, 0, slot, &v, offset, 4);
}

void setBridgeControl(bool on) {
    uint32_t v = readConfig(bridgeSlot(), kBridgeControl);
    writeConfig(bridgeSlot(), kBridgeControl, on ? (v | kBridgeControlBit) : (v & ~kBridgeControlBit));
}

}  // namespace

uint32_t AccessChipRegisterIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (p->InputBuffer == nullptr || p->InputBufferLength != kRegisterAccessBytes || p->OutputBuffer == nullptr ||
        p->OutputBufferLength != 4 || e->f.ioMapped == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t req[4];
    std::memcpy(req, p->InputBuffer, sizeof(req));
    const uint32_t ops = req[0], index = req[1], value = req[2], clearMask = req[3];
    auto* indexPort = reinterpret_cast<volatile ULONG*>(e->f.ioMapped);
    auto* dataPort = indexPort + 1;
    uint32_t result = 0;
    VideoPortWritePortUlong(indexPort, kIdentityIndex);
    // An I/O pair that does not answer with our vendor id is not ours to poke.
    if ((VideoPortReadPortUlong(dataPort) & 0xFFFF) == kVendorId) {
        if (ops & kOpReadModifyWrite) {
            VideoPortWritePortUlong(indexPort, index);
            result = (VideoPortReadPortUlong(dataPort) & ~clearMask) | value;
            VideoPortWritePortUlong(indexPort, index);
            VideoPortWritePortUlong(dataPort, result);
        }
        if (ops & kOpWrite) {
            VideoPortWritePortUlong(indexPort, index);
            VideoPortWritePortUlong(dataPort, value);
            result = value;
        }
        if (ops & kOpRead) {
            VideoPortWritePortUlong(indexPort, index);
            result = VideoPortReadPortUlong(dataPort);
        }
    }
    std::memcpy(p->OutputBuffer, &result, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

uint32_t AdjustAgpBridgeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t request = 0;
    std::memcpy(&request, p->InputBuffer, 4);
    if (request == 1) {
        // Pulse the bridge's control bit; nothing is reported.
        setBridgeControl(false);
        VideoPortStallExecution(5000);
        setBridgeControl(true);
        return 0;
    }
    uint32_t result = 0;
    if (!Has(e, ff::DisableAGP)) {
        AgpBridge b = FindAgpBridge(e);
        // The capability's first dword carries its Version byte in bits 16-23.
        auto version = static_cast<uint8_t>(readConfig(b.slot, b.capability) >> 16);
        bool agp3 = b.capability && pci::AgpMajorVersion(version) >= 3 && (b.status & pci::kAgpStatusAgp3);
        bool affected = agp3 && readConfig(bridgeSlot(), 0) == kAffectedBridgeId;
        if (affected && Has(e, kDisableAgp8xCalibrationFix)) {
            setBridgeControl(false);
        } else if (affected) {
            WriteReg(e, kCalibrationRegister, ReadReg(e, kCalibrationRegister) & ~kCalibrationBits);
            setBridgeControl(true);
            result = 1;
        }
    }
    std::memcpy(p->OutputBuffer, &result, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

}  // namespace hlxqm
