/*
 * Locates the partner chip on PCI bus 1, records and maps its ranges, and settles which chip fills
 * the first set of fields in the FixedPart. SetUpSecondChip is the entry for detection and runs
 * probe, mapping and selection in that order, since each step reads what the one before it stored.
 * A failed probe or mapping empties both second ranges and sets DisableBorealis, so other code can
 * test that flag. Selection may swap the two sets, so afterwards the second set does not
 * necessarily describe the chip found on bus 1.
 */
#include "miniport/core/second_chip.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "include/pci.h"
#include "miniport/core/detect.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

constexpr uint32_t kSecondBus = 1;
constexpr uint32_t kDevicesScanned = 8;
// Each mask does two jobs: it strips the low bits of a BAR, and inverted plus one it gives the
// window's length, as ~0xFE000000 + 1 = 0x02000000.
constexpr uint32_t kRegisterMask = 0xFFFF0000u;     // the second chip decodes 64 KB of registers
constexpr uint32_t kFrameBufferMask = 0xFE000000u;  // ... and 32 MB of frame buffer
constexpr uint32_t kMoveDown = 64u << 20;
constexpr uint32_t kChipIdRegister = 960;
constexpr uint32_t kUniqueFrameBuffer = 21, kUniqueRegisters = 23;

// Pairing ids: the master's first, in either order on the board.
constexpr uint16_t kPairs[][2] = {{0x7D10, 0x7D11}, {0x7D18, 0x7D19}};

// What the probe reads of each candidate: the header and the first device-specific words.
struct ChipConfig {
    pci::ConfigHeader header;
    uint32_t deviceSpecific[3];
};
// The probe reads raw configuration bytes into this struct, so it must have no padding: 64 bytes
// of header and three words make 76.
static_assert(sizeof(ChipConfig) == 76);

constexpr uint32_t kFrameBufferBar = 0;

// The first memory BAR after the frame buffer's is the register aperture.
uint32_t registerBar(const pci::ConfigHeader& h) {
    // Empty BARs and I/O BARs, which have bit 0 set, are passed over. The value comes back with
    // its low flag bits, so the caller masks it.
    for (uint32_t i = kFrameBufferBar + 1; i < std::size(h.BaseAddresses); ++i) {
        uint32_t bar = h.BaseAddresses[i];
        if (bar != 0 && !(bar & 1)) return bar;
    }
    return 0;
}

}  // namespace

bool NamesMasterChip(uint32_t chipIdRegister) {
    // The id sits in the upper half of the register: 0x7D100000 gives 0x7D10, a leading chip,
    // while 0x7D110000 does not.
    uint32_t id = chipIdRegister >> 16;
    return id == kPairs[0][0] || id == kPairs[1][0];
}

bool IsPairedChip(const HwDeviceExtension* e, const pci::ConfigHeader& ours, const pci::ConfigHeader& theirs) {
    constexpr uint32_t kNeeded = af::kDualChip | af::kMemoryRevision;
    // Both flags must be set; one alone is not enough.
    if ((e->f.adapterFlags & kNeeded) != kNeeded) return false;
    if (ours.SubVendorID != kVendorId || theirs.SubVendorID != kVendorId) return false;
    uint16_t a = ours.SubSystemID, b = theirs.SubSystemID;
    for (const auto& p : kPairs)
        if ((a == p[0] && b == p[1]) || (a == p[1] && b == p[0])) return true;
    return false;
}

