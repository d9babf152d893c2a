// Register tables, the PLL table, the board table and I2C writes.
#include "miniport/bil/tables.h"

#include "include/vbios.h"
#include "miniport/bil/access.h"

namespace {

constexpr ULONG kClockCtl = 20;
constexpr ULONG kClockCtlShadow = 254;  // follows every table write to register 20
constexpr ULONG kSkippedRegister = 12;
constexpr ULONG kI2cDoneTries = 1000;   // 10 ms of 10-microsecond polls

bool Class127(const BilRecord* r) { return r->AsicClass == 1 || r->AsicClass == 2 || r->AsicClass == 7; }

// Serves plain writes only. Masked entries must merge into the shadow's own value, so
// BilRunRegisterTable handles them itself.
void WriteWithShadow(BilRecord* r, volatile ULONG* base, ULONG reg, ULONG value) {
    BilWriteReg(r, base, reg, value);
    if (reg == kClockCtl) BilWriteReg(r, base, kClockCtlShadow, value);
}

// Reads PLL register 20 up to 999 times with no stall in between. The callers ignore the result,
// so a timeout just lets the table go on.
bool PollPll(BilRecord* r, volatile ULONG* base, ULONG mask, ULONG want) {
    for (int i = 0; i < 999; ++i)
        if ((BilReadPll(r, base, 20) & mask) == want) return true;
    return false;
}

void RunPllCommand(BilRecord* r, volatile ULONG* base, UCHAR command) {
    ULONG longStall = Class127(r) ? 15000 : 5000;
    switch (command) {
    case 1: BilStall(r, 150); break;
    case 2: BilStall(r, longStall); break;
    case 3: PollPll(r, base, 0x10000, 0); break;
    case 4: PollPll(r, base, 0x80000, 0x80000); break;
    case 5:
        // Acts only while bit 24 is set. The two writes to PLL register 18 and a stall come before
        // the byte update, which aims at bit 0 of byte 3, the same bit 24, and a second stall
        // follows.
        if (BilReadPll(r, base, 20) & 0x1000000) {
            ULONG settle = Class127(r) ? 10000 : 5000;
            BilWritePll(r, base, 18, 0x11);
            BilWritePll(r, base, 18, 0x1100);
            BilStall(r, settle);
            BilUpdatePllByte(r, base, 20, 3, 0, 0xFE);
            BilStall(r, settle);
        }
        break;
    default: break;
    }
}

// Entry length of a register table entry whose header is h (for skipping).
ULONG SkipLength(USHORT h) {
    // Bit 14 is tested first, so a header with both bits set takes 10 bytes. The lengths match the
    // steps BilRunRegisterTable makes for masked, delay and plain entries.
    if (h & 0x4000) return 10;
    if (h & 0x8000) return 4;
    return 6;
}

// Offset just past the end header of the table at `at` inside buf[0..n), or 0.
ULONG SkipTable(const UCHAR* buf, ULONG n, ULONG at) {
    // Both header bytes must lie inside the buffer. An entry that runs past n ends the loop, and
    // the result 0 cannot be mistaken for an offset, since a found end is at least 2.
    while (at + 2 <= n) {
        USHORT h = static_cast<USHORT>(buf[at] | (buf[at + 1] << 8));
        if (h == 0) return at + 2;
        at += SkipLength(h);
    }
    return 0;
}

}  // namespace

// Tests before it stalls, so a register that is already right costs no wait. A failure takes about
// tries * stallUs microseconds, and zero tries returns false without a read.
bool BilPollRegister(BilRecord* r, volatile ULONG* base, ULONG index, ULONG mask, ULONG want, ULONG stallUs, ULONG tries) {
    for (ULONG i = 0; i < tries; ++i) {
        if ((BilReadReg(r, base, index) & mask) == want) return true;
        BilStall(r, stallUs);
    }
    return false;
}

