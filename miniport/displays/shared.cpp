// Shared routines of the controller and display objects.
#include "miniport/displays/shared.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/services.h"
#include "miniport/displays/displays.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/timing.h"

namespace hlxqm {

namespace {

// The position of a rate is its code, so 60 Hz is code 2 and 30 Hz is code 17. The order is
// therefore fixed: moving an entry would change the meaning of stored codes and of the bit sets
// built from them, which is why the values need not ascend.
constexpr uint8_t kRefreshRates[kRefreshCodeCount] = {50, 56, 60, 67, 70, 72, 75, 76, 85,
                                                      90, 100, 120, 140, 150, 160, 200, 40, 30};
constexpr uint32_t kLevelThresholds[] = {0, 51, 102, 153, 204};
constexpr uint32_t kBiosTableBytes = 96;
constexpr uint32_t kHdtvOffsetWord = 56;
constexpr uint32_t kHdtvBytes = 12;
constexpr uint32_t kBiosDisplayPower = 0xA08E;

// BIOS device index per display type.
struct DeviceIndexRow {
    uint32_t type;
    uint32_t index;
};
constexpr DeviceIndexRow kBiosDeviceIndex[] = {
    {dtype::kLcd, 0}, {dtype::kCrt, 1}, {dtype::kTv, 2}, {dtype::kDfp, 3}, {dtype::kCrt2, 5}, {dtype::kDfpx, 7},
};

// Copies entries until the one with width 0 that ends each table, or until `capacity` is reached.
// A null `out` gives 0, so this cannot be used to ask for the size needed.
uint32_t listModes(const HcuBuiltInMode* table, VslModeRecord* out, uint32_t capacity) {
    uint32_t n = 0;
    for (const HcuBuiltInMode* e = table; e->mode.width != 0 && n < capacity && out; ++e) out[n++] = e->mode;
    return n;
}

uint32_t findTiming(const HcuBuiltInMode* table, const VslModeRecord* mode, VslCrtcTiming* out) {
    if (mode == nullptr || out == nullptr) return 0;
    const HcuBuiltInMode* e = HcuFindTableEntry(table, mode->width, mode->height, mode->refreshRate);
    if (e == nullptr) return 0;
    *out = e->timing;
    return 1;
}

// Controller capability bits of the bandwidth bookkeeping.
constexpr uint32_t kCapsStateSwitching = 0x2000, kCapsDualChannel = 0x400000;
constexpr uint32_t kPllPanelLink = 0x33, kPllPanelLinkControl = 0x30;
constexpr uint32_t kHighBandwidthClock = 10000;

// a - b, 0 when b is larger.
HcuFixed less(HcuFixed a, HcuFixed b) { return HcuFixedAtLeast(a, b) ? HcuFixedSub(a, b) : HcuFixed{}; }

// Compares against the space left after `offset` instead of adding the two: offset 0xFFFFFFF0 plus
// 0x20 bytes would wrap to 0x10 and seem to fit. The first test keeps the subtraction from going
// below zero.
bool romHas(uint32_t romLength, uint32_t offset, uint32_t bytes) {
    return offset < romLength && bytes <= romLength - offset;
}

}  // namespace

bool ReadDword(LibraryCell* handle, const char* name, uint32_t* value) {
    // `size` goes in as the room in `v` and is compared again after the call, so a value of
    // another length counts as missing. Reading into a local keeps the caller's variable intact on
    // failure.
    uint32_t v = 0, size = sizeof(v);
    if (ReadRegistryValue(handle, name, &v, &size) != 1 || size != sizeof(v)) return false;
    *value = v;
    return true;
}

uint32_t ReadOptionTable(LibraryCell* handle, const OptionRow* rows, uint32_t count, RowRule rule) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        // A stored 2 shows the difference between the rules: OneSets clears the bit, NonzeroSets
        // sets it. The row's default counts only when no usable value was read, and only a default
        // of exactly 1 turns the bit on.
        bool on = ReadDword(handle, rows[i].name, &v) ? (rule == RowRule::OneSets ? v == 1 : v != 0)
                                                     : rows[i].defaultOn == 1;
        if (on) word |= rows[i].bit;
        else word &= ~rows[i].bit;
    }
    return word;
}

uint32_t ReadDwordOption(LibraryCell* handle, const char* name) {
    uint32_t v = 0;
    return ReadDword(handle, name, &v) ? v : 0;
}

uint32_t ReadBiosControlOption(LibraryCell* handle) {
    return ReadDwordOption(handle, "V9_ENABLEVBIOSANDSBIOSCONTROL") == 1;
}

