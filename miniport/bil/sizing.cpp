// The frame-buffer sizing variants and the frame they share: clock registers
// held at sizing values, the size found from straps, the BIOS or probing, the
// bank or channel decision, and the tail that places the frame buffer.
#include <cstring>

#include "include/vbios.h"
#include "miniport/bil/access.h"
#include "miniport/bil/memory.h"

namespace {

constexpr ULONG MB = 1u << 20;
constexpr ULONG kMemConfig = 80;

// State of one sizing run, shared by the helpers below. MakeFrame fills in the addresses, Begin
// saves the clock registers and looks up the init sequence, a variant finds the size, and Tail
// places the frame buffer and puts the clocks back. Once Begin has run, each path must therefore
// leave through Tail.
struct Frame {
    BilRecord* r = nullptr;
    volatile ULONG* base = nullptr;
    const UCHAR* table = nullptr;
    ULONG t = 0;                   // memory-configuration table
    ULONG f = 0;                   // frame-buffer start
    ULONG saved20 = 0, saved254 = 0, saved21 = 0;
    // Must be set between MakeFrame and Begin: Begin and Tail both use it to choose whether
    // register 21 or register 254 is changed and restored.
    bool kind2 = false;
    UCHAR init[BIL_SEQUENCE_LENGTH] = {};
    bool initFound = false;
    bool tableVersionZero = false;  // byte T-1: only version 0 tables describe a probe
};

ULONG Rd(Frame& fr, ULONG reg) { return BilReadReg(fr.r, fr.base, reg); }
void Wr(Frame& fr, ULONG reg, ULONG v) { BilWriteReg(fr.r, fr.base, reg, v); }

// Compares the raw bytes of the id; the four characters have no terminator, so string functions
// would not do here.
bool IsTypeOne(const BilRecord* r) {
    char id[4];
    std::memcpy(id, &r->MemoryTypeId, 4);
    return !std::memcmp(id, "DGD1", 4) || !std::memcmp(id, "SGD1", 4) || !std::memcmp(id, "DGN1", 4);
}

// Steps 1 and 2: clock registers to their sizing values, the init sequence.
void Begin(Frame& fr) {
    fr.saved20 = Rd(fr, 20);
    fr.saved254 = Rd(fr, 254);
    // Kind 2 chips clear bits 15 and 16 of register 20 and leave register 254 alone; the others
    // clear only bit 16, in both registers. The old values are read first because Tail writes them
    // back.
    if (fr.kind2) {
        fr.saved21 = Rd(fr, 21);
        Wr(fr, 21, fr.saved21 | (1u << 10));
        Wr(fr, 20, (fr.saved20 & ~0x18000u) | 0x04000000u);
    } else {
        Wr(fr, 20, (fr.saved20 & ~0x10000u) | 0x04000000u);
        Wr(fr, 254, (fr.saved254 & ~0x10000u) | 0x04000000u);
    }
    fr.initFound = BilFindMemorySequence(fr.r, fr.t, fr.init) == 1;
}

// The probing paths need the init sequence and a table of version 0.
bool CanProbe(const Frame& fr) { return fr.initFound && fr.tableVersionZero; }

// Replays the init sequence after a change to the memory configuration. Without a sequence it does
// nothing, so callers need no check of their own.
void RerunInit(Frame& fr) {
    if (fr.initFound) BilRunMemorySequence(fr.r, fr.base, fr.init);
}

// Step 7: record the size, place the frame buffer, restore the clock registers.
ULONG Tail(Frame& fr, ULONG size, bool write98, ULONG sizeMask = 0xFFFFFFFFu) {
    BilRecord* r = fr.r;
    // Only the register value is masked; the caller still gets the full size. With the mask
    // 0x1F000000, a size of 0x01800000 is written as 0x01000000.
    Wr(fr, 62, size & sizeMask);
    BilStall(r, 5000);
    Wr(fr, 82, 0xFFFF0000u);
    Wr(fr, 143, fr.f);
    Wr(fr, 207, fr.f);
    BilStall(r, 5);
    // The upper half holds the last 64 KB block and the lower half the first. With a start of
    // 0xE0000000 and an aperture of 0x08000000, the end is 0xE7FFFFFF and the value 0xE7FFE000.
    Wr(fr, 82, ((r->ApertureSize + fr.f - 1) & 0xFFFF0000u) | (fr.f >> 16));
    if (Rd(fr, 98) == 0 && write98) Wr(fr, 98, 2);
    if ((r->BilAdapterFlags & BIL_ADAPTER_LEGACY) && !(r->BilControlFlags & BIL_CTL_NO_FULL_INIT)) {
        // A blank text-mode cell at the start of the legacy screen.
        BilWriteFrameBuffer(r, fr.base, 0, 0x720);
        BilWriteFrameBuffer(r, fr.base, 0x80, 0x720);
    }
    // The clocks go back last, after the frame-buffer writes above, and also when the size is 0.
    Wr(fr, 20, fr.saved20);
    if (fr.kind2) Wr(fr, 21, fr.saved21);
    else Wr(fr, 254, fr.saved254);
    return size;
}

// Step 6 for two banks.
ULONG DecideBanks(Frame& fr, ULONG a, ULONG b) {
    BilRecord* r = fr.r;
    bool haveA = a != 0, haveB = b != 0;
    // Option 1 drops the second bank only when both were found; a lone second bank is still used.
    if (r->MemoryConfigOption == 1 && haveA && haveB) haveB = false;
    // Option 2 forces the two-bank setting whatever was found. A bank of size 0 then adds nothing
    // to the sum, but the width is still 128.
    if (r->MemoryConfigOption == 2) haveA = haveB = true;
    ULONG v = Rd(fr, kMemConfig);
    ULONG size = 0;
    if (haveA && haveB) {
        size = a + b;
        r->MemoryBusWidth = 128;
        // The low two bits carry the decision: 1 for both banks, 0 for the first alone, 2 for the
        // second alone. With no bank, the register and the recorded width stay as they were and
        // the size is 0.
        Wr(fr, kMemConfig, (v & ~2u) | 1);
    } else if (haveA) {
        size = a;
        r->MemoryBusWidth = 64;
        Wr(fr, kMemConfig, v & ~3u);
    } else if (haveB) {
        size = b;
        r->MemoryBusWidth = 64;
        Wr(fr, kMemConfig, (v & ~3u) + 2);
    }
    RerunInit(fr);
    return size;
}

// The memory-information block, when the extension block names one.
bool MemoryInfo(BilRecord* r, const UCHAR* table, vbios::MemoryInfoBlock* out, bool requirePresentIsOne) {
    USHORT extension = BilTableWord(table, 94);
    // The extension offset counts only if the table's own length word says the table is long
    // enough to hold it.
    if (!extension || BilTableWord(table, 6) < vbios::kExtensionMinLength) return false;
    vbios::ExtensionBlock ext;
    if (BilReadRom(r, &ext, extension, sizeof ext) != BIL_OK) return false;
    // Class 8 accepts only a Present value of 1, while class 1/2/7 takes any nonzero value.
    // Callers use the block only after a true result.
    if (!ext.Present || (requirePresentIsOne && ext.Present != 1) || ext.Length < 9 || !ext.MemoryInfoBlock)
        return false;
    return BilReadRom(r, out, ext.MemoryInfoBlock, sizeof *out) == BIL_OK;
}

// Chip-select type and PLL set-up for one bank of the class 1/2/7 probe.
void SelectChipSelect(Frame& fr, int bank, bool typeOne, ULONG value, ULONG pllBits) {
    ULONG v = Rd(fr, 99);
    // Type-one memory gets 0 in the bank's two-bit field and other memory gets 2. The field is
    // bits 12-13 for the first bank and bits 28-29 for the second.
    if (bank == 0) v = typeOne ? (v & ~0x3000u) : ((v & ~0x1000u) | 0x2000u);
    else v = typeOne ? (v & ~0x30000000u) : ((v & ~0x10000000u) | 0x20000000u);
    Wr(fr, 99, v);
    ULONG pll = bank == 0 ? 16 : 17;
    // Bits 11 and 27 are cleared first, so passing 0 turns them off and passing 0x08000800 turns
    // them on.
    BilWritePll(fr.r, fr.base, pll, (BilReadPll(fr.r, fr.base, pll) & 0xF7FFF7FFu) | pllBits);
    ULONG field = bank == 0 ? 0xF00u : 0xF000000u;
    Wr(fr, 99, (Rd(fr, 99) & ~field) | value);
}

// Probes one bank of a class 1/2/7 chip; 0 when it is absent.
ULONG ProbeClass127Bank(Frame& fr, int bank) {
    ULONG shift = bank == 0 ? 8 : 24;
    ULONG narrow = bank == 0 ? 0x400u : 0x4000000u;
    ULONG wide = bank == 0 ? 0xF00u : 0xF000000u;
    // Type-one memory is tried with the narrow select first; only if the quick test fails does it
    // get the wide select with the PLL bits set. Other memory goes straight to wide.
    if (IsTypeOne(fr.r)) {
        SelectChipSelect(fr, bank, true, narrow, 0);
        RerunInit(fr);
        if (!BilQuickMemoryTest(fr.r, fr.base, 0xAAAAAAAA)) SelectChipSelect(fr, bank, true, wide, 0x08000800);
    } else {
        SelectChipSelect(fr, bank, false, wide, 0);
    }
    RerunInit(fr);
    if (BilQuickMemoryTest(fr.r, fr.base, 0xAAAAAAAA)) return BilProbeMemorySize(fr.r, fr.base, shift, 0xAAAAAAAA, fr.t);
    // Clears the absent bank's byte in the configuration register: bits 8-15 for the first bank,
    // bits 24-31 for the second.
    Wr(fr, kMemConfig, Rd(fr, kMemConfig) & ~(0xFFu << shift));
    return 0;
}

// One bank of the default probe: quick test, a second chance with the top
// bits of the control register cleared, then the size probe. Returns false
// when a probe found nothing (the whole sizing fails).
bool ProbeDefaultBank(Frame& fr, ULONG controlReg, ULONG shift, ULONG* size) {
    *size = 0;
    bool pass = BilQuickMemoryTest(fr.r, fr.base, 0xAAAAAAAA);
    if (!pass) {
        // Clears bits 29-31 for the second try; the change stays in place whether or not that try
        // passes.
        Wr(fr, controlReg, Rd(fr, controlReg) & 0x1FFFFFFF);
        pass = BilQuickMemoryTest(fr.r, fr.base, 0xAAAAAAAA);
    }
    if (!pass) {
        Wr(fr, kMemConfig, Rd(fr, kMemConfig) & ~(0xFFu << shift));
        // An absent bank is not an error: the size stays 0 and the caller goes on to the other
        // bank. Only a bank that answers the test but yields no size returns false.
        return true;
    }
    *size = BilProbeMemorySize(fr.r, fr.base, shift, 0xAAAAAAAA, fr.t);
    return *size != 0;
}

Frame MakeFrame(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f) {
    Frame fr;
    fr.r = r;
    fr.base = base;
    fr.table = table;
    fr.t = BilTableWord(table, 72);
    fr.f = f;
    // Starts at a nonzero value so that a failed ROM read cannot pass for version 0. The test of t
    // before it keeps t - 1 from wrapping.
    UCHAR version = 0xFF;
    fr.tableVersionZero = fr.t != 0 && BilRomU8(r, fr.t - 1, &version) && version == 0;
    return fr;
}

}  // namespace