ULONG BilRunRegisterTable(BilRecord* r, volatile ULONG* base, ULONG offset, bool forced) {
    if (!forced && (r->BilControlFlags & (BIL_CTL_NO_XREG_INIT | BIL_CTL_NO_FULL_INIT))) return BIL_OK;
    // No table counts as success. The check must also precede the version read, because offset - 1
    // would wrap.
    if (offset == 0) return BIL_OK;
    UCHAR version;
    if (!BilRomU8(r, offset - 1, &version)) return BIL_BAD_RECORD;
    if (version != 0) return BIL_FAILED;
    // The limit stops a table without an end header, which then gives BIL_BAD_RECORD. Entries
    // already run stay applied on this and the other error returns.
    for (ULONG at = offset; at - offset < vbios::kRegisterTableLimit;) {
        USHORT h;
        if (!BilRomU16(r, at, &h)) return BIL_BAD_RECORD;
        if (h == 0) return BIL_OK;
        if (h & 3) return BIL_FAILED;
        // Bits 2-12 hold the register index: a header of 0x0050 names register 20.
        ULONG reg = (h >> 2) & 0x7FF;
        if (h & vbios::kRegEntryMasked) {
            ULONG andMask, orValue;
            if (!BilRomU32(r, at + 2, &andMask) || !BilRomU32(r, at + 6, &orValue)) return BIL_BAD_RECORD;
            BilWriteReg(r, base, reg, (BilReadReg(r, base, reg) & andMask) | orValue);
            // The shadow gets the same masks but is merged with its own current contents, not with
            // those of register 20.
            if (reg == kClockCtl)
                BilWriteReg(r, base, kClockCtlShadow, (BilReadReg(r, base, kClockCtlShadow) & andMask) | orValue);
            at += 10;
        } else if (reg == kSkippedRegister) {
            at += 6;  // the BIOS's own entry for this register must not be replayed
        } else if (h & vbios::kRegEntryDelay) {
            USHORT t;
            if (!BilRomU16(r, at + 2, &t)) return BIL_BAD_RECORD;
            // Scales the delay by 1.193 in integer arithmetic: 1000 becomes 1193 microseconds. The
            // largest 16-bit value still fits in 32 bits before the division.
            BilStall(r, ULONG(t) * 2386 / 2000);
            at += 4;
        } else {
            ULONG value;
            if (!BilRomU32(r, at + 2, &value)) return BIL_BAD_RECORD;
            WriteWithShadow(r, base, reg, value);
            at += 6;
        }
    }
    return BIL_BAD_RECORD;
}

// Returns 1 when the end byte is reached and 0 on a missing table, an unknown version, a failed
// read or an overrun, unlike the BIL codes used by its neighbours.
ULONG BilRunRegisterInitTable(BilRecord* r, volatile ULONG* base, ULONG pllOffset) {
    UCHAR version;
    if (pllOffset == 0 || !BilRomU8(r, pllOffset - 1, &version) || version > 1) return 0;
    // The table is walked even when nothing may be programmed, because the value for PLL 10 is
    // still recorded and the end still has to be found.
    bool program = !(r->BilControlFlags & (BIL_CTL_NO_FULL_INIT | BIL_CTL_NO_PLL_INIT));
    bool slowClocks = (r->BilOptionBits & 0x400) && r->ClockWord0 <= 14500 && r->ClockWord1 <= 14500;
    for (ULONG at = pllOffset; at - pllOffset < vbios::kPllTableLimit;) {
        UCHAR b;
        if (!BilRomU8(r, at, &b)) return 0;
        if (b == 0) return 1;
        if (b & vbios::kPllCommand) {
            if (program) RunPllCommand(r, base, b & 0x7F);
            at += 1;
        } else if (b & vbios::kPllUpdateByte) {
            UCHAR e[3];
            if (BilReadRom(r, e, at + 1, 3) != BIL_OK) return 0;
            // The last two bytes are passed in swapped order: the table holds index, e[1], e[2],
            // but the call takes e[2] before e[1].
            if (program) BilUpdatePllByte(r, base, b & 0x3F, e[0], e[2], e[1]);
            at += 4;
        } else {
            ULONG value;
            if (!BilRomU32(r, at + 1, &value)) return 0;
            ULONG pll = b & 0x3F;
            // Clears bits 8, 9, 24 and 25 and sets bits 10 and 26, so 0x03000300 becomes
            // 0x04000400. This happens before the write, and the other bits of the table value
            // survive.
            if (pll == 15 && slowClocks) value = (value & 0xFCFFFCFF) | 0x04000400;
            if (pll == 10 && r->ChipFamily == BIL_FAMILY_KT52) r->RecordedPll10 = r->BiosPll10 = value;
            if (program) BilWritePll(r, base, pll, value);
            at += 5;
        }
    }
    return 0;
}

