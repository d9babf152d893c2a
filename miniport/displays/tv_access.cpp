// The TV object's register access (see tv.h): the encoder core's block of
// memory-mapped registers, the index/data pair of the indirect families,
// the VIP bus of the multimedia chip, the I2C engine for external encoder
// chips, the indexed clock registers, the timing-code memory and the BIOS
// scratch words.
#include <iterator>

#include "miniport/core/services.h"
#include "miniport/displays/tv.h"

namespace hlxqm {

namespace {

// Encoder register ranges of the encoder core and the dwords they land on.
struct EncoderMapRow {
    // Both ends are inclusive; register reg of a row lands on dword + (reg - first).
    uint8_t first, last;
    uint16_t dword;
};
// Register 0x25 falls in the row from 0x23 and lands on dword 518 + 2 = 520. A register in no row,
// such as 0x30, keeps its own number as the dword.
constexpr EncoderMapRow kEncoderMap[] = {
    {0x10, 0x10, 512}, {0x12, 0x12, 513}, {0x14, 0x14, 514}, {0x20, 0x21, 515}, {0x23, 0x2C, 518},
    {0x60, 0x62, 528}, {0x70, 0x75, 531}, {0x78, 0x7A, 537}, {0x80, 0x85, 540}, {0x90, 0x90, 546},
    {0xA0, 0xA0, 547}, {0xB0, 0xB1, 548}, {0xB8, 0xBA, 550}, {0xBD, 0xBE, 553}, {0xC0, 0xC0, 555},
    {0xD0, 0xDE, 556}, {0xE4, 0xE4, 35},  {0xE8, 0xE9, 573},
};

// Dwords of the multimedia chip's VIP port.
constexpr uint32_t kVipCommand = 32, kVipData = 33, kVipControl = 784, kVipStatus = 788, kVipTiming = 785;
constexpr uint32_t kVipBusy = 0x2000;
constexpr uint32_t kPollStepMicroseconds = 10;

// The families whose register index depends on the bank; the others use the index as it stands and
// ignore the bank.
bool bankedFamily(const TvContext* t) { return !TvHasOnDieEncoder(t) && !TvIsExternalEncoderFamily(t); }

// On a banked family an index above 1024 is folded down: 1424 becomes (1424 - 1024) / 4 = 100, and
// in bank 0 then 356. Index 1024 itself is not folded.
volatile ULONG* dwordAt(TvContext* t, uint32_t bank, uint32_t index) {
    if (bankedFamily(t)) {
        if (index > 1024) index = (index - 1024) / 4;
        if (bank == 0) index += 0x100;
    }
    return const_cast<volatile ULONG*>(t->registerBase + index);
}

// Waits while the VIP port is busy; a port that stays busy past the bound fails the access.
bool vipWait(TvContext* t) {
    // The bound adds up only the stalls, 10,001 tries of 10 microseconds, not the time the
    // register reads take.
    for (uint32_t waited = 0; waited <= kTvPollLimitMicroseconds; waited += kPollStepMicroseconds) {
        const uint32_t status = TvReadMmio(t, 1, kVipStatus);
        // Of the low status byte only bit 4 is written as one, so no other flag there is
        // acknowledged by accident.
        if (status & 0x10) TvWriteMmio(t, 1, kVipStatus, (status & ~0xEFu) | 0x10);
        if (!(TvReadMmio(t, 1, kVipControl) & kVipBusy)) return true;
        VideoPortStallExecution(kPollStepMicroseconds);
    }
    return false;
}

// Overwrites dwords 72 and 114, so callers save both before the call and put them back afterwards.
void vipSetup(TvContext* t) {
    TvWriteMmio(t, 1, kVipControl, 0x3F0008);
    TvWriteMmio(t, 1, kVipStatus, (TvReadMmio(t, 1, kVipStatus) & ~0xFFu) | 0x1000000);
    TvWriteMmio(t, 1, kVipTiming, 0x444400FF);
    TvWriteMmio(t, 1, 72, TvReadMmio(t, 1, 72) & ~1u);
    TvWriteMmio(t, 1, 114, TvReadMmio(t, 1, 114) & ~0x80000000u);
    TvWriteMmio(t, 1, 112, TvReadMmio(t, 1, 112) & ~0x80000000u);
}

// ---- I2C engine ----

enum I2cReg : uint32_t { kControl0, kStatus, kControl1, kPrescale, kAddress, kData };

// TvChooseI2cRegisters must have filled the table before the first I2C access.
uint32_t i2cReg(const TvContext* t, I2cReg r) { return t->image.i2cRegisters[r]; }

// Runs before each transfer, so the engine's set-up does not depend on what other code left in its
// registers.
void i2cSetup(TvContext* t) {
    const bool external = TvIsExternalEncoderFamily(t);
    uint32_t control1 = (TvReadMmio(t, 1, i2cReg(t, kControl1)) & 0x300C4008) | 0x8003B4B0;
    if (external) control1 |= 0x4000;
    if (t->flags & tvflag::kFastMemory) control1 |= 1;
    if (t->flags & tvflag::kVip) control1 &= ~0x80000000u;
    t->image.i2cControlImage = control1;
    const uint32_t c0 = TvReadMmio(t, 1, i2cReg(t, kControl0));
    TvWriteMmio(t, 1, i2cReg(t, kControl0), external ? (c0 | 0x400) : (c0 & ~0x4000u));
    TvWriteMmio(t, 1, i2cReg(t, kControl1), control1);
    // Only the low half is replaced, with 131 and 135 in its two bytes; the upper half is kept.
    const uint32_t prescale = TvReadMmio(t, 1, i2cReg(t, kPrescale));
    TvWriteMmio(t, 1, i2cReg(t, kPrescale), (prescale & 0xFFFF0000u) | (131u << 8) | 135u);
}

// At most 200 reads; a busy engine is then driven anyway.
void i2cWaitIdle(TvContext* t) {
    for (uint32_t i = 0; i < 200; ++i) {
        if (TvIsExternalEncoderFamily(t)) {
            if ((TvReadMmio(t, 1, i2cReg(t, kStatus)) & t->image.i2cReadyMask) == 0) return;
        } else if (!(TvReadMmio(t, 1, i2cReg(t, kControl1)) & 0x40000000u)) {
            return;
        }
    }
}

// The external families take the address as a single byte at four times the dword index (dword 30
// is byte 120), which leaves the other three bytes of that dword alone.
void i2cAddress(TvContext* t, uint32_t address) {
    if (TvIsExternalEncoderFamily(t)) TvWriteMmioByte(t, 4 * i2cReg(t, kAddress), static_cast<uint8_t>(address));
    else TvWriteMmio(t, 1, i2cReg(t, kAddress), address);
}

// Both direction bits are cleared before the address and data go out, so a write cannot inherit
// the read direction.
void i2cWrite(TvContext* t, uint32_t address, uint32_t data) {
    i2cWaitIdle(t);
    TvWriteMmio(t, 1, i2cReg(t, kControl1), TvReadMmio(t, 1, i2cReg(t, kControl1)) & ~0xC000000u);
    i2cAddress(t, address);
    TvWriteMmio(t, 1, i2cReg(t, kData), data & 0xFF);
}

// The address must be in place before the read bit 0x4000000 starts the transfer, and the second
// wait must pass before the data register is read.
uint8_t i2cRead(TvContext* t, uint32_t address) {
    i2cWaitIdle(t);
    i2cAddress(t, address);
    TvWriteMmio(t, 1, i2cReg(t, kControl1), (TvReadMmio(t, 1, i2cReg(t, kControl1)) & ~0x8000000u) | 0x4000000u);
    i2cWaitIdle(t);
    TvWriteMmio(t, 1, i2cReg(t, kControl1), TvReadMmio(t, 1, i2cReg(t, kControl1)) & ~0xC000000u);
    uint8_t v = static_cast<uint8_t>(TvReadMmio(t, 1, i2cReg(t, kData)));
    // One older board pair reads its data lines inverted at both ends.
    if (t->flags & tvflag::kI2cInvert) v ^= 0x81;
    return v;
}

}  // namespace

// Without a mapped register base reads give 0 and writes are dropped, so the polls above see an
// idle port.
uint32_t TvReadMmio(TvContext* t, uint32_t bank, uint32_t index) {
    if (t->registerBase == nullptr) return 0;
    return VideoPortReadRegisterUlong(dwordAt(t, bank, index));
}
void TvWriteMmio(TvContext* t, uint32_t bank, uint32_t index, uint32_t value) {
    if (t->registerBase) VideoPortWriteRegisterUlong(dwordAt(t, bank, index), value);
}
// The offset counts bytes from the register base and skips the bank folding of dwordAt.
uint8_t TvReadMmioByte(TvContext* t, uint32_t offset) {
    if (t->registerBase == nullptr) return 0;
    auto* base = reinterpret_cast<volatile UCHAR*>(const_cast<volatile ULONG*>(t->registerBase));
    return VideoPortReadRegisterUchar(base + offset);
}
void TvWriteMmioByte(TvContext* t, uint32_t offset, uint8_t value) {
    if (t->registerBase == nullptr) return;
    auto* base = reinterpret_cast<volatile UCHAR*>(const_cast<volatile ULONG*>(t->registerBase));
    VideoPortWriteRegisterUchar(base + offset, value);
}

uint32_t TvEncoderDword(uint32_t reg) {
    for (const EncoderMapRow& r : kEncoderMap)
        if (reg >= r.first && reg <= r.last) return r.dword + (reg - r.first);
    return reg;
}

// The four routes are tried in a fixed order: memory-mapped core, index/data pair, VIP, then I2C.
// TvWriteEncoder must use the same order, or TvChangeEncoder would read one path and write
// another.
uint32_t TvReadEncoder(TvContext* t, uint32_t reg) {
    reg &= 0xFF;
    if (TvHasOnDieEncoder(t)) return TvReadMmio(t, 1, TvEncoderDword(reg));
    if (TvIsIndirectFamily(t)) {
        // Bit 0x100 of the index register is kept, because TvWriteCodeMemory and the mode set
        // switch it on separately.
        TvWriteMmio(t, 1, 285, reg | (TvReadMmio(t, 1, 285) & 0x100));
        return TvReadMmio(t, 1, 295);
    }
    if (t->flags & tvflag::kVip) {
        uint32_t v = 0;
        return TvExtReadVip(t, reg, &v) ? v : 0;
    }
    return TvExtReadI2c(t, reg);
}

void TvWriteEncoder(TvContext* t, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (TvHasOnDieEncoder(t)) {
        TvWriteMmio(t, 1, TvEncoderDword(reg), value);
    } else if (TvIsIndirectFamily(t)) {
        TvWriteMmio(t, 1, 285, reg | (TvReadMmio(t, 1, 285) & 0x100));
        TvWriteMmio(t, 1, 295, value);
    } else if (t->flags & tvflag::kVip) {
        TvExtWriteVip(t, reg, value);
    } else {
        TvExtWriteI2c(t, reg, value);
    }
}

// The clear mask is applied first, so a bit named in both masks ends up set.
void TvChangeEncoder(TvContext* t, uint32_t reg, uint32_t clear, uint32_t set) {
    TvWriteEncoder(t, reg, (TvReadEncoder(t, reg) & ~clear) | set);
}

void TvWriteClockIndex(TvContext* t, uint32_t index, uint32_t value) {
    TvWriteMmio(t, 1, 2, index | (TvReadMmio(t, 1, 2) & 0x300) | 0x80);
    TvWriteMmio(t, 1, 3, value);
}

// Leaves the index register changed; only bits 8 and 9 of its old value survive.
uint32_t TvReadClockIndex(TvContext* t, uint32_t index) {
    const uint32_t old = TvReadMmio(t, 1, 2);
    TvWriteMmio(t, 1, 2, index | (old & 0x300));
    uint32_t value = TvReadMmio(t, 1, 3);
    // On families 42 and 43 the first value is dropped and the data register read again after an
    // encoder access.
    if (t->family == 42 || t->family == 43) {
        TvReadEncoder(t, 0xA0);
        value = TvReadMmio(t, 1, 3);
    }
    if (t->flags & tvflag::kDummyRead) {
        TvWriteMmio(t, 1, 2, old & 0x300);
        TvReadMmio(t, 1, 3);
    }
    return value;
}

// Index 34 with value 0x5A and old low bits 1 writes 0x5A8A01: value in bits 16-23, index from bit
// 10, and 0x200 to mark a write. Larger values lose their upper bits.
void TvWriteIndirect292(TvContext* t, uint32_t index, uint32_t value) {
    const uint32_t old = TvReadMmio(t, 1, 292);
    TvWriteMmio(t, 1, 292, ((value << 16) & 0xFFFFFF) | (((index << 10) | (old & 3)) & 0xFFFF) | 0x200);
}
uint32_t TvReadIndirect292(TvContext* t, uint32_t index) {
    const uint32_t old = TvReadMmio(t, 1, 292);
    TvWriteMmio(t, 1, 292, ((index << 10) | (old & 3)) & 0xFFFF);
    return TvReadMmio(t, 1, 292) >> 16;
}

// The low six bits of dword 297 become 1, which makes dword 298 show the word to save. Pair this
// with TvRestoreIndirectIndex.
uint32_t TvSaveIndirectIndex(TvContext* t) {
    if (!TvIsIndirectFamily(t)) return 0;
    TvWriteMmio(t, 1, 297, (TvReadMmio(t, 1, 297) & ~0x3Eu) | 1);
    return TvReadMmio(t, 1, 298);
}
void TvSelectIndirectBank(TvContext* t, uint32_t controller) {
    if (!TvIsIndirectFamily(t)) return;
    TvWriteMmio(t, 1, 297, (TvReadMmio(t, 1, 297) & ~0x3Eu) | 1);
    const uint32_t v = TvReadMmio(t, 1, 298);
    TvWriteMmio(t, 1, 298, controller ? (v | 0x8000000) : (v & ~0x8000000u));
}
void TvRestoreIndirectIndex(TvContext* t, uint32_t saved) {
    if (!TvIsIndirectFamily(t)) return;
    TvWriteMmio(t, 1, 297, (TvReadMmio(t, 1, 297) & ~0x3Eu) | 1);
    TvWriteMmio(t, 1, 298, saved);
}

// A word holds two 14-bit codes and the address has nine bits. The address goes out first without
// the strobe 0x4000, then with it; the final 0 drops the strobe even after a timeout.
bool TvWriteCodeMemory(TvContext* t, uint32_t word, uint32_t address) {
    if (TvIsIndirectFamily(t)) TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) | 0x100);
    TvWriteEncoder(t, 0x61, word & 0xFFFFFFF);
    TvWriteEncoder(t, 0x62, address & 0x1FF);
    TvWriteEncoder(t, 0x62, (address & 0x1FF) | 0x4000);
    bool done = false;
    for (uint32_t i = 0; i < 100 && !done; ++i) done = (TvReadEncoder(t, 0x62) & 0x8000) != 0;
    TvWriteEncoder(t, 0x62, 0);
    return done;
}