ULONG BilSizeMemoryClass127(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f) {
    Frame fr = MakeFrame(r, base, table, f);
    // Register 94 has bit 8 set and bit 9 clear during sizing; the last write of this function
    // reverses the pair.
    Wr(fr, 94, (Rd(fr, 94) & ~0x200u) | 0x100);
    Begin(fr);
    ULONG ctl = r->BilControlFlags;
    if ((ctl & BIL_CTL_NO_XREG_INIT) && !(ctl & BIL_CTL_NO_MEM_INIT)) Wr(fr, kMemConfig, 0x29002900);
    ULONG size = 0;
    vbios::MemoryInfoBlock info;
    // Straps need the memory-configuration table. Without one, even a chip that must not be
    // initialised falls through to the information block or the probe.
    if ((ctl & (BIL_CTL_NO_MEM_INIT | BIL_CTL_NO_FULL_INIT)) && fr.t) {
        ULONG a = 0, b = 0;
        if (BilSizeFromStraps(r, base, fr.t, &a, &b)) size = DecideBanks(fr, a, b);
    } else if (MemoryInfo(r, table, &info, false)) {
        ULONG total = info.SizeMB * MB;
        ULONG k = info.Configuration;
        // Bit 0 splits the total evenly and wins over bit 1, which gives it all to the second
        // bank. For 64 MB, configuration 1 gives 32 and 32, 2 gives 0 and 64, and 0 gives 64 and
        // 0.
        ULONG a = (k & 1) ? total / 2 : ((k & 2) ? 0 : total);
        ULONG b = (k & 1) ? total / 2 : ((k & 2) ? total : 0);
        Wr(fr, kMemConfig, k);
        RerunInit(fr);
        size = DecideBanks(fr, a, b);
    } else {
        // Low bits of 0 select the first bank alone for its probe; the value 2 written below then
        // selects the second bank alone.
        Wr(fr, kMemConfig, Rd(fr, kMemConfig) & ~3u);
        ULONG a = 0, b = 0;
        if (CanProbe(fr)) {
            a = ProbeClass127Bank(fr, 0);
            ULONG v = Rd(fr, kMemConfig);
            Wr(fr, kMemConfig, (v & ~1u) | 2);
            b = ProbeClass127Bank(fr, 1);
        }
        size = DecideBanks(fr, a, b);
    }
    if (r->MemLatencyTimer) Wr(fr, 85, r->MemLatencyTimer);
    Tail(fr, size, true);
    Wr(fr, 94, (Rd(fr, 94) & ~0x100u) | 0x200);
    return size;
}