ULONG BilI2cWrite(BilRecord* r, volatile ULONG* base, ULONG engineKind, UCHAR device, const UCHAR* data, ULONG length) {
    if (engineKind != 4 && engineKind != 5) return BIL_FAILED;
    // A clock word of 20000 gives 20; anything below 1000 would give 0 and is raised to 1.
    ULONG prescale = r->ClockWord0 * 10 / 10000;
    if (prescale < 1) prescale = 1;
    BilWriteReg(r, base, 36, (BilReadReg(r, base, 36) & 0xF8D8) | (prescale << 24) | 0xFF0327);
    // The length is ORed into the low bits beside the fixed 0x10, so it must stay below 16. The
    // board table sends 2 bytes.
    BilWriteReg(r, base, 37, (BilReadReg(r, base, 37) & ~0x6Fu) | 0xFF020010 | length);
    // Device first, then the data bytes, all through register 38; bit 12 of register 36 is set
    // only once they are all written.
    BilWriteReg(r, base, 38, device);
    for (ULONG i = 0; i < length; ++i) BilWriteReg(r, base, 38, data[i]);
    BilWriteReg(r, base, 36, BilReadReg(r, base, 36) | 0x1000);
    bool done = false;
    for (ULONG i = 0; i < kI2cDoneTries && !done; ++i) {
        done = (BilReadReg(r, base, 36) & 7) != 0;
        if (!done) BilStall(r, 10);
    }
    // This clean-up also runs after a timeout, before the failure is returned.
    BilWriteReg(r, base, 37, BilReadReg(r, base, 37) & ~(1u << 17));
    BilWriteReg(r, base, 36, BilReadReg(r, base, 36) | 7);
    return done ? BIL_OK : BIL_FAILED;
}