// The address is ORed into register 0x62, so its address bits must be zero on entry; each access
// here leaves the register at 0 for that reason. The word is filled in even when the result is
// false.
bool TvReadCodeMemory(TvContext* t, uint32_t address, uint32_t* word) {
    if (TvIsIndirectFamily(t)) TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) | 0x100);
    const uint32_t b = TvReadEncoder(t, 0x62);
    TvWriteEncoder(t, 0x62, b | (address & 0x1FF));
    TvWriteEncoder(t, 0x62, b | (address & 0x1FF) | 0x1000);
    bool done = false;
    for (uint32_t i = 0; i < 100 && !done; ++i) done = (TvReadEncoder(t, 0x62) & 0x2000) != 0;
    TvWriteEncoder(t, 0x62, 0);
    *word = TvReadEncoder(t, 0x60);
    return done;
}

// Callers pass the bits to keep here, but the bits to set in TvScratchOr.
void TvScratchAnd(TvContext* t, uint32_t index, uint32_t mask) { RegisterAndMask(t->device, index, mask); }
void TvScratchOr(TvContext* t, uint32_t index, uint32_t mask) { RegisterOrMask(t->device, index, mask); }

// Slot 1 and register 0x34 give the command 0x40D0; a read adds 0x2000. Dwords 72 and 114 are put
// back on failure too.
bool TvExtWriteVip(TvContext* t, uint32_t reg, uint32_t value) {
    const uint32_t saved72 = TvReadMmio(t, 1, 72), saved114 = TvReadMmio(t, 1, 114);
    vipSetup(t);
    TvWriteMmio(t, 1, kVipCommand, (t->image.vipSlot & 3u) << 14 | reg << 2);
    bool ok = vipWait(t);
    if (ok) {
        TvWriteMmio(t, 1, kVipData, value);
        ok = vipWait(t);
    }
    TvWriteMmio(t, 1, 72, saved72);
    TvWriteMmio(t, 1, 114, saved114 | 0x4000);
    return ok;
}