uint32_t ProbeSecondChip(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    ChipConfig ours{};
    uint32_t n = 0;
    if (ReadOwnConfig(e, &ours, 0, sizeof(ours), &n) != 0) return ERROR_DEV_NOT_EXIST;
    for (uint32_t device = 0; device < kDevicesScanned; ++device) {
        uint32_t slot = pci::SlotNumber(device, 0);
        ChipConfig theirs{};
        // ReadBusConfig returns 0 even for a short transfer, so the byte count has to be checked
        // here as well.
        if (ReadBusConfig(e, kSecondBus, slot, 0, &theirs, sizeof(theirs), &n) != 0 || n < sizeof(theirs)) continue;
        // Our own chip answers on this bus as well: same BAR, not a partner.
        uint32_t fbBar = theirs.header.BaseAddresses[kFrameBufferBar];
        if (!IsPairedChip(e, ours.header, theirs.header) || fbBar == ours.header.BaseAddresses[kFrameBufferBar])
            continue;

        // Only the memory decode bit is added; the other command bits go back as they were read.
        auto command = static_cast<uint16_t>(theirs.header.Command | pci::kCommandMemory);
        WriteBusConfig(e, kSecondBus, slot, offsetof(pci::ConfigHeader, Command), &command, sizeof(command), &n);
        uint32_t fbStart = fbBar & kFrameBufferMask;
        // Two chips decoding one address: move the partner below ours.
        if (fbStart == static_cast<uint32_t>(f.frameBuffer.start)) {
            // A shared base of 0xE8000000 puts the partner at 0xE4000000. The step is a multiple
            // of 32 MB, so the new base stays aligned, and the BAR's low bits are carried over
            // unchanged.
            fbStart -= kMoveDown;
            uint32_t bar = fbStart | (fbBar & ~kFrameBufferMask);
            WriteBusConfig(e, kSecondBus, slot, offsetof(pci::ConfigHeader, BaseAddresses[kFrameBufferBar]), &bar,
                           sizeof(bar), &n);
        }
        f.frameBuffer2 = {fbStart, ~kFrameBufferMask + 1, false};
        f.registers2 = {registerBar(theirs.header) & kRegisterMask, ~kRegisterMask + 1, false};
        return 0;
    }
    return ERROR_DEV_NOT_EXIST;
}

uint32_t MapSecondChipRanges(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    uint32_t length = f.frameBuffer2.length / 2;
    // A zero length skips the mapping and takes the same failure path as a mapping that was
    // refused.
    auto* fb = length ? static_cast<uint8_t*>(MapPhysical(e, f.frameBuffer2.start, &length, FrameBufferSpace(e)))
                      : nullptr;
    if (fb == nullptr) {
        LogError(e, kvl::MSG_MAP_RANGES_FAILED, kUniqueFrameBuffer);
        return ERROR_DEV_NOT_EXIST;
    }
    length = f.registers2.length;
    auto* regs =
        static_cast<volatile uint32_t*>(MapPhysical(e, f.registers2.start, &length, VIDEO_MEMORY_SPACE_MEMORY));
    if (regs == nullptr) {
        VideoPortUnmapMemory(e, fb, 0);
        LogError(e, kvl::MSG_MAP_RANGES_FAILED, kUniqueRegisters);
        return ERROR_DEV_NOT_EXIST;
    }
    // The fields are stored only once both mappings exist, so a non-null regs2Mapped also means
    // that the frame buffer is mapped. The length is worked out again because the local one now
    // holds the register size.
    f.fb2Mapped = fb;
    f.fb2MappedLength = f.frameBuffer2.length / 2;
    f.regs2Mapped = regs;
    return 0;
}

void SelectMasterChip(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    if (f.regs2Mapped == nullptr) return;
    // The id is read from the second chip's own registers; the index counts 32-bit words, so 960
    // is byte offset 3840.
    if (!NamesMasterChip(VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(f.regs2Mapped + kChipIdRegister))))
        return;
    // Ranges, mappings and mapped length move together, so each pointer still belongs to the
    // physical range beside it.
    std::swap(f.frameBuffer, f.frameBuffer2);
    std::swap(f.registers, f.registers2);
    std::swap(f.fbMapped, f.fb2Mapped);
    std::swap(f.fbMappedLength, f.fb2MappedLength);
    std::swap(f.regsMapped, f.regs2Mapped);
}

void SetUpSecondChip(HwDeviceExtension* e) {
    if (ProbeSecondChip(e) != 0 || MapSecondChipRanges(e) != 0) {
        // The probe may have filled these ranges before the mapping failed, so they are emptied
        // again.
        e->f.frameBuffer2 = e->f.registers2 = PhysRange{};
        Set(e, ff::DisableBorealis);
        return;
    }
    SelectMasterChip(e);
}

}  // namespace hlxqm
