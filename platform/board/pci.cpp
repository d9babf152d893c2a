// PCI configuration space of the board: the host bridge and the AGP bridge on
// bus 0, the adapter's functions (and an optional second chip) on bus 1.
#include <algorithm>
#include <cstring>

#include "platform/board/chip.h"

namespace platform::board {
namespace {

constexpr uint8_t kAdapterAgpCap = 0x58;  // status at 0x5C, command at 0x60
constexpr uint8_t kBridgeAgpCap = 0xA0;
constexpr uint32_t kAgpStatus = 0x1F000217;  // queue depth 32, side-band, fast writes, 1x/2x/4x

void Put16(PciFunction& f, uint32_t off, uint16_t v) { std::memcpy(&f.cfg[off], &v, 2); }
void Put32(PciFunction& f, uint32_t off, uint32_t v) { std::memcpy(&f.cfg[off], &v, 4); }

// The range excludes its end. Bytes never named here keep a zero mask, and pciWrite leaves them
// unchanged.
void SetWritable(PciFunction& f, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to && i < 256; ++i) f.writable[i] = 0xFF;
}

// The capability becomes the only one in the list: the pointer at 52 is set to it and its next
// pointer is 0.
void AddAgpCapability(PciFunction& f, uint8_t at, bool enabled) {
    f.cfg[52] = at;
    f.cfg[6] |= pci::kStatusCapList;
    f.cfg[at] = pci::kCapIdAgp;
    f.cfg[at + 1] = 0;
    f.cfg[at + 2] = 0x30;
    Put32(f, at + 4, kAgpStatus);
    Put32(f, at + 8, enabled ? pci::kAgpCommandEnable | 4 : 0);
    // This must run after the caller's SetWritable, which opens the whole area. It closes the
    // header and the status again and leaves the command at +8 writable.
    for (uint32_t i = at; i < at + 8u; ++i) f.writable[i] = 0;
}

// The length must be a power of two, because pciWrite uses length - 1 as a mask. A BAR never set
// here has length 0 and is held at zero.
void SetBar(PciFunction& f, uint32_t bar, uint64_t physical, uint32_t length, uint32_t flags) {
    f.barLength[bar] = length;
    f.barFlags[bar] = flags;
    Put32(f, 16 + 4 * bar, static_cast<uint32_t>(physical) | flags);
}

PciFunction Bridge(const BridgeConfig& b, uint8_t subClass, uint8_t headerType, bool agpEnabled) {
    PciFunction f;
    f.bus = 0;
    f.slot = b.slot;
    Put16(f, 0, b.vendor);
    Put16(f, 2, b.device);
    Put16(f, 4, pci::kCommandMemory | pci::kCommandBusMaster);
    f.cfg[8] = b.revision;
    f.cfg[10] = subClass;
    f.cfg[11] = 6;
    f.cfg[14] = headerType;
    SetWritable(f, 4, 6);
    SetWritable(f, 12, 14);
    SetWritable(f, 16, 256);
    if (subClass == 0) AddAgpCapability(f, kBridgeAgpCap, agpEnabled);
    // These dwords go in after the capability so that a board can override it. The lower limit
    // protects the standard header, and 0xFC is the last dword that fits.
    for (const auto& [off, v] : b.configDwords)
        if (off >= 0x40 && off <= 0xFC) Put32(f, off & ~3u, v);
    // The true ids stay in cfg; bit 0 of byte 0xFC makes pciRead show the masked pair instead. The
    // bit is ORed in after the board's own dwords so that they cannot undo it.
    if (b.vendor == 0x1106) {
        f.viaIdMask = true;
        f.maskedVendor = b.maskedVendor;
        f.maskedDevice = b.maskedDevice;
        if (b.idMaskSet) f.cfg[0xFC] |= 1;
    }
    return f;
}

struct AdapterSpec {
    uint32_t bus, slot;
    uint16_t device;
    uint8_t subClass;
    uint64_t fbPhysical, regPhysical;
    uint32_t fbLength;
    bool io;
    int chip;               // the chip whose BARs follow rewrites; -1 for the second head
    uint16_t subSystemId;
    uint32_t fbFlags;
};

PciFunction Adapter(const BoardConfig& c, const AdapterSpec& a, uint32_t ioBase) {
    PciFunction f;
    f.bus = a.bus;
    f.slot = a.slot;
    f.chip = a.chip;
    Put16(f, 0, kVendorId);
    Put16(f, 2, a.device);
    // Without legacy decoding the function starts with I/O and memory decoding off, until
    // something writes the command register.
    Put16(f, 4, c.legacyDecoding ? (pci::kCommandIo | pci::kCommandMemory) : 0);
    f.cfg[8] = c.revision;
    f.cfg[10] = a.subClass;
    f.cfg[11] = c.baseClass;
    f.cfg[14] = c.multiFunction ? pci::kHeaderMultiFunction : 0;
    SetBar(f, 0, a.fbPhysical, a.fbLength, a.fbFlags);
    // Flag 0x1 marks an I/O BAR. A function without one keeps length 0 there, so sizing it reads
    // back zero.
    if (a.io) SetBar(f, 1, ioBase, kIoPortCount, 0x1);
    SetBar(f, 2, a.regPhysical, kRegisterApertureBytes, 0);
    Put16(f, 44, c.subVendorId);
    Put16(f, 46, a.subSystemId);
    Put32(f, 48, 0xCFE00000u);  // expansion ROM, decoding off
    f.cfg[60] = 11;
    f.cfg[61] = 1;
    SetWritable(f, 4, 6);
    SetWritable(f, 12, 14);
    // This opens the six BARs only; the subsystem ids at 44 to 47 stay read-only.
    SetWritable(f, 16, 40);
    SetWritable(f, 48, 52);
    SetWritable(f, 60, 61);
    SetWritable(f, 64, 256);
    if (c.agpCapability) {
        AddAgpCapability(f, kAdapterAgpCap, c.agpEnabled);
        // The board's own status replaces the default that AddAgpCapability has just written, and
        // stays read-only like it.
        Put32(f, kAdapterAgpCap + 4, c.adapterAgpStatus);
    }
    return f;
}

}  // namespace