bool TvExtReadVip(TvContext* t, uint32_t reg, uint32_t* value) {
    const uint32_t saved72 = TvReadMmio(t, 1, 72), saved114 = TvReadMmio(t, 1, 114);
    vipSetup(t);
    TvWriteMmio(t, 1, kVipCommand, (t->image.vipSlot & 3u) << 14 | reg << 2 | 0x2000);
    bool ok = vipWait(t);
    if (ok) {
        // Bit 24 is cleared for the first data read and set again before the second, which fetches
        // the value. If either of the first two waits fails, the caller's value stays untouched.
        TvWriteMmio(t, 1, kVipStatus, TvReadMmio(t, 1, kVipStatus) & 0xFEFFFF00u);
        TvReadMmio(t, 1, kVipData);  // starts the transfer; its value is stale
        ok = vipWait(t);
    }
    if (ok) {
        TvWriteMmio(t, 1, kVipStatus, (TvReadMmio(t, 1, kVipStatus) & ~0xFFu) | 0x1000000);
        *value = TvReadMmio(t, 1, kVipData);
        ok = vipWait(t);
        TvWriteMmio(t, 1, kVipStatus, (TvReadMmio(t, 1, kVipStatus) & ~0xFFu) | 0x1000000);
    }
    TvWriteMmio(t, 1, 72, saved72);
    TvWriteMmio(t, 1, 114, saved114 | 0x4000);
    return ok;
}

