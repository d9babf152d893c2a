// The chip's power sequences: the low-power configuration of clocks, memory
// controller and bus interface on the way down, with what the way back must
// restore saved in the record; the re-initialisation and the restore on the
// way up; and the bus and controller set-up after an ASIC initialisation.
#include <cstring>
#include <initializer_list>

#include "miniport/bil/access.h"
#include "miniport/bil/bil.h"

namespace {

// The command processor stops within microseconds of its last packet; a
// chip whose busy bit never clears must not hang the power callback, so the
// wait ends after this many reads and the sequence goes on.
constexpr ULONG kIdlePolls = 100000;
constexpr ULONG kRegEngineStatus = 912;
constexpr ULONG kEngineBusy = 0x80000000u;
constexpr ULONG kHostBridgeBytes = 276;

// One record's register access, bound to its base.
struct Chip {
    BilRecord* r;
    volatile ULONG* base;
    // Refers to PowerSave in the record itself, so the const methods below do change it, and the
    // bits last from a power-down to the power-up that follows.
    ULONG& save;
    ULONG reg(ULONG i) const { return BilReadReg(r, base, i); }
    void reg(ULONG i, ULONG v) const { BilWriteReg(r, base, i, v); }
    ULONG pll(ULONG i) const { return BilReadPll(r, base, i); }
    void pll(ULONG i, ULONG v) const { BilWritePll(r, base, i, v); }
    ULONG mc(ULONG i) const { return BilReadMc(r, base, i); }
    void mc(ULONG i, ULONG v) const { BilWriteMc(r, base, i, v); }
    bool has(ULONG bits) const { return save & bits; }
    void mark(ULONG bits) const { save |= bits; }
    void unmark(ULONG bits) const { save &= ~bits; }
    bool cls(std::initializer_list<ULONG> classes) const {
        for (ULONG c : classes)
            if (r->AsicClass == c) return true;
        return false;
    }
    void idle() const {
        for (ULONG i = 0; i < kIdlePolls && (reg(kRegEngineStatus) & kEngineBusy); ++i) {}
    }
    // Sets bits once per driver lifetime (or until `bit` is cleared).
    void once(ULONG bit, void (*change)(const Chip&)) const {
        if (has(bit)) return;
        change(*this);
        mark(bit);
    }
};

// The memory-controller channels a power-down slows, by class.
ULONG channels(const BilRecord* r, const ULONG** list) {
    static constexpr ULONG kWide[4] = {26, 28, 30, 32};
    static constexpr ULONG kNarrow[2] = {12, 14};
    // Class 8 slows four channels; class 7, and class 2 at stepping 2, slow two. Save.Mc is
    // indexed by position in the list, so power-down and restore must get the same one.
    if (r->AsicClass == 8) {
        *list = kWide;
        return 4;
    }
    if (r->AsicClass == 7 || (r->AsicClass == 2 && r->Stepping == 2)) {
        *list = kNarrow;
        return 2;
    }
    return 0;
}

void preSteps(const Chip& c, ULONG code) {
    if (c.cls({2})) {
        c.reg(159, c.reg(159) & ~0x30u);
        BilStall(c.r, 10000);
    }
    if (code != BIL_POWER_HIBERNATE && c.cls({4})) c.pll(15, c.pll(15) | 2);
    if (c.cls({1}) && !(c.pll(36) & 0x1000)) c.pll(36, c.pll(36) | 0x1000);
}

void slowChannels(const Chip& c) {
    const ULONG* list = nullptr;
    const ULONG n = channels(c.r, &list);
    if (!n) return;
    c.idle();
    for (ULONG i = 0; i < n; ++i) {
        const ULONG v = c.mc(list[i]);
        c.r->Save.Mc[i] = v;
        // Bit 24 goes off and bit 25 on, so 0x01000018 becomes 0x02000018; the copy saved above is
        // the value from before.
        c.mc(list[i], (v & 0xFEFFFFFF) | 0x02000000);
    }
    c.mark(BIL_CHANGED_CHANNELS);
}

// The PLL steps a standby leaves out.
void deepPllSteps(const Chip& c) {
    BilSaveArea& s = c.r->Save;
    s.Pll13 = c.pll(13);
    if (!c.cls({5, 6})) s.Pll18 = c.pll(18);
    c.pll(13, c.pll(13) | (c.cls({1}) ? 0xDFFF8000u : 0xFFFF8000u));
    ULONG p18 = c.pll(18);
    if (!c.cls({3, 4})) p18 &= ~0xA0000u;
    p18 &= c.cls({8}) ? ~0x150000u : ~0x50000u;
    c.pll(18, p18);
    if (c.cls({2, 7, 8})) {
        s.Pll53 = c.pll(53);
        if (!c.cls({8})) s.Pll52 = c.pll(52);
        ULONG p53 = s.Pll53 | 0x700;
        if (c.cls({2, 7})) p53 &= ~0xA0000u;
        c.pll(53, p53);
    }
    // One flag covers PLLs 13, 18, 52 and 53. restoreSaved repeats the class tests above to know
    // which of them were saved, so the two must change together.
    c.mark(BIL_SAVE_PLL13);
    s.Pll8 = c.pll(8);
    s.Pll45 = c.pll(45);
    c.pll(8, s.Pll8 & ~0xC0u);
    c.pll(45, s.Pll45 & ~(c.cls({1}) ? 0xB8C0u : c.cls({8}) ? 0xD8C0u : 0xF8C0u));
    c.mark(BIL_SAVE_PLL8);
    if (c.cls({2, 7, 8})) {
        s.Pll31 = c.pll(31);
        c.pll(31, s.Pll31 & ~0x4000u);
    }
}

void pll21And20Once(const Chip& c) {
    // restoreSaved does not clear this flag, so the values saved the first time also serve later
    // wake-ups.
    if (c.has(BIL_SAVE_PLL21)) return;
    // The lasting changes are made before the copies are taken, so a restore puts the changed
    // values back instead of undoing them.
    if (c.cls({2, 4, 7})) {
        c.once(BIL_CHANGED_PLL21, [](const Chip& k) { k.pll(21, k.pll(21) | 0x1F); });
        c.once(BIL_CHANGED_PLL20, [](const Chip& k) { k.pll(20, (k.pll(20) & 0x3FFFFB00) | 0x400); });
    }
    c.r->Save.Pll21 = c.pll(21);
    c.r->Save.Pll20 = c.pll(20);
    c.mark(BIL_SAVE_PLL21);
}

void pll1And31Once(const Chip& c) {
    if (c.has(BIL_SAVE_PLL1)) return;
    if (c.cls({4}) && c.r->MemoryChannelKind == 2 && c.r->Stepping == 1) return;
    if (c.cls({2, 4, 7})) {
        c.once(BIL_CHANGED_PLL1_BIT13, [](const Chip& k) { k.pll(1, k.pll(1) & ~0x2000u); });
        c.once(BIL_CHANGED_PLL31, [](const Chip& k) { k.pll(31, k.pll(31) | 0x40000); });
    }
    c.r->Save.Pll1 = c.pll(1);
    c.r->Save.Pll31 = c.pll(31);
    c.mark(BIL_SAVE_PLL1);
}

bool busKind(const BilRecord* r) { return r->MemoryInterfaceKind == 2 || r->MemoryInterfaceKind == 3; }

void busOnce(const Chip& c) {
    if (!busKind(c.r) || c.has(BIL_SAVE_BUS)) return;
    BilSaveArea& s = c.r->Save;
    if (c.cls({5, 6})) {
        s.Pll22 = c.pll(22);
        s.Reg13 = c.reg(13);
    } else {
        c.once(BIL_CHANGED_REG13, [](const Chip& k) { k.reg(13, k.reg(13) | 0x84000000u); });
        c.once(BIL_CHANGED_REG138, [](const Chip& k) { k.reg(138, k.reg(138) & ~0x100000u); });
        c.once(BIL_CHANGED_PLL1_BIT11, [](const Chip& k) { k.pll(1, k.pll(1) & ~0x800u); });
        s.Reg13 = c.reg(13);
        s.Reg138 = c.reg(138);
        // pll1And31Once runs earlier and may have stored PLL 1 with bit 11 still set; saving it
        // again keeps restoreSaved from bringing that bit back.
        s.Pll1 = c.pll(1);
    }
    c.mark(BIL_SAVE_BUS);
}

void registerSteps(const Chip& c) {
    c.pll(21, c.pll(21) & ~0x2000u);
    BilSaveArea& s = c.r->Save;
    s.Reg832 = c.reg(832);
    // Together the masks clear bits 16 to 19, or just 17 and 18 of these on class 1, along with
    // bits 0 to 2, 4 to 6, 12 and 15.
    c.reg(832, (s.Reg832 & 0xFFFD6F88) & (c.cls({1}) ? 0xFFFBFFFFu : 0xFFF2FFFFu));
    c.mark(BIL_CHANGED_REG832);
    if (!c.has(BIL_SAVE_REG834)) {
        if (c.cls({2, 4, 7})) c.reg(834, (c.reg(834) & ~0x30011u) | 0x07FC0000);
        s.Reg834 = c.reg(834);
        c.mark(BIL_SAVE_REG834);
    }
    c.reg(20, c.reg(20) & 0xFDFFFFFF);
    c.reg(254, c.reg(254) & 0xFDFFFFFF);
}

void pll20On(const Chip& c) {
    if (!(c.pll(20) & 0x100000)) c.pll(20, c.pll(20) | 0x100000);
}

// Standby and the deeper states end in different clock settings, each guarded by its own flag;
// codes other than those tested change nothing. pll21And20Once must have run before, because this
// step alters PLLs 20 and 21 without saving them.
void finalClockStep(const Chip& c, ULONG code) {
    if (code == BIL_POWER_STANDBY) {
        if (c.has(BIL_CHANGED_STANDBY_CLOCK)) return;
        pll20On(c);
        c.reg(834, c.reg(834) & ~0x11u);
        if (c.cls({1})) c.pll(21, c.pll(21) | 0x200);
        c.mark(BIL_CHANGED_STANDBY_CLOCK);
        return;
    }
    if (code != 4 && code != BIL_POWER_OFF && code != BIL_POWER_HIBERNATE) return;
    if (c.has(BIL_CHANGED_DEEP_CLOCK)) return;
    pll20On(c);
    ULONG bits = !c.cls({1}) ? 0x30010u : code == 4 ? 0x30410u : 0x30610u;
    if (!c.cls({4, 5, 6})) bits &= ~0x100000u;
    c.pll(21, c.pll(21) | bits);
    ULONG p1 = c.pll(1) | 0x80000;
    if (c.cls({2, 7})) p1 = (p1 & ~0x10u) | 0x20;
    c.pll(1, p1);
    if (!c.cls({4, 5, 6, 8})) c.reg(2128, c.reg(2128) | 0x100);
    ULONG r834 = c.reg(834);
    if (c.cls({8})) r834 = (r834 & ~0x30000u) | 0x07FC0000;
    c.reg(834, r834 & ~0x311u);
    c.mark(BIL_CHANGED_DEEP_CLOCK);
}

// Called for off and hibernate. Each group of registers gets its own flag, so BilPowerUpSequence
// writes back just the groups that were saved and leaves the rest alone after a lighter state.
void saveBusState(const Chip& c) {
    BilSaveArea& s = c.r->Save;
    // The host bridge is copied when its handler in bridges.cpp asked for it, as Via0305 and
    // Intel7190 do. The flag follows a successful read, so a buffer that was not filled is not
    // written to the bridge.
    if ((c.r->BilStateFlags & BIL_STATE_BRIDGE_FIX) && c.r->HostBridgeSlot != BIL_NO_SLOT &&
        BilReadHostConfig(c.r, c.r->HostBridgeSlot, 0, kHostBridgeBytes, s.HostBridge) == BIL_OK)
        c.mark(BIL_SAVE_HOST);
    if (!c.has(BIL_SAVE_REG92)) {
        s.Reg92 = c.reg(92);
        s.Reg93 = c.reg(93);
        c.mark(BIL_SAVE_REG92);
    }
    for (ULONG i = 0; i < 8; ++i) s.Reg4To11[i] = c.reg(4 + i);
    s.Reg180 = c.reg(180);
    s.Reg181 = c.reg(181);
    s.Reg187 = c.reg(187);
    s.Reg271 = c.reg(271);
    c.mark(BIL_SAVE_REG4);
    for (ULONG i = 0; i < 6; ++i) s.Reg1400To1405[i] = c.reg(1400 + i);
    s.Reg477 = c.reg(477);
    s.Reg476 = c.reg(476);
    c.mark(BIL_SAVE_REG1400);
}

void setIfDiffers(const Chip& c, ULONG index, ULONG value, bool isPll) {
    if (isPll) {
        if (c.pll(index) != value) c.pll(index, value);
    } else if (c.reg(index) != value) {
        c.reg(index, value);
    }
}

// The restores after the re-initialisation, in their order.
void restoreSaved(const Chip& c) {
    BilSaveArea& s = c.r->Save;
    if (c.has(BIL_SAVE_REG834)) setIfDiffers(c, 834, s.Reg834, false);
    if (c.has(BIL_CHANGED_REG832)) {
        c.reg(832, s.Reg832);
        c.unmark(BIL_CHANGED_REG832);
    }
    if (c.has(BIL_SAVE_BUS) && busKind(c.r)) {
        if (c.cls({5, 6})) {
            setIfDiffers(c, 22, s.Pll22, true);
            setIfDiffers(c, 13, s.Reg13, false);
        } else {
            // Two single bits are checked here instead of whole saved values: bit 31 of register
            // 13 must be set and bit 20 of register 138 clear. The other bits stay as the set-up
            // before this left them.
            if (!(c.reg(13) & 0x80000000u)) c.reg(13, c.reg(13) | 0x80000000u);
            if (c.reg(138) & 0x100000) c.reg(138, c.reg(138) & ~0x100000u);
        }
    }
    if (c.has(BIL_SAVE_PLL1)) {
        setIfDiffers(c, 1, s.Pll1, true);
        if (!c.cls({5, 6})) setIfDiffers(c, 31, s.Pll31, true);
    }
    if (c.has(BIL_SAVE_PLL21)) {
        setIfDiffers(c, 21, s.Pll21, true);
        setIfDiffers(c, 20, s.Pll20, true);
    }
    if (c.has(BIL_CHANGED_CHANNELS)) {
        c.idle();
        const ULONG* list = nullptr;
        const ULONG n = channels(c.r, &list);
        // Class 8 goes back in two passes over its channels: first bit 24 replaces bit 25, then
        // both are cleared and the saved bits 3 and 4 are merged in. A channel at 0x02000000 that
        // was saved as 0x18 passes through 0x01000000 to 0x18.
        if (c.cls({8})) {
            for (ULONG i = 0; i < n; ++i) c.mc(list[i], (c.mc(list[i]) & 0xFDFFFFFF) | 0x01000000);
            for (ULONG i = 0; i < n; ++i) c.mc(list[i], (c.mc(list[i]) & 0xFCFFFFFF) | (s.Mc[i] & 0x18));
        } else {
            for (ULONG i = 0; i < n; ++i) c.mc(list[i], s.Mc[i]);
        }
        c.unmark(BIL_CHANGED_CHANNELS);
    }
    if (c.has(BIL_SAVE_PLL13)) {
        c.pll(13, s.Pll13);
        if (!c.cls({5, 6})) c.pll(18, s.Pll18);
        if (c.cls({2, 7, 8})) {
            c.pll(53, s.Pll53);
            if (!c.cls({8})) c.pll(52, s.Pll52);
        }
        // Dropping the flag matters because a standby skips deepPllSteps: the wake-up from it must
        // not write these old values.
        c.unmark(BIL_SAVE_PLL13);
    }
    if (c.has(BIL_SAVE_PLL8)) {
        c.pll(8, s.Pll8);
        c.pll(45, s.Pll45);
        c.unmark(BIL_SAVE_PLL8);
    }
    if (c.r->BilPreviousPowerState == BIL_POWER_HIBERNATE && c.cls({4})) c.pll(15, c.pll(15) & ~2u);
}

void mt61Setup(const Chip& c) {
    BilRecord* r = c.r;
    r->BilOptionBits |= 0x8000;
    c.pll(13, (c.pll(13) & 0xFFDFFFFF) | 0x810000);
    c.pll(30, c.pll(30) & ~0xE000u);
    c.reg(93, c.reg(93) & ~0xFFu);
    c.reg(3338, c.reg(3338) | 0x20000);
    // Device ids 0x6A1E to 0x6A21 count as narrow, as does a record in which this bit was already
    // set.
    if (r->DeviceId >= 0x6A1E && r->DeviceId <= 0x6A21) r->BilControlFlags |= 0x40000;
    const bool narrow = r->BilControlFlags & 0x40000;
    c.reg(4274, narrow ? 1 : 3);
    const ULONG w = narrow ? 0x10011 : 0x10017;
    c.reg(4102, w);
    c.reg(4263, 0x400);
    c.idle();
    c.reg(4102, w);
    if (r->MemLatencyTimer) c.reg(85, r->MemLatencyTimer);
    c.reg(96, (c.reg(96) & ~0xEE00u) | 0x1100);
}

void setQueueDepth(const Chip& c, ULONG depth) { c.reg(93, (c.reg(93) & ~0xFFu) | (depth & 0xFF)); }

void generalSetup(const Chip& c) {
    BilRecord* r = c.r;
    // Bit 16 of PLL 53 and then bit 27 of PLL 52 are switched off, with a pause after each; the
    // state flag remembers this for the matching step at the end.
    if (c.cls({2}) && (c.pll(53) & 0x10000)) {
        c.pll(53, c.pll(53) & ~0x10000u);
        BilStall(r, 500);
        c.pll(52, c.pll(52) & ~0x08000000u);
        BilStall(r, 500);
        r->BilStateFlags |= BIL_STATE_CLASS2_PLL;
    }
    if (c.cls({1, 7})) {
        const ULONG v = c.reg(2475);
        c.reg(2475, (r->BilOptionBits & 0x40000000) ? v | 0x110 : v & ~0x110u);
        if (r->MemLatencyTimer) c.reg(85, r->MemLatencyTimer);
    }
    // d is the PLL 13 field being replaced and b what goes into it. On class 7 with option 0x8000,
    // d is 0xFFFF8000 and b is 0x10000, so 0x00000005 becomes 0x00010005. PLL 13 is not written if
    // b is zero or one of its bits is already set.
    ULONG d;
    if (r->MemoryChannelKind == 2) d = 0xFFFFFFF0;
    else d = c.cls({1}) ? 0x1FFF8000 : c.cls({2}) ? 0xFFFFFFF0 : c.cls({7}) ? 0xFFFF8000 : 0x1FFF0000;
    ULONG b = c.cls({1}) ? d : 0;
    if (r->BilOptionBits & 0x8000) b |= 0x10000;
    if (r->BilOptionBits & 0x40000) b |= 0x10000000;
    if (r->BilOptionBits & 0x20000) b |= 0x800000;
    if (r->BilOptionBits & 0x10000) b |= 0x100000;
    if (b && !(c.pll(13) & b)) c.pll(13, b | (c.pll(13) & ~d));
    if (r->BilOptionBits & 0x80000) c.reg(834, c.reg(834) & 0xFF00FFFF);
    if (r->BilOptionBits & 0x10000000) c.reg(93, c.reg(93) | 0xE0000);
    // Bit 0 takes precedence over bit 1, which several Intel handlers in bridges.cpp set; both fix
    // the queue depth at 32 and ignore BridgeQueueDepth.
    if (r->BilBridgeFlags & 1) {
        setQueueDepth(c, 0x20);
        c.reg(13, (c.reg(13) & 0x03FFFFFF) | 0x08000000);
        c.pll(21, c.pll(21) & ~0x1E0u);
    } else if (r->BilBridgeFlags & 2) {
        setQueueDepth(c, 0x20);
        c.reg(13, (c.reg(13) & 0x73FFFFFF) | 0x84000000);
    } else if (c.cls({1})) {
        // On these two devices the depth goes to register 39 of the second block if that block has
        // a base; otherwise register 93 is used.
        const bool second = (r->DeviceId == 0x6D12 || r->DeviceId == 0x6D13) && r->SecondRegisterBase;
        volatile ULONG* base = second ? r->SecondRegisterBase : c.base;
        const ULONG index = second ? 39 : 93;
        BilWriteReg(r, base, index, (BilReadReg(r, base, index) & ~0xFFu) | (r->BridgeQueueDepth & 0xFF));
    } else {
        c.reg(13, c.reg(13) & (c.cls({5, 6}) ? 0x7FFFFFFFu : 0x73FFFFFFu));
        setQueueDepth(c, r->BridgeQueueDepth ? r->BridgeQueueDepth : 32);
    }
    static constexpr char kSlowTypes[3][5] = {"DGD1", "SGD1", "DGN1"};
    // MemoryTypeId must have been filled by BilReadBiosInfo. The listed types get bits 2 and 3 of
    // register 3222 cleared; others get the low two bits of MemoryConfigOption there, so 3 gives
    // 0xC.
    bool slow = false;
    for (const char* t : kSlowTypes) slow |= std::memcmp(&r->MemoryTypeId, t, 4) == 0;
    c.reg(3222, (c.reg(3222) & ~0xCu) | (slow ? 0 : (r->MemoryConfigOption << 2) & 0xC));
    const ULONG v3220 = c.reg(3220);
    c.reg(3220, (r->BilOptionBits & 0x100000) ? v3220 | 0x08000000 : v3220 & ~0x08000000u);
    // LT42 gets both bits back, in the order they were cleared. Other families, or a record that
    // forbids it, keep them off and the state flag stays set.
    if (r->ChipFamily == BIL_FAMILY_LT42 && !(r->BilControlFlags & BIL_CTL_NO_SCLK_HALF) &&
        (r->BilStateFlags & BIL_STATE_CLASS2_PLL)) {
        c.pll(53, c.pll(53) | 0x10000);
        BilStall(r, 500);
        c.pll(52, c.pll(52) | 0x08000000);
        BilStall(r, 500);
        r->BilStateFlags &= ~BIL_STATE_CLASS2_PLL;
    }
}

}  // namespace