ULONG BilSizeMemoryClass8(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f) {
    Frame fr = MakeFrame(r, base, table, f);
    Begin(fr);
    ULONG ch[4] = {0, 0, 0, 0};
    bool found = false;
    if ((r->BilControlFlags & (BIL_CTL_NO_MEM_INIT | BIL_CTL_NO_FULL_INIT)) && fr.t) {
        found = BilSizeFromStrapsWide(r, base, fr.t, ch) == 1;
    } else {
        ULONG total = 0, k = 0;
        vbios::MemoryInfoBlock info;
        UCHAR entry[2];
        if (MemoryInfo(r, table, &info, true)) {
            total = info.SizeMB * MB;
            k = info.Configuration;
        } else if (fr.t && BilReadRom(r, entry, fr.t, 2) == BIL_OK) {
            // The first size entry: its code counts 2 MB for one channel,
            // so 1 MB per channel of a pair and 512 KB per channel of four.
            total = entry[0] * 2 * MB;
            k = entry[1];
        }
        // A size code of 0 finds nothing; the tail still restores the clocks.
        if (total) {
            // Uses the same low-bit codes that are written to the register further down. With a
            // total of 64 MB and k = 5, channels 2 and 3 get 32 MB each; k = 2 gives all four 16
            // MB.
            switch (k & 3) {
            case 1: ch[(k & 4) ? 2 : 0] = ch[(k & 4) ? 3 : 1] = total / 2; break;
            case 2: ch[0] = ch[1] = ch[2] = ch[3] = total / 4; break;
            default: ch[0] = total; break;
            }
            Wr(fr, kMemConfig, k);
            RerunInit(fr);
            found = true;
        }
    }
    ULONG size = 0;
    if (found) {
        bool all = ch[0] && ch[1] && ch[2] && ch[3];
        bool low = ch[0] && ch[1];
        bool high = ch[2] && ch[3];
        // The option overrides what was found: 1 forces one channel, 2 the lower pair and 4 all
        // four. Other values keep the widest complete set.
        switch (r->MemoryConfigOption) {
        case 1: all = low = high = false; break;
        case 2: all = high = false; low = true; break;
        case 4: all = true; break;
        default: break;
        }
        ULONG v = Rd(fr, kMemConfig);
        if (all) {
            size = ch[0] + ch[1] + ch[2] + ch[3];
            r->MemoryBusWidth = 256;
            // The low three bits become 2 for four channels, 1 for the lower pair, 5 for the upper
            // pair and 0 for a single channel.
            Wr(fr, kMemConfig, (v & ~5u) | 2);
        } else if (low) {
            size = ch[0] + ch[1];
            r->MemoryBusWidth = 128;
            Wr(fr, kMemConfig, (v & ~6u) | 1);
        } else if (high) {
            size = ch[2] + ch[3];
            r->MemoryBusWidth = 128;
            Wr(fr, kMemConfig, (v & ~2u) | 5);
        } else {
            size = ch[0];
            r->MemoryBusWidth = 64;
            Wr(fr, kMemConfig, v & ~7u);
        }
        RerunInit(fr);
    }
    return Tail(fr, size, false);
}

