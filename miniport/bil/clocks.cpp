// Clock override and the clock-divider services.
#include "miniport/bil/clocks.h"

#include <cstring>

#include "include/vbios.h"
#include "miniport/bil/access.h"

namespace {

// Replaces clocks in the BIOS's PLL table with the record's override clocks, and later checks PLL
// register 10 against a recorded value. BilReprogramClocks reads the ROM clock block, has Compute
// turn the clocks into divider settings, then walks the table and swaps those settings into the
// entries for PLLs 10, 12, 13, 14 and 18 as it writes them. BilQueryInitialClockDividers hands out
// the recorded PLL 10 value and BilRestoreClockDividers compares the chip with it; while
// RecordedPll10 is zero, neither has a value to work with.
struct ClockSetting {
    ULONG shift;      // post-divider doublings
    ULONG feedback;   // feedback byte
    ULONG vcoRange;   // 0x2000 low range, 0x3800 high
};

// Doubles the clock (at most four times) until it reaches the VCO's floor;
// the feedback divider brings the divided reference up to that VCO clock.
ClockSetting Compute(ULONG clock, ULONG refFrequency, ULONG refDivider) {
    ClockSetting s{0, 0, 0};
    while (s.shift < 4 && (clock << s.shift) < 20001) ++s.shift;
    // With clock 16600, reference 2700 and divider 12, one doubling gives 33200; 2 * 12 * 16600 /
    // 2700 is 147, and halving leaves a feedback byte of 73.
    s.feedback = (((1u << s.shift) * refDivider * clock / refFrequency) >> 1) & 0xFF;
    ULONG vco = (clock << s.shift) * (s.shift == 4 ? 12 : 1);
    s.vcoRange = vco < 30000 ? 0x2000 : 0x3800;
    return s;
}

bool Class127or8(const BilRecord* r) {
    return r->AsicClass == 1 || r->AsicClass == 2 || r->AsicClass == 7 || r->AsicClass == 8;
}

}  // namespace

ULONG BilReprogramClocks(BilRecord* r, volatile ULONG* base, ULONG pllOffset, ULONG clockOffset) {
    if (r->BilControlFlags & (BIL_CTL_NO_FULL_INIT | BIL_CTL_NO_PLL_INIT)) return 1;
    vbios::ClockBlock block;
    // The reference frequency is a divisor in Compute, so a block where it is zero counts as
    // missing and the table values are then written unchanged.
    bool haveBlock = BilReadRom(r, &block, clockOffset, sizeof block) == BIL_OK && block.ReferenceFrequency != 0;
    ClockSetting first{}, second{};
    ULONG pll12 = 0, pll13 = 0, pll14 = 0, divider = 0;
    bool secondClock = haveBlock && r->AsicClass != 8;
    if (haveBlock) {
        r->ClockWord1 = r->OverrideClock1;
        r->ClockWord0 = r->OverrideClock0;
        first = Compute(r->ClockWord0, block.ReferenceFrequency, block.ReferenceDivider);
        pll13 = (BilReadPll(r, base, 13) & ~0xFu) | (first.shift + 1);
        pll12 = (BilReadPll(r, base, 12) & ~0x3800u) | first.vcoRange;
        if (secondClock) {
            second = Compute(r->ClockWord1, block.ReferenceFrequency, block.ReferenceDivider);
            pll14 = (BilReadPll(r, base, 14) & ~0x3800u) | second.vcoRange;
            bool ddr = !std::memcmp(&r->MemoryTypeId, "DGD1", 4);
            // A ClockWord1 of 20000 gives 24 for type DGD1 and 48 for the others.
            divider = (r->ClockWord1 * 1562 / (ddr ? 1280000 : 640000)) & 0xFF;
            BilReadPll(r, base, 10);
        }
    }
    UCHAR version;
    if (pllOffset == 0 || !BilRomU8(r, pllOffset - 1, &version) || version > 1) return 0;
    // An entry takes one byte for a command, four for a byte update and five for a full register;
    // the first two are stepped over. A zero byte ends the table, and the size limit stops the
    // walk if none comes.
    for (ULONG at = pllOffset; at - pllOffset < vbios::kPllTableLimit;) {
        UCHAR b;
        if (!BilRomU8(r, at, &b)) return 0;
        if (b == 0) break;
        if (b & vbios::kPllCommand) {
            at += 1;
            continue;
        }
        if (b & vbios::kPllUpdateByte) {
            at += 4;
            continue;
        }
        ULONG value;
        if (!BilRomU32(r, at + 1, &value)) return 0;
        ULONG pll = b & 0x3F;
        if (haveBlock) {
            // Except for PLL 10, an override applies where the table entry itself sets the field;
            // an entry with that field zero is written as it stands.
            if (pll == 12 && (value & 0x3800)) value = pll12;
            else if (pll == 13 && (value & 0xF)) value = (pll13 & ~0xFF00u) | (first.feedback << 8);
            else if (secondClock && pll == 10) value = (value & 0xFFFF0000u) | (second.feedback << 8) | divider;
            else if (secondClock && pll == 14 && (value & 0x3800)) value = pll14;
            else if (secondClock && pll == 18 && (value & 0xFFFF)) value = (value & 0xFFFF0000u) | (second.shift + 1);
        }
        BilWritePll(r, base, pll, value);
        at += 5;
    }
    if (haveBlock) BilWriteReg(r, base, Class127or8(r) ? 94 : 81, 0);
    return 1;
}

void BilQueryInitialClockDividers(BilRecord* record, BilClockDividers* out) {
    if (!record || !out) return;
    if (!record->RecordedPll10) {
        out->Words[0] = 0;
        return;
    }
    out->Words[0] = 1;
    out->Words[1] = 0x8000003F;
    out->Words[2] = 0x000A0002;  // PLL register 10 through index register 2
    out->Words[5] = record->RecordedPll10;
}

void BilRestoreClockDividers(BilRecord* record) {
    if (!record || !record->Port || record->ChipFamily != BIL_FAMILY_KT52 || !record->RecordedPll10) return;
    volatile ULONG* base = record->RegisterBase;
    ULONG current = BilReadPll(record, base, 10);
    if (current == record->RecordedPll10) return;
    // The two divider bytes are compared separately, but one that is too high brings back the
    // whole BIOS value: 0x020400 against a BIOS 0x020300 is rewritten, while 0x020200 is kept and
    // recorded.
    ULONG bios = record->BiosPll10;
    // Dividers that ended up above what the BIOS programs are brought back to it.
    if ((bios & 0xFF00) < (current & 0xFF00) || (bios & 0xFF0000) < (current & 0xFF0000)) {
        BilWritePll(record, base, 10, bios);
        current = bios;
    }
    record->RecordedPll10 = current;
}