// The list is rebuilt from nothing, so a second call leaves no duplicates. The chips must exist
// first: chip 0 is used without a check, and its addresses go into the BARs.
void BuildPciFunctions(Board::State& s, const BoardConfig& c, uint32_t ioBase) {
    s.functions.clear();
    if (c.hostBridge.present) s.functions.push_back(Bridge(c.hostBridge, 0, 0, c.agpEnabled));
    if (c.agpBridge.present) s.functions.push_back(Bridge(c.agpBridge, 4, 1, false));
    const Chip& first = s.chips[0];
    uint32_t slot0 = pci::SlotNumber(c.adapterDevice, 0);
    s.functions.push_back(Adapter(c, {c.adapterBus, slot0, c.deviceId, c.subClass, first.fbPhysical,
                                      first.regPhysical, c.frameBufferBarBytes, true, 0, c.subSystemId, 0x8},
                                      ioBase));
    if (c.secondFunction) {
        // The second head shows the first chip's addresses but carries chip -1, so rewriting its
        // BARs does not move the chip.
        s.functions.push_back(Adapter(c, {c.adapterBus, pci::SlotNumber(c.adapterDevice, 1), c.secondDeviceId,
                                          c.secondSubClass, first.fbPhysical, first.regPhysical,
                                          c.frameBufferBarBytes, false, -1, c.subSystemId, 0x8}, ioBase));
    }
    if (c.secondChip && s.chips.size() > 1) {
        const Chip& second = s.chips[1];
        // The second chip answers as the next device number on the adapter's bus, with chip index
        // 1, so its BARs move only that chip.
        s.functions.push_back(Adapter(c, {c.adapterBus, pci::SlotNumber(c.adapterDevice + 1, 0),
                                          c.secondChipDeviceId, c.subClass, second.fbPhysical,
                                          second.regPhysical, c.secondChipFbBarBytes, false, 1,
                                          c.secondChipSubSystemId, c.secondChipFbBarFlags}, ioBase));
    }
}

namespace {

// The pointer leads into the functions vector, so it is good only while that stays unchanged; both
// callers take the lock first.
PciFunction* FindFunction(Board::State& s, uint32_t bus, uint32_t slot) {
    for (auto& f : s.functions)
        if (f.bus == bus && f.slot == slot) return &f;
    return nullptr;
}

}  // namespace