ULONG BilSizeMemoryDefault(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f) {
    Frame fr = MakeFrame(r, base, table, f);
    Begin(fr);
    ULONG ctl = r->BilControlFlags;
    // Resuming from hibernation on a chip the BIOS already set up: keep the size.
    if ((ctl & BIL_CTL_NO_FULL_INIT) && r->BilPowerState == 5 && r->MemorySize && r->MemoryBusWidth)
        return Tail(fr, r->MemorySize, true);
    if ((ctl & BIL_CTL_NO_XREG_INIT) && !(ctl & BIL_CTL_NO_MEM_INIT)) Wr(fr, kMemConfig, 0x29002900);
    ULONG size = 0;
    if (ctl & (BIL_CTL_NO_MEM_INIT | BIL_CTL_NO_FULL_INIT)) {
        ULONG a = 0, b = 0;
        if (BilSizeFromStraps(r, base, fr.t, &a, &b)) size = DecideBanks(fr, a, b);
    } else if (CanProbe(fr)) {
        ULONG a = 0, b = 0;
        Wr(fr, kMemConfig, Rd(fr, kMemConfig) & ~3u);
        RerunInit(fr);
        bool ok = ProbeDefaultBank(fr, 95, 8, &a);
        // A first bank that is merely absent still lets the second be probed. A failed size probe
        // skips the rest, so DecideBanks does not run and the size stays 0.
        if (ok) {
            Wr(fr, kMemConfig, (Rd(fr, kMemConfig) & ~1u) | 2);
            RerunInit(fr);
            ok = ProbeDefaultBank(fr, 97, 24, &b);
        }
        if (ok) size = DecideBanks(fr, a, b);
    }
    return Tail(fr, size, true);
}