uint32_t ReadCvUsesDac2(LibraryCell* handle, uint32_t defaultValue) {
    uint32_t v = 0;
    // A stored value above 1 is treated like a missing one and yields the default.
    return ReadDword(handle, "GXORule_CvUsesDacx", &v) && v <= 1 ? v : defaultValue;
}

uint32_t RefreshRateFromCode(uint32_t code) {
    code &= 0xFF;
    return code < kRefreshCodeCount ? kRefreshRates[code] : 0;
}

uint32_t RefreshRateToCode(uint32_t hz, uint32_t* index) {
    // Only an exact rate matches: 60 stores index 2 and returns 0x4, while 59 returns 0. The 18
    // codes all fit in the 32-bit result.
    for (uint32_t i = 0; i < kRefreshCodeCount; ++i) {
        if (kRefreshRates[i] != hz) continue;
        if (index) *index = i;
        return 1u << i;
    }
    return 0;
}

uint32_t RefreshRateInSet(uint32_t rateSet, const VslModeRecord* mode) {
    // A rate without a code becomes 0 and so fails against any set. With a set of 0x44, 60 Hz (bit
    // 2) and 75 Hz (bit 6) pass.
    return mode && (RefreshRateToCode(mode->refreshRate, nullptr) & rateSet) != 0;
}

// Adding 25, about half the step of 51, rounds to the nearest level: 25 gives 50 and stays at
// level 0, 26 gives 51 and reaches level 1, and 179 gives 204 and level 4.
uint32_t QuantiseLevel(uint32_t value) {
    uint32_t level = 0;
    for (uint32_t l = 0; l < std::size(kLevelThresholds); ++l)
        if (kLevelThresholds[l] <= value + 25) level = l;
    return level;
}

void BiosDisplayDevicePower(LibraryCell* handle, uint32_t displayType, uint32_t action) {
    for (const DeviceIndexRow& row : kBiosDeviceIndex) {
        if (row.type != displayType) continue;
        VIDEO_X86_BIOS_ARGUMENTS a{};
        a.Eax = kBiosDisplayPower;
        // CH carries one bit per device and CL the action. A CRT (index 1) with action 1 gives
        // 0x201. Masking the action keeps its upper bits out of the device field. A display type
        // without a row makes no BIOS call.
        a.Ecx = ((1u << row.index) << 8) | (action & 0xFF);
        CallVideoBios(handle, &a);
        return;
    }
}

BiosTableDirectory ReadBiosTableDirectory(const HcuAdapterRecord* adapter) {
    BiosTableDirectory d{};
    if (adapter == nullptr || adapter->rom == nullptr || adapter->biosTable == 0) return d;
    // The whole table must lie inside the image before its offset word is read, and the directory
    // is checked in the same way before it is copied. Every failure returns the zeroed result. The
    // copies use memcpy because ROM offsets need not be aligned.
    if (!romHas(adapter->romLength, adapter->biosTable, kBiosTableBytes)) return d;
    uint16_t at = 0;
    std::memcpy(&at, adapter->rom + adapter->biosTable + offsetof(vbios::BiosTable, DisplayDirectory), 2);
    if (at == 0 || !romHas(adapter->romLength, at, sizeof(vbios::DisplayDirectory))) return d;
    vbios::DisplayDirectory rom{};
    std::memcpy(&rom, adapter->rom + at, sizeof(rom));
    d.connectorTable = rom.ConnectorTable;
    d.tmdsTable = rom.TmdsTable;
    d.externalTmdsTable = rom.ExternalTmdsTable;
    d.emulatedEdid = rom.EmulatedEdid;
    d.cvTable = rom.CvTable;
    return d;
}

const uint8_t* GetBiosTmdsTable(const uint8_t* rom, uint32_t romLength, const BiosTableDirectory& directory) {
    uint32_t at = directory.tmdsTable;
    // The head is bounds-checked before the revision byte is read. The result points into `rom`
    // itself, so it is valid only as long as that image is.
    if (rom == nullptr || at == 0 || !romHas(romLength, at, sizeof(vbios::TmdsInfoHead))) return nullptr;
    return rom[at] >= vbios::kTmdsInfoMinRevision ? rom + at : nullptr;
}

uint32_t GetBiosHdtvTable(const HcuAdapterRecord* adapter, uint8_t out[12], uint32_t* size) {
    // The size is zeroed first so that each early return leaves it at 0. `out` is written only on
    // success.
    if (size) *size = 0;
    if (adapter == nullptr || adapter->rom == nullptr || out == nullptr || adapter->biosTable == 0) return 0;
    if (!romHas(adapter->romLength, adapter->biosTable, kBiosTableBytes)) return 0;
    uint16_t at = 0;
    std::memcpy(&at, adapter->rom + adapter->biosTable + kHdtvOffsetWord, 2);
    if (at == 0 || !romHas(adapter->romLength, at, kHdtvBytes)) return 0;
    std::memcpy(out, adapter->rom + at, kHdtvBytes);
    if (size) *size = kHdtvBytes;
    return 1;
}