uint32_t Board::pciRead(uint32_t bus, uint32_t slot, uint32_t offset, void* buffer, uint32_t length) {
    if (offset >= pci::kConfigSpaceSize || !buffer) return 0;
    uint32_t n = std::min(length, pci::kConfigSpaceSize - offset);
    std::lock_guard<std::mutex> g(s_->lock);
    PciFunction* f = FindFunction(*s_, bus, slot);
    if (!f) {
        // An empty slot reads as all ones and still returns the full count, so a caller tells
        // absence by a vendor id of 0xFFFF and not by the length.
        std::memset(buffer, 0xFF, n);
        return n;
    }
    // The masked ids go into a copy, so code that looks at cfg directly still sees the true ones.
    std::array<uint8_t, 256> view = f->cfg;
    if (f->viaIdMask && (view[0xFC] & 1)) {
        std::memcpy(&view[0], &f->maskedVendor, 2);
        std::memcpy(&view[2], &f->maskedDevice, 2);
    }
    std::memcpy(buffer, &view[offset], n);
    return n;
}

uint32_t Board::pciWrite(uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer, uint32_t length) {
    if (offset >= pci::kConfigSpaceSize || !buffer) return 0;
    uint32_t n = std::min(length, pci::kConfigSpaceSize - offset);
    std::lock_guard<std::mutex> g(s_->lock);
    PciFunction* f = FindFunction(*s_, bus, slot);
    if (!f) return n;  // nobody answers; the write goes nowhere
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t m = f->writable[offset + i];
        // The mask works bit by bit: set bits take the new value and clear bits keep the old one,
        // so a write across read-only bytes changes just the writable part.
        f->cfg[offset + i] = static_cast<uint8_t>((f->cfg[offset + i] & ~m) | (in[i] & m));
    }
    // A BAR keeps only the address bits its length allows; sizing writes of
    // all ones read back the length mask.
    for (uint32_t b = 0; b < 6; ++b) {
        // The loop runs after each write, whatever its offset; BARs that are already in form come
        // out unchanged.
        if (!f->barLength[b]) {
            Put32(*f, 16 + 4 * b, 0);
            continue;
        }
        uint32_t v;
        std::memcpy(&v, &f->cfg[16 + 4 * b], 4);
        uint32_t low = (f->barFlags[b] & 1) ? 3u : 0xFu;
        // A 64 MB BAR with flags 0x8 reads back 0xFC000008 after a write of all ones, from which
        // software finds the size. I/O BARs give up two low bits and memory BARs four.
        v = (v & ~(f->barLength[b] - 1) & ~low) | f->barFlags[b];
        Put32(*f, 16 + 4 * b, v);
    }
    // A chip decodes where its BARs now point (the frame buffer is BAR 0, the registers BAR 2).
    if (f->chip >= 0 && static_cast<size_t>(f->chip) < s_->chips.size()) {
        // This follows the masking above so that the chip gets aligned addresses. A sizing write
        // moves the chip too, until the address is written back.
        Chip& chip = s_->chips[f->chip];
        uint32_t fb, regs;
        std::memcpy(&fb, &f->cfg[16], 4);
        std::memcpy(&regs, &f->cfg[24], 4);
        if (f->barLength[0]) chip.fbPhysical = fb & ~0xFu;
        if (f->barLength[2]) chip.regPhysical = regs & ~0xFu;
    }
    return n;
}

bool Board::pciPresent(uint32_t bus, uint32_t slot) const {
    std::lock_guard<std::mutex> g(s_->lock);
    for (const auto& f : s_->functions)
        if (f.bus == bus && f.slot == slot) return true;
    return false;
}

std::vector<std::pair<uint32_t, uint32_t>> Board::adapterFunctions() const {
    std::lock_guard<std::mutex> g(s_->lock);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& f : s_->functions) {
        uint16_t vendor;
        std::memcpy(&vendor, &f.cfg[0], 2);
        // The device test leaves out a second chip, which sits at the next device number, so the
        // list holds the functions of the main adapter.
        if (vendor == kVendorId && f.bus == config_.adapterBus && pci::SlotDevice(f.slot) == config_.adapterDevice)
            out.emplace_back(f.bus, f.slot);
    }
    return out;
}

// Zero stands for a bar number out of range, a function that is not there and a BAR that is not
// implemented alike.
uint32_t Board::barLength(uint32_t bus, uint32_t slot, uint32_t bar) const {
    if (bar >= 6) return 0;
    std::lock_guard<std::mutex> g(s_->lock);
    for (const auto& f : s_->functions)
        if (f.bus == bus && f.slot == slot) return f.barLength[bar];
    return 0;
}

}  // namespace platform::board