void TvChooseI2cRegisters(TvContext* t) {
    constexpr uint16_t kExternal[6] = {22, 61, 114, 115, 30, 31};
    // The others have no separate status register: idle shows in control 1.
    constexpr uint16_t kOthers[6] = {305, 48, 48, 49, 50, 51};
    const uint16_t* set = TvIsExternalEncoderFamily(t) ? kExternal : kOthers;
    for (uint32_t i = 0; i < 6; ++i) t->image.i2cRegisters[i] = set[i];
    // The mask is used only where there is a status register; i2cWaitIdle tests control 1 on the
    // others.
    t->image.i2cReadyMask = TvIsExternalEncoderFamily(t) ? 2 : 0;
}

uint8_t TvI2cReadByte(TvContext* t, uint32_t address) {
    i2cSetup(t);
    return i2cRead(t, address);
}

void TvExtWriteI2c(TvContext* t, uint32_t reg, uint32_t value) {
    i2cSetup(t);
    const uint32_t d = t->image.i2cData;
    i2cWrite(t, t->image.i2cSelect, reg);
    // The low byte goes first: 0x12345678 is sent as 78, 56, 34, 12 to four successive addresses.
    for (uint32_t i = 0; i < 4; ++i) i2cWrite(t, d + i, (value >> (8 * i)) & 0xFF);
}

uint32_t TvExtReadI2c(TvContext* t, uint32_t reg) {
    i2cSetup(t);
    const uint32_t d = t->image.i2cData;
    i2cWrite(t, t->image.i2cSelect, reg);
    // The declarators run left to right, so the bytes are fetched in the order 2, 3, 1, 0.
    const uint32_t b2 = i2cRead(t, d + 2), b3 = i2cRead(t, d + 3), b1 = i2cRead(t, d + 1), b0 = i2cRead(t, d);
    return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

}  // namespace hlxqm