// Takes the chip down in an order that matters: the engine is idled first, memory channels slow
// before the deep PLL steps, and bus registers are saved last. What the PowerSave flags record is
// what BilPowerUpSequence can later restore.
void BilPowerDown(BilRecord* record, ULONG code) {
    if (!record || !record->RegisterBase) return;
    const Chip c{record, record->RegisterBase, record->Save.PowerSave};
    record->BilPreviousPowerState = record->BilPowerState;
    record->BilPowerState = code;
    c.idle();
    // Display power counts as on when bit 2 of register 161 is set and bits 0 and 1 of register
    // 169 are clear. Standby and state 4 then set bit 1 of 161; off and hibernate set bits 0 and 1
    // of 169.
    const bool displayPower = (c.reg(161) & 0x4) && !(c.reg(169) & 0x3);
    if (displayPower && (code == BIL_POWER_STANDBY || code == 4)) c.reg(161, c.reg(161) | 0x2);
    if (displayPower && (code == BIL_POWER_OFF || code == BIL_POWER_HIBERNATE)) c.reg(169, c.reg(169) | 0x3);
    // Class 3 goes through none of the clock and memory steps, which is why BilPowerUpSequence
    // returns before restoreSaved for it.
    if (record->AsicClass != 3) {
        const bool standby = code == BIL_POWER_STANDBY;
        preSteps(c, code);
        slowChannels(c);
        if (!standby) deepPllSteps(c);
        pll21And20Once(c);
        if (!standby) {
            pll1And31Once(c);
            busOnce(c);
        }
        registerSteps(c);
        BilStall(record, 17000);
        finalClockStep(c, code);
    }
    if (code == BIL_POWER_OFF || code == BIL_POWER_HIBERNATE) saveBusState(c);
}