ULONG BilRunBoardTable(BilRecord* r, volatile ULONG* base, const UCHAR* table) {
    USHORT length = BilTableWord(table, 6);
    USHORT offset = BilTableWord(table, 88);
    if (length < vbios::kBoardTableMinLength || offset == 0) return BIL_OK;
    vbios::BoardTableHead head;
    if (BilReadRom(r, &head, offset, sizeof head) != BIL_OK) return BIL_FAILED;
    if (head.Version < 2) return BIL_OK;
    ULONG at = offset + sizeof head;
    // Measured from the start of the board table, so all blocks together must fit within it, not
    // each one alone.
    const ULONG limit = offset + vbios::kPllTableLimit;
    for (ULONG block = 0; block < head.BlockCount; ++block) {
        vbios::BoardBlockHead bh;
        if (BilReadRom(r, &bh, at, sizeof bh) != BIL_OK) return BIL_FAILED;
        // Entries of an inactive block are still read and stepped over, because the next block is
        // found only by walking to this one's end mark.
        bool active = bh.Flags & 0x80;
        at += sizeof bh;
        for (;;) {
            USHORT e;
            if (at >= limit || !BilRomU16(r, at, &e)) return BIL_FAILED;
            if (e == vbios::kBoardBlockEnd) {
                at += 2;
                break;
            }
            // The top three bits give the kind; the remaining bits hold a register index, a PLL
            // index or, for I2C, data.
            ULONG kind = e >> 13;
            ULONG a = 0, b = 0;
            switch (kind) {
            case vbios::kBoardRegWrite:
                if (!BilRomU32(r, at + 2, &a)) return BIL_FAILED;
                if (active) BilWriteReg(r, base, (e >> 2) & 0x7FF, a);
                at += 6;
                break;
            case vbios::kBoardRegMasked:
                if (!BilRomU32(r, at + 2, &a) || !BilRomU32(r, at + 6, &b)) return BIL_FAILED;
                if (active) {
                    ULONG reg = (e >> 2) & 0x7FF;
                    BilWriteReg(r, base, reg, (BilReadReg(r, base, reg) & a) | b);
                }
                at += 10;
                break;
            case vbios::kBoardDelay: {
                USHORT t;
                if (!BilRomU16(r, at + 2, &t)) return BIL_FAILED;
                // Used as it stands, without the scaling that BilRunRegisterTable applies to its
                // delays.
                if (active) BilStall(r, t);
                at += 4;
                break;
            }
            case vbios::kBoardPllMasked:
                if (!BilRomU32(r, at + 2, &a) || !BilRomU32(r, at + 6, &b)) return BIL_FAILED;
                if (active) BilWritePll(r, base, e & 0x1FFF, (BilReadPll(r, base, e & 0x1FFF) & a) | b);
                at += 10;
                break;
            case vbios::kBoardI2cWrite: {
                UCHAR entry[3];
                if (BilReadRom(r, entry, at, 3) != BIL_OK) return BIL_FAILED;
                // The header word is itself part of the 3-byte entry: its low byte is the first
                // data byte, its high byte carries the kind, and the byte after it is the second
                // data byte.
                UCHAR data[2] = {entry[0], entry[2]};
                // An unknown engine is skipped here, since BilI2cWrite would report it as a
                // failure and end the whole table.
                bool knownEngine = bh.I2cEngine == 4 || bh.I2cEngine == 5;
                if (active && knownEngine && BilI2cWrite(r, base, bh.I2cEngine, bh.I2cDevice, data, 2) != BIL_OK)
                    return BIL_FAILED;
                at += 3;
                break;
            }
            default:
                // Kinds 1, 3 and 7 have no defined length: the rest of the table cannot be trusted.
                return BIL_FAILED;
            }
        }
    }
    return BIL_OK;
}

ULONG BilLocateTables(BilRecord* r, const UCHAR* table, ULONG* tableX, ULONG* tableY) {
    *tableX = *tableY = 0;
    USHORT extension = BilTableWord(table, 94);
    if (extension && BilTableWord(table, 6) >= vbios::kExtensionMinLength) {
        vbios::ExtensionBlock ext;
        if (BilReadRom(r, &ext, extension, sizeof ext) != BIL_OK) return BIL_FAILED;
        // A usable extension block settles the matter even if its offsets are 0; the scan below is
        // only for boards without one.
        if (ext.Present && ext.Length >= 9) {
            *tableX = ext.MemoryInitTableX;
            *tableY = ext.MemoryInitTableY;
            return BIL_OK;
        }
    }
    if (r->ChipFamily == BIL_FAMILY_PZ2) return BIL_OK;
    // The tables lie back to back between this offset and the PLL table, so the distance between
    // the two bounds the scan.
    ULONG area = BilTableWord(table, 78);
    ULONG pll = BilTableWord(table, 70);
    if (area == 0 || pll <= area) return BIL_OK;
    // The area is read whole into a 1000-byte buffer; a table that does not
    // end inside it counts as absent.
    UCHAR buf[1000];
    ULONG n = pll - area < sizeof buf ? pll - area : sizeof buf;
    if (BilReadRom(r, buf, area, n) != BIL_OK) return BIL_FAILED;
    // The first table is only skipped; X starts where it ends and Y where X ends. One plain entry
    // and an end header take 8 bytes, so with an area at 0x200, X is at 0x208.
    ULONG x = SkipTable(buf, n, 0);
    if (!x || x + 2 > n) return BIL_OK;
    ULONG y = SkipTable(buf, n, x);
    if (!y) return BIL_OK;  // X never ends inside the area
    *tableX = area + x;
    // Y is reported only if its own end is found too; otherwise X alone is returned.
    if (y + 2 <= n && SkipTable(buf, n, y)) *tableY = area + y;
    return BIL_OK;
}
