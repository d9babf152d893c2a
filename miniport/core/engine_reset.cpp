// Engine reset: wait for idle, force the engine clocks on, pulse the soft
// reset, wait again, and put the clocks back. Three sequences, by chip
// family group.
#include <cstring>
#include <initializer_list>

#include "miniport/core/detect.h"
#include "miniport/core/engine_reset.h"

namespace hlxqm {

namespace {

namespace reg {
constexpr uint32_t kPllIndex = 2, kPllData = 3, kMemoryConfig = 20, kEngineIdle = 84, kSoftReset = 60,
                   kResetGuard = 464, kEngineStatus = 912, kKeptAcrossReset = 2475;
}
// Set in the index register while the data register is in use; the PLL helpers clear it again when
// they finish.
constexpr uint32_t kPllAccessBit = 0x80;
constexpr uint32_t kPllNumberMask = 0x3F;
constexpr uint32_t kDummyReadsFlag = 0x80;  // memory configuration bit 7
constexpr uint32_t kStallUs = 500, kSettleUs = 15000;
// A chip that never reports idle must not hang the caller forever; after
// this many reads the sequence carries on as if it had.
constexpr uint32_t kIdlePolls = 100000;
constexpr FeatureBit kDisableDynamicEnableMode{3, 0x100000};

// A linear search; an empty set gives false.
bool isOneOf(uint32_t family, std::initializer_list<uint32_t> set) {
    for (uint32_t f : set)
        if (f == family) return true;
    return false;
}

// Two polls in a row, each with its own kIdlePolls budget: bit 31 of kEngineStatus must clear,
// then bit 2 of kEngineIdle must set. The stall applies to the second loop alone, so with it a
// chip that never answers holds the caller for about 100000 x 500 us = 50 s.
void waitForIdle(HwDeviceExtension* e, bool stallBetweenPolls) {
    for (uint32_t i = 0; i < kIdlePolls && (ReadReg(e, reg::kEngineStatus) & 0x80000000u); ++i) {}
    for (uint32_t i = 0; i < kIdlePolls && !(ReadReg(e, reg::kEngineIdle) & 0x4); ++i)
        if (stallBetweenPolls) VideoPortStallExecution(kStallUs);
}

// The discarded read pushes a posted write out to the chip, so the next step cannot overtake it.
void writeAndReadBack(HwDeviceExtension* e, uint32_t index, uint32_t value) {
    WriteReg(e, index, value);
    ReadReg(e, index);
}

// The guard register is zeroed before the reset bits go up and stays 0 afterwards; nothing here
// puts its old value back.
void pulseSoftReset(HwDeviceExtension* e, uint32_t resetBits) {
    writeAndReadBack(e, reg::kResetGuard, 0);
    writeAndReadBack(e, reg::kSoftReset, resetBits);
    writeAndReadBack(e, reg::kSoftReset, 0);
}

// pll53 stays 0 for families that hasPll53State leaves out.
struct ClockState {
    uint32_t pll13 = 0, pll53 = 0;
};

// Families whose saved register 13 is merged back bit by bit; the others get the saved word
// written back whole.
bool masksClockState(uint32_t f) {
    using namespace family;
    return isOneOf(f, {PZ1, IX1, LT44, LT42, PZ2, KT52, PZ3});
}
// Must stay a subset of masksClockState: restoreClockState returns before it reaches register 53
// for a family missing there.
bool hasPll53State(uint32_t f) {
    using namespace family;
    return isOneOf(f, {LT42, PZ2, KT52, PZ3});
}

ClockState saveClockState(HwDeviceExtension* e) {
    uint32_t f = e->f.chipFamily;
    ClockState s;
    s.pll13 = ReadPllRegister(e, 13);
    // Keeps bits 15-31, the ones the sequences force on, so the restore leaves the low 15 bits as
    // it finds them.
    if (masksClockState(f)) s.pll13 &= ~0x7FFFu;
    // Bits 8-10, the same field EnableDynamicClocks rewrites.
    if (hasPll53State(f)) s.pll53 = ReadPllRegister(e, 53) & 0x700;
    return s;
}

void restoreClockState(HwDeviceExtension* e, const ClockState& s) {
    uint32_t f = e->f.chipFamily;
    if (!masksClockState(f)) {
        WritePllRegister(e, 13, s.pll13);
        return;
    }
    // The OR can add bits but not remove them, so the forced bits must already be gone, which is
    // the work of EnableDynamicClocks. Example: 0x18007 is saved as 0x18000 and forced to
    // 0xFFFF8007; EnableDynamicClocks keeps 0x7, and the OR gives 0x18007 again.
    uint32_t v = ReadPllRegister(e, 13) | s.pll13;
    // On KT52 bit 30 ends up clear even if it was set before the reset.
    if (f == family::KT52) v &= ~0x40000000u;
    WritePllRegister(e, 13, v);
    if (hasPll53State(f)) WritePllRegister(e, 53, ReadPllRegister(e, 53) | s.pll53);
}

uint32_t sequenceA(HwDeviceExtension* e) {
    using namespace family;
    waitForIdle(e, false);
    VideoPortStallExecution(kStallUs);
    // Must come before the next write, which overwrites the bits being saved.
    ClockState saved = saveClockState(e);
    WritePllRegister(e, 13, ReadPllRegister(e, 13) | 0xFFFF8000u);
    pulseSoftReset(e, 0x25);
    VideoPortStallExecution(kSettleUs);
    // LT40 is the one family of this sequence left out; its saved register 13 goes back whole.
    if (isOneOf(e->f.chipFamily, {LT41, PZ1, IX1, LT44, LT42, PZ2})) EnableDynamicClocks(e);
    restoreClockState(e, saved);
    return 1;
}

uint32_t sequenceB(HwDeviceExtension* e) {
    uint32_t f = e->f.chipFamily;
    // These two force bits 15-31 on and rebuild the dynamic clocks; KT51 forces bits 15-28 and
    // gets its saved word back.
    bool late = f == family::KT52 || f == family::PZ3;
    waitForIdle(e, true);
    // Read before the reset and written back as the last step, once the clocks are restored.
    uint32_t kept = ReadReg(e, reg::kKeptAcrossReset);
    ClockState saved = saveClockState(e);
    WritePllRegister(e, 13, ReadPllRegister(e, 13) | (late ? 0xFFFF8000u : 0x1FFF8000u));
    pulseSoftReset(e, 0x79);
    waitForIdle(e, true);
    if (late) EnableDynamicClocks(e);
    restoreClockState(e, saved);
    WriteReg(e, reg::kKeptAcrossReset, kept);
    return 1;
}

// The index register's low five bits cleared with the access bit set, then
// a discarded data read: the access the chip needs between PLL selects.
void dummyPllAccess(HwDeviceExtension* e) {
    uint32_t index = ReadReg(e, reg::kPllIndex);
    // This changes the index register, so callers must write it again before they next use the
    // data register.
    WriteReg(e, reg::kPllIndex, (index & ~0x1Fu) | kPllAccessBit);
    ReadReg(e, reg::kPllData);
}

// Selects PLL register 13 for writing from the index register's current value.
uint32_t selectPll13(HwDeviceExtension* e) {
    // Read before the dummy access, which clears the low five bits.
    uint32_t index = ReadReg(e, reg::kPllIndex);
    dummyPllAccess(e);
    // Clears bits 1, 4 and 5 and sets bits 0, 2, 3 and 7, so the low six bits become 0x0D = 13
    // with access on; 0x3F, for example, becomes 0x8D.
    uint32_t select = (index & ~0x32u) | 0x8D;
    WriteReg(e, reg::kPllIndex, select);
    return select;
}

uint32_t sequenceC(HwDeviceExtension* e) {
    waitForIdle(e, true);
    uint32_t select = selectPll13(e);
    uint32_t clock13 = ReadReg(e, reg::kPllData);
    dummyPllAccess(e);
    // The dummy access dropped the selection, so register 13 is selected again before the write.
    WriteReg(e, reg::kPllIndex, select);
    WriteReg(e, reg::kPllData, clock13 | 0x1FFF8000u);
    pulseSoftReset(e, 0x79);
    waitForIdle(e, true);
    selectPll13(e);
    // Starts from the value read before the reset, which drops the forced bits, but bit 16 stays
    // set whatever it was.
    WriteReg(e, reg::kPllData, clock13 | 0x10000u);
    uint32_t index = ReadReg(e, reg::kPllIndex);
    dummyPllAccess(e);
    WriteReg(e, reg::kPllIndex, index & ~kPllAccessBit);
    return 1;
}

}  // namespace

uint32_t ReadPllRegister(HwDeviceExtension* e, uint32_t pll) {
    // The number is cut to six bits and the other index bits are kept: register 53 (0x35) gives
    // 0xB5 when bit 6 is clear. Index and data work as a pair, so no other PLL access may come
    // between these steps.
    uint32_t select = (ReadReg(e, reg::kPllIndex) & ~kPllNumberMask) | (pll & kPllNumberMask) | kPllAccessBit;
    WriteReg(e, reg::kPllIndex, select);
    if (e->f.memoryConfigFlags & kDummyReadsFlag) {
        ReadReg(e, reg::kMemoryConfig);
        ReadReg(e, reg::kPllData);
    }
    uint32_t value = ReadReg(e, reg::kPllData);
    // The value is already taken, so the dummy access can discard its own read; the write below
    // then repairs the index.
    if (e->f.chipFamily == family::MT61) dummyPllAccess(e);
    WriteReg(e, reg::kPllIndex, select & ~kPllAccessBit);
    return value;
}

void WritePllRegister(HwDeviceExtension* e, uint32_t pll, uint32_t value) {
    uint32_t select = (ReadReg(e, reg::kPllIndex) & ~kPllNumberMask) | (pll & kPllNumberMask) | kPllAccessBit;
    WriteReg(e, reg::kPllIndex, select);
    if (e->f.memoryConfigFlags & kDummyReadsFlag) {
        ReadReg(e, reg::kMemoryConfig);
        ReadReg(e, reg::kPllData);
    }
    // Follows the dummy reads, because they must fall between the select and the real data access.
    WriteReg(e, reg::kPllData, value);
    if (e->f.chipFamily == family::MT61) dummyPllAccess(e);
    WriteReg(e, reg::kPllIndex, select & ~kPllAccessBit);
}

uint32_t EnableDynamicClocks(HwDeviceExtension* e) {
    // A disabled feature counts as success, and no register is touched.
    if (Has(e, kDisableDynamicEnableMode)) return 1;
    uint32_t f = e->f.chipFamily;
    // Clears first, then sets, so a bit named in both masks ends up set.
    auto update = [&](uint32_t pll, uint32_t clear, uint32_t set) {
        WritePllRegister(e, pll, (ReadPllRegister(e, pll) & ~clear) | set);
    };
    update(20, ~0xFF1F3FFFu, 0x3000);
    VideoPortStallExecution(kSettleUs);
    update(1, 0, 0x8000);
    VideoPortStallExecution(kSettleUs);
    // Keeps bits 0-2 and drops the rest, including the bits a reset sequence forced on.
    update(13, ~7u, 0);
    if (hasPll53State(f)) {
        uint32_t bits = 0;
        if (e->f.memoryConfigFlags & (1u << 25)) bits |= 0x200;
        if (f == family::KT52 || f == family::PZ3) bits |= 0x100;
        // Replaces the whole three-bit field: KT52 with configuration bit 25 set gets 0x300.
        update(53, 0x700, bits);
        // Bit 20 becomes a copy of memory configuration bit 26.
        update(21, 1u << 20, (e->f.memoryConfigFlags & (1u << 26)) ? (1u << 20) : 0);
    }
    VideoPortStallExecution(kSettleUs);
    update(45, 0, 0xF8C0);
    VideoPortStallExecution(kSettleUs);
    update(8, 0, 0xC0);
    VideoPortStallExecution(kSettleUs);
    return 1;
}

bool PowerUpChip(HwDeviceExtension* e) {
    using namespace family;
    uint32_t f = e->f.chipFamily;
    if (isOneOf(f, {LT40, LT41, PZ1, IX1, LT44, LT42, PZ2})) return sequenceA(e) != 0;
    if (isOneOf(f, {KT51, KT52, PZ3})) return sequenceB(e) != 0;
    if (f == MT61) return sequenceC(e) != 0;
    // No register has been touched for a family without a sequence; PowerUpChipIoctl turns this
    // into ERROR_INVALID_PARAMETER.
    return false;
}

uint32_t PowerUpChipIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    return PowerUpChip(e) ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t RestoreClockDividersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    BilRestoreClockDividers(&e->bil);
    return 0;
}

uint32_t QueryClockDividersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Zeroed first, so a field BIL does not fill reaches the caller as 0.
    BilClockDividers record{};
    BilQueryInitialClockDividers(&e->bil, &record);
    std::memcpy(p->OutputBuffer, &record, sizeof(record));
    p->StatusBlock->Information = sizeof(record);
    return 0;
}

}  // namespace hlxqm
