// ASIC initialisation of one register set from the BIOS tables.
#include "include/vbios.h"
#include "miniport/bil/access.h"
#include "miniport/bil/clocks.h"
#include "miniport/bil/memory.h"
#include "miniport/bil/tables.h"

namespace {

// Brings a chip from its BIOS tables to a state where its memory can be sized, then records that
// size. BilInitializeAsic checks its arguments and runs BilAsicInit, which prepares flags and
// PLLs, runs the register tables, waits for the ready bit, sizes the memory and applies any clock
// override. The steps share BilControlFlags and BilStateFlags: preparation sets bits there that
// later steps read and undo, so their order matters. Registers 8, 9 and 20 are saved at entry so
// that a failure in the table stage before the ready wait can put them back.
constexpr ULONG kReadyPolls = 2000;  // one second of 500-microsecond checks

bool Legacy(const BilRecord* r) { return r->BilAdapterFlags & BIL_ADAPTER_LEGACY; }

// Either of the two low bits counts as being in reset.
bool PllInReset(BilRecord* r, volatile ULONG* base, ULONG pll) { return (BilReadPll(r, base, pll) & 3) != 0; }

// Checks whether this chip may and must be initialised, and reads the BIOS table.
ULONG BilPrepareAsic(BilRecord* r, volatile ULONG* base, UCHAR* table) {
    ULONG& ctl = r->BilControlFlags;
    // Skipping any one part of the initialisation also rules out an adapter without the legacy
    // flag, which is refused just below.
    if (ctl & (BIL_CTL_NO_XREG_INIT | BIL_CTL_NO_MEM_INIT | BIL_CTL_NO_PLL_INIT)) ctl |= BIL_CTL_NO_MULTI_ADAPTER;
    if (!Legacy(r)) {
        if (ctl & BIL_CTL_NO_MULTI_ADAPTER) return BIL_FAILED;
        ctl &= ~BIL_CTL_NO_FULL_INIT;  // nobody posted it: always initialise in full
    }
    ULONG scratch = BilReadReg(r, base, 128);
    // Both 0 and 0xFF in register 128 are taken to mean that the BIOS has not posted the chip.
    if (scratch == 0 || scratch == 0xFF) r->BilAdapterFlags |= BIL_ADAPTER_NOT_POSTED;
    else r->BilAdapterFlags &= ~BIL_ADAPTER_NOT_POSTED;
    if (BilReadRom(r, table, r->RomHeaderOffset, sizeof(vbios::BiosTable)) != BIL_OK) return BIL_FAILED;
    if (!(ctl & BIL_CTL_NO_PLL_INIT)) {
        bool inReset = PllInReset(r, base, 2) || PllInReset(r, base, 12) ||
                       (r->AsicClass != 5 && r->AsicClass != 6 && PllInReset(r, base, 14)) ||
                       (r->BoardKind == 2 && PllInReset(r, base, 11));
        // A PLL in reset overrides a request to skip the full initialisation, unless the flags
        // forbid it; then the call fails.
        if (inReset) {
            if (ctl & BIL_CTL_NO_MULTI_ADAPTER) return BIL_FAILED;
            ctl &= ~BIL_CTL_NO_FULL_INIT;
        }
    }
    // From here NO_XREG_INIT simply mirrors NO_MEM_INIT: 0x2 alone becomes 0, and 0x4 alone
    // becomes 0x6.
    ctl = (ctl & ~BIL_CTL_NO_XREG_INIT) | ((ctl & BIL_CTL_NO_MEM_INIT) ? BIL_CTL_NO_XREG_INIT : 0);
    // Remembers whether NO_FULL_INIT was set before the skip below can set it. BilAsicInit later
    // uses this to tell a skip chosen here from one already in force, so this must stay ahead of
    // that step.
    r->BilStateFlags = (r->BilStateFlags & ~BIL_STATE_WAS_INITIALIZED) |
                       ((ctl & BIL_CTL_NO_FULL_INIT) ? BIL_STATE_WAS_INITIALIZED : 0);
    bool posted = Legacy(r) && !(r->BilAdapterFlags & BIL_ADAPTER_NOT_POSTED);
    if ((r->MemoryInterfaceKind == 2 || r->MemoryInterfaceKind == 3) && posted && !(ctl & BIL_CTL_NO_INIT_SKIP))
        ctl |= BIL_CTL_NO_FULL_INIT;
    if (!(ctl & BIL_CTL_NO_FULL_INIT)) {
        ULONG v = BilReadReg(r, base, 180);
        if (v & 1) {
            // Bit 1 is set only while bit 0 is on, and the state flag makes BilAsicInit clear it
            // again at the end.
            BilWriteReg(r, base, 180, v | 2);
            r->BilStateFlags |= BIL_STATE_REG180;
        }
    }
    if (r->AsicClass == 2) {
        if (BilReadPll(r, base, 53) & 0x10000) {
            // The PLL 53 bit is cleared before the PLL 52 bit, with a 500-microsecond wait after
            // each.
            BilWritePll(r, base, 53, BilReadPll(r, base, 53) & ~0x10000u);
            BilStall(r, 500);
            BilWritePll(r, base, 52, BilReadPll(r, base, 52) & ~(1u << 27));
            BilStall(r, 500);
        }
        // Set for each class 2 chip, even when bit 16 was already clear.
        r->BilStateFlags |= BIL_STATE_CLASS2_PLL;
    }
    return BIL_OK;
}

struct Saved {
    ULONG r8, r9, r20;
};

// Passes the result through so that a failing step can restore and return in one statement.
ULONG Restore(BilRecord* r, volatile ULONG* base, const Saved& s, ULONG result) {
    BilWriteReg(r, base, 8, s.r8);
    BilWriteReg(r, base, 9, s.r9);
    BilWriteReg(r, base, 20, s.r20);
    return result;
}

// The type is the two-bit field at bits 24-25. WithChannelType(0x02001234, 1) gives 0x01001234; it
// does not mask the type, which must be 0 to 3.
ULONG ChannelType(ULONG mc) { return (mc >> 24) & 3; }
ULONG WithChannelType(ULONG mc, ULONG type) { return (mc & ~0x03000000u) | (type << 24); }

// Picks the sizing method from the interface kind, channel kind and ASIC class. Only classes 1, 2,
// 7 and 8 with channel kind 1 use the two tables: tableY runs before the sizing and tableX after
// it, and a zero offset skips either. A combination without a branch leaves the size 0, which
// BilAsicInit turns into BIL_BAD_RECORD.
ULONG SizeMemory(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG f, ULONG tableX, ULONG tableY,
                 ULONG* size) {
    *size = 0;
    ULONG ik = r->MemoryInterfaceKind, ck = r->MemoryChannelKind, cls = r->AsicClass;
    if ((ik == 1 || ik == 2) && ck == 1) {
        if (cls == 1 || cls == 2 || cls == 7 || cls == 8) {
            if (tableY) {
                ULONG res = BilRunRegisterTable(r, base, tableY, true);
                if (res != BIL_OK) return res;
            }
            *size = cls == 8 ? BilSizeMemoryClass8(r, base, table, f) : BilSizeMemoryClass127(r, base, table, f);
            if (tableX) return BilRunRegisterTable(r, base, tableX, true);
            return BIL_OK;
        }
        *size = BilSizeMemoryDefault(r, base, table, f);
    } else if ((ik == 1 || ik == 2) && ck == 2) {
        *size = BilSizeMemoryKind2(r, base, table, f);
    } else if (ik == 3 && ck == 2) {
        *size = BilReadMemorySize(r, base);
    }
    return BIL_OK;
}

ULONG BilAsicInit(BilRecord* r, volatile ULONG* base, ULONG f) {
    Saved s{BilReadReg(r, base, 8), BilReadReg(r, base, 9), BilReadReg(r, base, 20)};
    UCHAR table[sizeof(vbios::BiosTable)];
    ULONG res = BilPrepareAsic(r, base, table);
    // No restore is needed here, since the preparation does not write registers 8, 9 or 20.
    if (res != BIL_OK) return res;
    res = BilRunRegisterTable(r, base, BilTableWord(table, 12), false);
    if (res != BIL_OK) return Restore(r, base, s, res);

    bool channelFix = r->AsicClass == 2 && r->MemoryInterfaceKind == 1;
    ULONG typeA = 0, typeB = 0;
    if (channelFix) {
        typeA = ChannelType(BilReadMc(r, base, 12));
        typeB = ChannelType(BilReadMc(r, base, 14));
        // From here channelFix means that the types were changed and must be put back after the
        // tables. One channel of type 2 is enough to switch both to type 1.
        channelFix = typeA == 2 || typeB == 2;
        if (channelFix) {
            // 268 is 12 with bit 8 set and 270 is 14 with bit 8 set, so these writes use the same
            // index value as writes to 12 and 14 would.
            BilWriteMc(r, base, 268, WithChannelType(BilReadMc(r, base, 268), 1));
            BilWriteMc(r, base, 270, WithChannelType(BilReadMc(r, base, 270), 1));
            BilStall(r, 5000);
        }
    }
    // The init table starts from the entry value of register 9, whatever the first table wrote
    // there.
    BilWriteReg(r, base, 9, s.r9);
    // Success is 1 for this call, the opposite of the BIL_OK convention.
    if (BilRunRegisterInitTable(r, base, BilTableWord(table, 70)) != 1) return Restore(r, base, s, BIL_FAILED);
    ULONG tableX = 0, tableY = 0;
    res = BilLocateTables(r, table, &tableX, &tableY);
    if (res != BIL_OK) return Restore(r, base, s, res);
    // A zero word means there is no second table to run.
    if (USHORT second = BilTableWord(table, 78)) {
        res = BilRunRegisterTable(r, base, second, false);
        if (res != BIL_OK) return Restore(r, base, s, res);
    }
    if (channelFix) {
        BilWriteMc(r, base, 268, WithChannelType(BilReadMc(r, base, 268), typeA));
        BilWriteMc(r, base, 270, WithChannelType(BilReadMc(r, base, 270), typeB));
        BilStall(r, 5000);
    }
    ULONG readyBit = r->AsicClass == 8 ? 0x10 : 0x4;
    if (!BilPollRegister(r, base, 84, readyBit, readyBit, 500, kReadyPolls)) return BIL_FAILED;

    ULONG size = 0;
    res = SizeMemory(r, base, table, f, tableX, tableY, &size);
    if (res != BIL_OK) return res;
    r->MemorySize = size;
    if (size == 0) return BIL_BAD_RECORD;
    res = BilRunBoardTable(r, base, table);
    if (res != BIL_OK) return res;

    // Drops NO_FULL_INIT if the preparation set it for this run only. If it was set beforehand,
    // WAS_INITIALIZED is on and the flag stays.
    if (Legacy(r) && !(r->BilControlFlags & BIL_CTL_NO_INIT_SKIP) && !(r->BilStateFlags & BIL_STATE_WAS_INITIALIZED))
        r->BilControlFlags &= ~BIL_CTL_NO_FULL_INIT;
    r->BilStateFlags &= ~BIL_STATE_WAS_INITIALIZED;

    // The override needs its flag and both clocks nonzero.
    if ((r->BilControlFlags & BIL_CTL_CLOCK_OVERRIDE) && r->OverrideClock0 && r->OverrideClock1) {
        UCHAR seq[BIL_SEQUENCE_LENGTH];
        if (BilReprogramClocks(r, base, BilTableWord(table, 70), BilTableWord(table, 48)) != 1 ||
            BilFindMemorySequence(r, BilTableWord(table, 72), seq) != 1)
            return BIL_FAILED;
        if (BilRunMemorySequence(r, base, seq) != BIL_OK) return BIL_FAILED;
    }

    if (!(r->BilControlFlags & BIL_CTL_NO_FULL_INIT) && (r->BilStateFlags & BIL_STATE_REG180)) {
        BilWriteReg(r, base, 180, BilReadReg(r, base, 180) & ~2u);
        r->BilStateFlags &= ~BIL_STATE_REG180;
    }
    if (Legacy(r)) BilWriteReg(r, base, 20, (BilReadReg(r, base, 20) & ~0x04000000u) | 0x02000000u);
    return BIL_OK;
}

}  // namespace

ULONG BilInitializeAsic(BilRecord* record, volatile ULONG* registerBase, const ULONGLONG* frameBufferStart) {
    // A missing register set (a dual-chip board whose second chip is gone) is refused untouched.
    if (!record || !record->Port || !registerBase || !frameBufferStart) return BIL_FAILED;
    // Only the low 32 bits of the frame buffer start are passed on.
    ULONG result = BilAsicInit(record, registerBase, static_cast<ULONG>(*frameBufferStart));
    // A limit of 0 means no limit. The aperture caps the size afterwards, so a size of 256 with
    // limit 64 and aperture 128 ends as 64, and without a limit as 128. Both caps also run after a
    // failure, whose result is still returned.
    if (record->MemorySizeLimit && record->MemorySize >= record->MemorySizeLimit)
        record->MemorySize = record->MemorySizeLimit;
    if (record->ApertureSize < record->MemorySize) record->MemorySize = record->ApertureSize;
    return result;
}