ULONG BilSizeMemoryKind2(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f) {
    Frame fr = MakeFrame(r, base, table, f);
    // Has to come before Begin, which already picks its registers by this flag.
    fr.kind2 = true;
    Begin(fr);
    ULONG ctl = r->BilControlFlags;
    if ((ctl & BIL_CTL_NO_XREG_INIT) && !(ctl & BIL_CTL_NO_MEM_INIT)) Wr(fr, kMemConfig, 0x2000);
    bool typeOne = IsTypeOne(r);
    if (typeOne) BilWritePll(r, base, 16, BilReadPll(r, base, 16) & 0xF7FFF7FFu);
    ULONG size = 0;
    if (ctl & (BIL_CTL_NO_MEM_INIT | BIL_CTL_NO_FULL_INIT)) {
        ULONG a = 0, b = 0;
        // Only the first bank counts on this kind; the second strap size is dropped and
        // DecideBanks is not used.
        if (BilSizeFromStraps(r, base, fr.t, &a, &b)) size = a;
        r->MemoryBusWidth = (Rd(fr, kMemConfig) & 8) ? 32 : 64;
    } else if (CanProbe(fr)) {
        Wr(fr, 98, Rd(fr, 98) & 0xF7FFFFFFu);
        RerunInit(fr);
        bool pass = BilTestMemoryWidth(r, base, 0xAAAAAAAA);
        if (!pass) {
            // Type-one memory keeps only bits 29-31 of register 95, and other memory clears just
            // those bits, before the width test is repeated.
            Wr(fr, 95, Rd(fr, 95) & (typeOne ? 0xE0000000u : 0x1FFFFFFFu));
            pass = BilTestMemoryWidth(r, base, 0xAAAAAAAA);
        }
        if (pass) {
            size = BilProbeMemorySize(r, base, 8, 0xAAAAAAAA, fr.t);
            // Read after the probe so that it reflects the final configuration register; bit 3 set
            // means 32 bits.
            r->MemoryBusWidth = (Rd(fr, kMemConfig) & 8) ? 32 : 64;
        } else {
            Wr(fr, kMemConfig, Rd(fr, kMemConfig) & ~0xFF00u);
        }
    }
    return Tail(fr, size, true, 0x1F000000u);
}

ULONG BilReadMemorySize(BilRecord* r, volatile ULONG* base) {
    // The lower half of register 82 is the start in 64 KB units, as Tail writes it: 0xE7FFE000
    // gives 0xE0000000.
    ULONG location = BilReadReg(r, base, 82) << 16;
    BilWriteReg(r, base, 143, location);
    BilWriteReg(r, base, 207, location);
    BilStall(r, 5);
    r->MemoryBusWidth = (BilReadReg(r, base, kMemConfig) & 8) ? 32 : 64;
    // The top byte counts 4 MB steps less one: 0x0F000000 gives 16 * 4 = 64 MB, and 0 gives 4 MB.
    return ((BilReadReg(r, base, 62) >> 24) + 1) * 4 * MB;
}