const VslCrtcTiming* FindBuiltInTiming(const VslModeRecord* mode) {
    if (mode == nullptr) return nullptr;
    const HcuBuiltInMode* e = HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate);
    return e ? &e->timing : nullptr;
}

uint32_t ListCvModes(VslModeRecord* out, uint32_t capacity) { return listModes(kHcuCvModes, out, capacity); }
uint32_t ListCvCentredModes(VslModeRecord* out, uint32_t capacity) {
    return listModes(kHcuCvCentredModes, out, capacity);
}
uint32_t FindCvTiming(const VslModeRecord* mode, VslCrtcTiming* out) { return findTiming(kHcuCvModes, mode, out); }
uint32_t FindCvCentredTiming(const VslModeRecord* mode, VslCrtcTiming* out) {
    return findTiming(kHcuCvCentredModes, mode, out);
}

// The last two arguments are the bits to set and the bits to keep, so the other bits of both PLL
// registers survive. PowerDownPanelPllAt makes the same two writes in the same order.
void PowerDownPanelPll(HcuContext* c) {
    if (c == nullptr) return;
    HcuWritePll(c, kPllPanelLink, 0, ~0x1u);
    HcuWritePll(c, kPllPanelLinkControl, 0x3, ~0u);
}

void PowerDownPanelPllAt(const PllAccess& access) {
    PllAccessWrite(access, kPllPanelLink, 0, ~0x1u);
    PllAccessWrite(access, kPllPanelLinkControl, 0x3, ~0u);
}

// Call this after the clock has changed, passing the old clock, and once per change. With an old
// total of 100 and 60 available, the load is 40; a new total of 70 leaves 30. A second call with
// the same old clock would take the load as 100 - 30 = 70 and leave 0.
void RescaleAvailableBandwidth(HcuContext* c, uint32_t enable, uint32_t memoryClock) {
    if (c == nullptr || !enable) return;
    const HcuFixed before = HcuTotalBandwidth(c, memoryClock);
    const HcuFixed now = HcuTotalBandwidth(c, HcuGetMemoryClock(c, nullptr));
    for (HcuFixed* available : c->availableBandwidth) {
        if (available == nullptr) continue;
        *available = less(now, less(before, *available));
    }
}

void RescaleForModeEntry(HcuContext* c, uint32_t entry, uint32_t memoryClock) {
    // Rejects an entry above 1 before it indexes `crtc`. The CRTC only decides whether the rescale
    // happens; both available figures are changed when it does.
    if (c == nullptr || entry > 1) return;
    RescaleAvailableBandwidth(c, c->crtc[entry].programmed, memoryClock);
}

uint32_t NeedsHighBandwidth(const HcuContext* c, uint32_t memoryClock, const VslModeRecord* mode) {
    if (c == nullptr || mode == nullptr || !(c->ChipCaps & kCapsDualChannel)) return 0;
    // The clock is in 10 kHz units, so 10000 is 100 MHz. At or below it, 1280x1024 in 32 bits
    // passes at 60 Hz but needs high bandwidth at 75 Hz.
    if (mode->bitsPerPixel != 32 || memoryClock > kHighBandwidthClock) return 0;
    return mode->width >= 1600 || mode->height >= 1200 || mode->refreshRate > 60;
}

uint32_t MemoryClockFits(HcuContext* c, uint32_t memoryClock, const VslModeRecord* mode,
                         const VslModeRecord* secondMode) {
    if (c == nullptr || memoryClock == 0) return 1;
    const VslModeRecord* modes[2] = {mode, secondMode};
    // This rule applies only to controllers with the state-switching bit and rejects a clock
    // before any bandwidth is computed. A null mode never triggers it.
    if (c->ChipCaps & kCapsStateSwitching)
        for (const VslModeRecord* m : modes)
            if (NeedsHighBandwidth(c, memoryClock, m)) return 0;
    const HcuFixed total = HcuTotalBandwidth(c, memoryClock);
    // Each mode is compared with the total on its own; the two needs are not added. A mode whose
    // bandwidth cannot be obtained does not reject the clock.
    if (mode != nullptr || secondMode != nullptr) {
        for (const VslModeRecord* m : modes) {
            HcuFixed need{};
            if (m != nullptr && HcuGetModeBandwidth(c, m, nullptr, &need) && !HcuFixedAtLeast(total, need)) return 0;
        }
        return 1;
    }
    // The load in use is what the present total lost to the figures.
    const HcuFixed present = HcuTotalBandwidth(c, HcuGetMemoryClock(c, nullptr));
    // With a present total of 100 and 60 available, the load is 40: a clock giving 50 fits, one
    // giving 30 does not.
    for (const HcuFixed* available : c->availableBandwidth)
        if (available != nullptr && !HcuFixedAtLeast(total, less(present, *available))) return 0;
    return 1;
}

