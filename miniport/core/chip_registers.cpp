// The display driver's raw doors: the registry IOCTLs, the video-BIOS call,
// IOCTL_KVL_ACCESS_CHIP_REGISTER and IOCTL_KVL_ADJUST_AGP_BRIDGE.
#include <cstring>

#include "include/pci.h"
#include "miniport/core/agp.h"
#include "miniport/core/chip_registers.h"
#include "miniport/core/services.h"
#include "platform/core/lowmem.h"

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

// The registry request's addresses come from the caller and are followed
// only once they are known to lie in committed memory: the name byte by byte
// up to its zero, the data range whole (writable when a read fills it).
// The checked name is copied, so the registry never reads the caller's.
bool takeName(uint32_t address, char (&name)[kvl::kRegistryNameBytes]) {
    const auto* src = static_cast<const char*>(Ulong32ToPtr(address));
    for (uint32_t i = 0; i < kvl::kRegistryNameBytes; ++i) {
        if (!lowmem::IsCommitted(src + i, 1)) return false;
        name[i] = src[i];
        if (name[i] == 0) return i > 0;
    }
    return false;
}

// Steps shared by both registry IOCTLs: the request (from whichever buffer
// holds all 12 bytes: they are one system buffer), its words, the name.
bool takeRegistryRequest(const VIDEO_REQUEST_PACKET* p, kvl::RegistryRequest* r,
                         char (&name)[kvl::kRegistryNameBytes], lowmem::Access dataAccess) {
    const void* from = p->InputBufferLength >= sizeof *r ? p->InputBuffer : p->OutputBuffer;
    if (from == nullptr) return false;
    std::memcpy(r, from, sizeof *r);
    if (r->name == 0 || r->data == 0 || r->length == 0) return false;
    if (!lowmem::IsCommitted(Ulong32ToPtr(r->data), r->length, dataAccess)) return false;
    return takeName(r->name, name);
}

// Words 4 and 8 of the reply are the request's (a read's carries the value's
// length). Only an output that holds the record receives it.
uint32_t registryReply(VIDEO_REQUEST_PACKET* p, const kvl::RegistryRequest& r) {
    if (p->OutputBuffer != nullptr && p->OutputBufferLength >= sizeof r) {
        auto* out = static_cast<uint8_t*>(p->OutputBuffer);
        std::memcpy(out + offsetof(kvl::RegistryRequest, data), &r.data, 8);
        p->StatusBlock->Information = sizeof r;
    }
    return 0;
}

}  // namespace

uint32_t ReadRegistryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::RegistryRequest r;
    char name[kvl::kRegistryNameBytes];
    if (!takeRegistryRequest(p, &r, name, lowmem::Access::Write)) return ERROR_INSUFFICIENT_BUFFER;
    // A value longer than the buffer leaves its first bytes there; the
    // length stays as sent and the read fails.
    uint32_t valueLength = 0;
    if (ReadRegistryValuePrefix(&e->f.cells[0], name, Ulong32ToPtr(r.data), r.length, &valueLength) == 0 ||
        valueLength == 0 || valueLength > r.length)
        return ERROR_INSUFFICIENT_BUFFER;
    r.length = valueLength;
    return registryReply(p, r);
}

uint32_t WriteRegistryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::RegistryRequest r;
    char name[kvl::kRegistryNameBytes];
    if (!takeRegistryRequest(p, &r, name, lowmem::Access::Read)) return ERROR_INSUFFICIENT_BUFFER;
    if (WriteRegistryValue(&e->f.cells[0], name, Ulong32ToPtr(r.data), r.length) == 0)
        return ERROR_INSUFFICIENT_BUFFER;
    return registryReply(p, r);
}

// The BIOS's own result is not reported: the caller reads the registers.
uint32_t CallVideoBiosIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::BiosCallRegisters r;
    std::memcpy(&r, p->InputBuffer, sizeof r);
    VIDEO_X86_BIOS_ARGUMENTS a{r.ax, r.bx, r.cx, r.dx, r.si, r.di, 0};
    CallVideoBios(&e->f.cells[0], &a);
    r.size = sizeof r;
    r.ax = static_cast<uint16_t>(a.Eax);
    r.bx = static_cast<uint16_t>(a.Ebx);
    r.cx = static_cast<uint16_t>(a.Ecx);
    r.dx = static_cast<uint16_t>(a.Edx);
    r.si = static_cast<uint16_t>(a.Esi);
    r.di = static_cast<uint16_t>(a.Edi);
    std::memcpy(p->OutputBuffer, &r, sizeof r);
    p->StatusBlock->Information = sizeof r;
    return 0;
}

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