// Rebuilds in a fixed order: host bridge, ASIC initialisation, bus registers, BilPowerUp, then the
// saved clocks and channels. Restoring the chip's registers any earlier could let the
// initialisation overwrite them.
void BilPowerUpSequence(BilRecord* record) {
    if (!record || !record->RegisterBase) return;
    const Chip c{record, record->RegisterBase, record->Save.PowerSave};
    BilSaveArea& s = record->Save;
    record->BilPreviousPowerState = record->BilPowerState;
    record->BilPowerState = BIL_POWER_ON;
    if (c.has(BIL_SAVE_HOST) &&
        BilWriteHostConfig(record, record->HostBridgeSlot, 0, kHostBridgeBytes, s.HostBridge) == BIL_OK)
        c.unmark(BIL_SAVE_HOST);
    const ULONGLONG start = record->FrameBufferStart;
    BilInitializeAsic(record, record->RegisterBase, &start);
    if (c.has(BIL_SAVE_REG4)) {
        for (ULONG i = 0; i < 8; ++i) c.reg(4 + i, s.Reg4To11[i]);
        c.reg(181, s.Reg181);
        c.reg(180, s.Reg180);
        c.reg(187, s.Reg187);
        c.reg(271, s.Reg271);
        c.unmark(BIL_SAVE_REG4);
    }
    // Register 10 is one of the eight restored above, so bits 24 and 25 have to be cleared after
    // that loop.
    c.reg(10, c.reg(10) & 0xFCFFFFFF);
    if (c.has(BIL_SAVE_REG92)) {
        // Registers 92 and 93 go back before BilPowerUp, whose set-up edits the low byte of 93 in
        // place; restoring them later would undo the queue depth.
        c.reg(92, s.Reg92);
        c.reg(93, s.Reg93);
        c.unmark(BIL_SAVE_REG92);
    }
    if (busKind(record) && record->AsicClass != 7) c.reg(116, c.reg(116) | 2);
    BilPowerUp(record);
    if (c.has(BIL_SAVE_REG1400)) {
        c.reg(476, s.Reg476);
        c.reg(477, s.Reg477);
        for (ULONG i = 0; i < 6; ++i) c.reg(1400 + i, s.Reg1400To1405[i]);
        c.unmark(BIL_SAVE_REG1400);
    }
    if (record->AsicClass == 3) return;
    restoreSaved(c);
}