void ResetCounter(uint32_t record[2]) {
    if (record == nullptr || record[1] == 0) return;
    record[1] = 0;
    ++record[0];
}

uint32_t DisplayNoOp(DisplayContext*) { return 0; }

uint32_t DisplayReadRegister(const DisplayContext* c, uint32_t offset) {
    if (c->registers == nullptr) return 0;
    // `offset` is in bytes and is divided by 4 to index the 32-bit registers. Without mapped
    // registers, reads give 0 and writes are dropped.
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(c->registers + offset / 4));
}

void DisplayWriteRegister(DisplayContext* c, uint32_t offset, uint32_t value) {
    if (c->registers) VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(c->registers + offset / 4), value);
}

void DisplayChangeRegister(DisplayContext* c, uint32_t offset, uint32_t clear, uint32_t set) {
    // The set bits are applied last, so a bit in both `clear` and `set` ends up set. The read and
    // the write are separate accesses, so callers must not let another change to the same register
    // come between them.
    DisplayWriteRegister(c, offset, (DisplayReadRegister(c, offset) & ~clear) | set);
}

namespace {

// The objects' parts share one place in the context; clearing the largest
// clears whichever part the object uses.
constexpr size_t kObjectPartBytes =
    std::max({sizeof(CrtState), sizeof(TvContext), sizeof(DfpState), sizeof(LcdState)});

uint32_t walkInstances(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o,
                       DisplayInstanceSetUp setUp) {
    DisplayInstanceList* l = c->instances;
    while (l && l->cursor < l->count && l->cursor < std::size(l->entries)) {
        const uint32_t position = l->cursor;
        // The cursor moves on before the set-up runs, so a failed entry is not tried again and a
        // later call resumes after the one enabled here. `position` keeps the index of the entry
        // being tried.
        DisplayInstanceList::Entry& e = l->entries[l->cursor++];
        // Clears what a failed attempt may have left, so each set-up starts from a zeroed object
        // part.
        std::memset(static_cast<void*>(&c->crt), 0, kObjectPartBytes);
        if (setUp(handle, c, a, o, e.type, position)) {
            e.status = kInstanceEnabled;
            return 1;
        }
        e.status = kInstanceUnavailable;
    }
    return 0;
}

}  // namespace

uint32_t EnableDisplayInstance(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a,
                               VslDisplayObject* o, const uint32_t* types, uint32_t count, DisplayInstanceSetUp setUp) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    std::memset(static_cast<void*>(&c->crt), 0, kObjectPartBytes);
    // The list is built only when the context has none; otherwise `types` and `count` are ignored
    // and the walk goes on from the existing cursor. Types beyond the list's capacity are dropped.
    if (c->instances == nullptr) {
        DisplayInstanceList& l = c->ownInstances;
        l.count = std::min<uint32_t>(count, std::size(l.entries));
        l.cursor = 0;
        for (uint32_t i = 0; i < l.count; ++i) l.entries[i] = {16, types[i], 0, 0};
        // The context now points into itself, so it must stay at the same address while this list
        // is in use.
        c->instances = &l;
    }
    return walkInstances(handle, c, a, o, setUp);
}

uint32_t EnableSiblingInstance(LibraryCell* handle, DisplayContext* next, DisplayContext* previous,
                               const HcuAdapterRecord* a, VslDisplayObject* o, DisplayInstanceSetUp setUp) {
    if (o == nullptr || next == nullptr || previous == nullptr || a == nullptr || o->Size != kDisplayObjectStamp)
        return 0;
    // The list pointer is taken before `next` is wiped. Both contexts then share one list and
    // cursor, so the sibling gets the next untried entry, and the context that holds the list must
    // outlive its siblings. If `previous` has no list, the walk returns 0.
    DisplayInstanceList* list = previous->instances;
    std::memset(static_cast<void*>(next), 0, sizeof(DisplayContext));
    next->instances = list;
    return walkInstances(handle, next, a, o, setUp);
}

}  // namespace hlxqm