ULONG BilPowerUp(BilRecord* record) {
    if (!record || !record->RegisterBase) return BIL_FAILED;
    const Chip c{record, record->RegisterBase, record->Save.PowerSave};
    if ((record->DeviceId == 0x6D12 || record->DeviceId == 0x6D13) && record->SecondRegisterBase)
        for (ULONG i = 32; i <= 34; ++i) BilWriteReg(record, record->SecondRegisterBase, i, 0x5133A3B0);
    // Without options, classes other than 8 end with 0x5133A3A0. Option 0x800 clears bits 8 and 9,
    // giving 0x5133A0A0, while 0x800000 clears just bit 9, giving 0x5133A1A0.
    ULONG v = c.cls({8}) ? 0x5130A0A0u : 0x5130A3A0u;
    if (record->BilOptionBits & 0x20000000) v &= ~0x20u;
    v |= 0x30000;
    if (record->BilOptionBits & 0x800) v &= ~0x300u;
    if (record->BilOptionBits & 0x800000) v &= ~0x200u;
    c.reg(12, v);
    if (!(record->BilAdapterFlags & BIL_ADAPTER_LEGACY)) c.reg(56, c.reg(56) & ~0x100u);
    // Bus mastering is requested when bit 2 of register 961 is clear; a failure is noted in the
    // record and the set-up goes on.
    if (!(c.reg(961) & 0x4) && BilEnableOwnBusMaster(record) != BIL_OK)
        record->BilControlFlags |= BIL_CTL_BUS_MASTER_FAILED;
    if (!(record->BilControlFlags & BIL_CTL_NO_PCI_LATENCY) && record->ReadOwnConfig && record->WriteOwnConfig) {
        ULONG dword = 0, count = 0;
        // Byte 1 of this dword is the PCI latency timer, raised to its maximum of 255. The other
        // three bytes are written back as read, so a short read must be discarded.
        if (record->ReadOwnConfig(record->HostContext, &dword, 12, 4, &count) == 0 && count == 4) {
            dword = (dword & ~0xFF00u) | 0xFF00;
            record->WriteOwnConfig(record->HostContext, &dword, 12, 4, &count);
        }
    }
    c.pll(20, c.pll(20) | 0x400);
    if (c.cls({5, 6})) {
        c.pll(21, c.pll(21) | 6);
    } else {
        c.pll(21, c.pll(21) | 7);
        c.pll(18, (c.pll(18) & ~0xFF0000u) | 0x30000);
    }
    if (c.cls({1, 7, 8})) c.reg(70, 0x8BBBB);
    if (c.cls({8})) mt61Setup(c);
    else generalSetup(c);
    return BIL_OK;
}
