// TMDS options, frame CRC, register access, text cursor, DDC lines and the
// LCD power sequence (see tmds.h).
#include "miniport/hcu/tmds.h"

#include <iterator>

#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

// The minima in the order of HcuTmdsMinima; a value is taken when it lies
// strictly between min and max.
struct MinimumRow {
    const char* internal;
    const char* external;
    uint16_t defaultInternal, defaultExternal;
    // Both transmitters share the lower limit; only the upper one is given per transmitter.
    // Because the limits are exclusive, an internal clock option of 16499 is taken and 16500 falls
    // back to the default. Where the default equals `min`, as with the refresh rate's 600, an
    // option of exactly that value is refused but still ends up as the same number.
    uint32_t min, maxInternal, maxExternal;
};
constexpr MinimumRow kMinima[kHcuTmdsMinima] = {
    {"HCUOPTION_IntTMDSMaxTMDSClockSpeed", "HCUOPTION_ExtTMDSMaxTMDSClockSpeed", 14000, 16500, 2500, 16500, 33000},
    {"HCUOPTION_IntTMDSMinHorFrontPorch", "HCUOPTION_ExtTMDSMinHorFrontPorch", 32, 32, 8, 4080, 4080},
    {"HCUOPTION_IntTMDSMinHorBackPorch", "HCUOPTION_ExtTMDSMinHorBackPorch", 64, 64, 8, 4080, 4080},
    {"HCUOPTION_IntTMDSMinHorSyncWidth", "HCUOPTION_ExtTMDSMinHorSyncWidth", 32, 32, 8, 504, 504},
    {"HCUOPTION_IntTMDSMinHorBlankWidth", "HCUOPTION_ExtTMDSMinHorBlankWidth", 128, 128, 24, 4096, 4096},
    {"HCUOPTION_IntTMDSMinVerFrontPorch", "HCUOPTION_ExtTMDSMinVerFrontPorch", 1, 1, 1, 4094, 4094},
    {"HCUOPTION_IntTMDSMinVerBackPorch", "HCUOPTION_ExtTMDSMinVerBackPorch", 28, 28, 1, 4094, 4094},
    {"HCUOPTION_IntTMDSMinVerSyncWidth", "HCUOPTION_ExtTMDSMinVerSyncWidth", 3, 3, 1, 31, 31},
    {"HCUOPTION_IntTMDSMinVerBlankWidth", "HCUOPTION_ExtTMDSMinVerBlankWidth", 32, 32, 3, 4096, 4096},
    {"HCUOPTION_IntTMDSMinVerRefreshRate", "HCUOPTION_ExtTMDSMinVerRefreshRate", 600, 600, 600, 850, 850},
};
// Four bytes per entry, two 16-bit numbers; this also caps the size of the option that is
// accepted.
constexpr uint32_t kDigitalCrtBytes = kHcuDigitalCrts * 4;

constexpr uint32_t kRuleReducedBlanking = 0x100000;
constexpr uint32_t kRegTmdsControl = 0x2A4, kCoherentBit = 1u << 28;

// Frame CRC: enable bit 19 of the CRTC's control register, vertical status
// bit 0, and the two words the 30 bits come in.
struct CrcRegisters {
    uint32_t control, status, first, second;
};
// Indexed by controller, so callers must have limited it to 0 or 1.
constexpr CrcRegisters kCrc[2] = {{0x058, 0x05C, 0xD18, 0xD1C}, {0x07C, 0x3FC, 0xD70, 0xD74}};
constexpr uint32_t kCrcEnable = 1u << 19, kVerticalBlank = 0x1;
constexpr uint32_t kRegLineCounter[2] = {0x210, 0x310};
constexpr uint32_t kCrcArm = 0x1, kCrcRead = 0x2;
// The waits of one CRC request share 100 ms, polled every 10 us.
constexpr uint32_t kCrcWaitMicroseconds = 100000, kCrcPollMicroseconds = 10;

constexpr uint32_t kRegCursorControl = 0x054, kBlinkShift = 1, kBlinkMask = 0x3u << 1, kMaxBlinkRate = 3;

// The four ports differ only in their register. Each input mask and its bit number describe the
// same bit (0x100 is bit 8, 0x200 is bit 9) and must be changed together.
constexpr HcuDdcLine kDdcLines[4] = {
    {0x068, 0x10000, 1, 0x100, 8, 0x20000, 2, 0x200, 9},
    {0x064, 0x10000, 1, 0x100, 8, 0x20000, 2, 0x200, 9},
    {0x060, 0x10000, 1, 0x100, 8, 0x20000, 2, 0x200, 9},
    {0x06C, 0x10000, 1, 0x100, 8, 0x20000, 2, 0x200, 9},
};

constexpr uint32_t kRegPanelPower = 0x2D0, kPanelOn = 0x1, kPanelBit23 = 1u << 23;
constexpr uint32_t kFlags2PanelClockHold = 0x10;
constexpr uint32_t kPanelFlagFixedClock = 0x80;
constexpr uint32_t kPllSource = 0x08, kPllSource2 = 0x2D, kPllPanelControl = 0x30, kPllPanelPower = 0x33;
constexpr uint32_t kPllBit6 = 0x40;
constexpr uint32_t kRegPanelA = 0x28C, kRegPanelB = 0x290, kPanelBit25 = 1u << 25;
constexpr uint32_t kRegGeneralControl[2] = {0x050, 0x3F8};
constexpr uint32_t kRegPanelTiming = 0x2D4, kRegPanelOutput = 0x2EC;
constexpr uint32_t kDefaultPowerDelayMs = 200;

// `andMask` names the bits to keep, so callers pass the complement of the field they replace, and
// ~0u to only set bits. The HcuWritePll calls below take the two in the opposite order, new bits
// first.
void modify(const HcuContext* c, uint32_t reg, uint32_t andMask, uint32_t orBits) {
    HcuRegisterWrite(c, reg, (HcuRegisterRead(c, reg) & andMask) | orBits);
}

// Leaves `out` untouched on failure, so the caller supplies the default. The largest upper limit
// is 33000, so the narrowing to 16 bits loses nothing.
bool readMinimum(LibraryCell* handle, const char* name, uint32_t min, uint32_t max, uint16_t* out) {
    uint32_t v = 0;
    if (!ReadDword(handle, name, &v) || v <= min || v >= max) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// Does not test for null; each caller does so first.
uint32_t inValue(const void* in) { return *static_cast<const uint32_t*>(in); }

uint32_t switchRange(void* out, uint32_t value) {
    if (out == nullptr) return 0;
    *static_cast<HcuValueRange*>(out) = {value, 0, 1, 1};
    return 1;
}

// The line counter as GetCrtcLine reads it (read-back bit of the CRTC's PLL
// source register cleared for the read).
uint32_t crtcLine(HcuContext* c, uint32_t crtc) {
    uint32_t saved = HcuSaveLineCounterReadBack(c, crtc);
    uint32_t line = (HcuRegisterRead(c, kRegLineCounter[crtc]) >> 16) & 0xFFF;
    HcuRestoreLineCounterReadBack(c, crtc, saved);
    return line;
}

// A wait of the CRC request on its shared budget.
struct Budget {
    // Enough for 10000 polls. The budget is passed by reference, so time used by one wait is gone
    // for the next. Only the stalls are counted, not the time the register reads take.
    uint32_t left = kCrcWaitMicroseconds;
    bool spend() {
        if (left < kCrcPollMicroseconds) return false;
        left -= kCrcPollMicroseconds;
        VideoPortStallExecution(kCrcPollMicroseconds);
        return true;
    }
};

// The top of the frame: the counter reads 0, or has wrapped between two
// polls (a line lasts less than a poll at high pixel clocks).
bool waitTopOfFrame(HcuContext* c, uint32_t crtc, Budget& budget) {
    uint32_t previous = crtcLine(c, crtc);
    while (previous != 0) {
        if (!budget.spend()) return false;
        uint32_t line = crtcLine(c, crtc);
        // A smaller line than last time means a new frame began: 1065 followed by 3 ends the wait
        // although 0 was never seen. An equal line just means that the poll was quicker than the
        // line.
        if (line < previous) return true;
        previous = line;
    }
    return true;
}

bool waitStatus(const HcuContext* c, uint32_t crtc, bool blank, Budget& budget) {
    // The status is tested before any budget is spent, so a state already reached costs nothing.
    while (((HcuRegisterRead(c, kCrc[crtc].status) & kVerticalBlank) != 0) != blank)
        if (!budget.spend()) return false;
    return true;
}

// Hands `answer` through, so that a read request can switch the CRC off and return in one step, on
// success and on timeout alike.
uint32_t stopCrc(const HcuContext* c, uint32_t crtc, uint32_t answer) {
    modify(c, kCrc[crtc].control, ~kCrcEnable, 0);
    return answer;
}

void waitMilliseconds(uint32_t ms) {
    // Ten stalls of 100 us make a millisecond; the default 200 ms is 2000 stalls, spent busy
    // rather than sleeping.
    for (uint32_t i = 0; i < ms * 10; ++i) VideoPortStallExecution(100);
}

// The panel's blanking: panel outputs off with the CRTC's pixel format
// cleared for a moment, everything but the two output bits put back.
void blankPanel(HcuContext* c, uint32_t crtc) {
    // Remembers only bit 6. It is set for the duration of the register work and written back last,
    // after the panel registers are restored.
    uint32_t source = HcuReadPll(c, kPllSource) & kPllBit6;
    if (!source) HcuWritePll(c, kPllSource, kPllBit6, ~kPllBit6);
    uint32_t savedA = HcuRegisterRead(c, kRegPanelA), savedB = HcuRegisterRead(c, kRegPanelB);
    HcuRegisterWrite(c, kRegPanelA, savedA & ~kPanelBit25);
    HcuRegisterWrite(c, kRegPanelB, savedB & ~kPanelBit25);
    // The mask keeps the index inside the two-entry table.
    uint32_t general = kRegGeneralControl[crtc & 1];
    uint32_t savedGeneral = HcuRegisterRead(c, general);
    HcuRegisterWrite(c, general, savedGeneral & ~0xF00u);
    uint32_t timing = HcuRegisterRead(c, kRegPanelTiming);
    // This bit and the output bit cleared next stay cleared on return; they are what actually
    // leaves the panel blanked.
    if (timing & (1u << 13)) HcuRegisterWrite(c, kRegPanelTiming, timing & ~(1u << 13));
    modify(c, kRegPanelOutput, ~0x2u, 0);
    HcuRegisterWrite(c, general, savedGeneral);
    HcuRegisterWrite(c, kRegPanelA, savedA);
    HcuRegisterWrite(c, kRegPanelB, savedB);
    HcuWritePll(c, kPllSource, source, ~kPllBit6);
}

}  // namespace

void HcuReadTmdsOptions(HcuContext* c) {
    // The minima are walked as an array of 16-bit values starting at maxClock, so the field order
    // of the structure must match the rows of kMinima.
    uint16_t* internal = &c->tmdsMinima[0].maxClock;
    uint16_t* external = &c->tmdsMinima[1].maxClock;
    for (uint32_t i = 0; i < kHcuTmdsMinima; ++i) {
        const MinimumRow& r = kMinima[i];
        if (!readMinimum(c->handle, r.internal, r.min, r.maxInternal, &internal[i])) internal[i] = r.defaultInternal;
        if (!readMinimum(c->handle, r.external, r.min, r.maxExternal, &external[i])) external[i] = r.defaultExternal;
    }
    uint8_t bytes[kDigitalCrtBytes] = {};
    uint32_t size = sizeof(bytes);
    // Cleared first, so that a missing or oversized option leaves no entries in use, whatever the
    // array still holds.
    c->digitalCrtCount = 0;
    if (ReadRegistryValue(c->handle, "HCUOPTION_DigitalCrtInfo", bytes, &size) != 1 || size > sizeof(bytes)) return;
    // The division drops an incomplete entry at the end: 10 bytes give two entries.
    for (uint32_t i = 0; i < size / 4; ++i) {
        const uint8_t* e = bytes + i * 4;
        // Each number is stored high byte first: 05 00 04 00 gives 1280 and 1024.
        c->digitalCrts[i] = {static_cast<uint16_t>(e[0] << 8 | e[1]), static_cast<uint16_t>(e[2] << 8 | e[3])};
    }
    c->digitalCrtCount = size / 4;
}

uint32_t HcuGetTmdsReducedBlanking(HcuContext* c, uint32_t, const void*, void* out) {
    return c ? switchRange(out, c->reducedBlanking) : 0;
}

uint32_t HcuSetTmdsReducedBlanking(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    // Changes only the rule bit in memory; no register is written here.
    c->rules = inValue(in) ? (c->rules | kRuleReducedBlanking) : (c->rules & ~kRuleReducedBlanking);
    return 1;
}

uint32_t HcuGetTmdsCoherentMode(HcuContext* c, uint32_t, const void*, void* out) {
    // Reports slot 0 while the setter writes slot 1, so a set does not change what is read here.
    return c ? switchRange(out, c->coherentMode[0]) : 0;
}

uint32_t HcuSetTmdsCoherentMode(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    // Any nonzero input counts as 1.
    c->coherentMode[1] = inValue(in) ? 1 : 0;
    modify(c, kRegTmdsControl, ~kCoherentBit, c->coherentMode[1] ? kCoherentBit : 0);
    return 1;
}

uint32_t HcuGetCrc(HcuContext* c, uint32_t controller, const void* in, void*) {
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    uint32_t flags = inValue(in);
    const CrcRegisters& r = kCrc[controller];
    Budget budget;
    if (flags & kCrcArm) {
        // Switched off before the wait and on again at the top of the frame, so that the CRC
        // starts with a whole frame.
        modify(c, r.control, ~kCrcEnable, 0);
        if (!waitTopOfFrame(c, controller, budget)) return 0;
        modify(c, r.control, ~0u, kCrcEnable);
        // An arm-only request leaves the enable bit set; a later read request relies on finding
        // it.
        if (!(flags & kCrcRead)) return 1;
    }
    // Reached without the arm bit too, whether or not the read bit is set; the hardware enable bit
    // alone tells whether an earlier request armed the CRC.
    if (!(HcuRegisterRead(c, r.control) & kCrcEnable)) return 0;
    // Each pass waits for blanking to begin and then to end, which makes two frame ends in all.
    for (uint32_t period = 0; period < 2; ++period)
        if (!waitStatus(c, controller, true, budget) || !waitStatus(c, controller, false, budget))
            return stopCrc(c, controller, 0);
    uint32_t first = HcuRegisterRead(c, r.first), second = HcuRegisterRead(c, r.second);
    // Three 10-bit parts, lowest first: first = 0x00020001 and second = 0x3 give 0x1 | 0x800 |
    // 0x300000 = 0x300801.
    uint32_t crc = (first & 0x3FF) | ((first >> 16) & 0x3FF) << 10 | (second & 0x3FF) << 20;
    return stopCrc(c, controller, crc);
}

uint32_t HcuAccessRegister(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    const auto& a = *static_cast<const HcuRegisterAccess*>(in);
    // Both indices count dwords and are checked even for a plain read, which does not use the
    // second.
    if (a.index >= kHcuRegisterDwords || a.readBackIndex >= kHcuRegisterDwords) return 0;
    if (!(a.flags & 0x2)) return HcuRegisterRead(c, a.index * 4);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such a shift yields 0 instead.
    uint32_t shifted = a.shift < 32 ? a.value << a.shift : 0;
    // The mask selects the bits to clear and does not trim the value. With the register at 0x41,
    // mask 0xF0, value 2 and shift 4, the result is 0x01 | 0x20 = 0x21.
    HcuRegisterWrite(c, a.index * 4, shifted | (HcuRegisterRead(c, a.index * 4) & ~a.mask));
    return HcuRegisterRead(c, a.readBackIndex * 4);
}

uint32_t HcuGetTextCursorBlinkRange(HcuContext*, uint32_t, const void*, void* out) {
    if (out == nullptr) return 0;
    *static_cast<HcuValueRange*>(out) = {0, 0, kMaxBlinkRate, 1};
    return 1;
}

uint32_t HcuSetTextCursorBlink(HcuContext* c, uint32_t, const void* in, void*) {
    // The limit check keeps the shifted rate within its two-bit field; rate 2 is written as 0x4.
    if (c == nullptr || in == nullptr || inValue(in) > kMaxBlinkRate) return 0;
    modify(c, kRegCursorControl, ~kBlinkMask, inValue(in) << kBlinkShift);
    return 1;
}

uint32_t HcuGetDdcLine(uint32_t line, HcuDdcLine* out) {
    if (out == nullptr || line < 1 || line > std::size(kDdcLines)) return 0;
    *out = kDdcLines[line - 1];
    return 1;
}

void HcuLcdPowerSequence(HcuContext* c, uint32_t crtc, uint32_t panelControl, uint32_t panelFlags, uint32_t delay,
                         uint32_t biosControl) {
    if (c == nullptr) return;
    if (biosControl) {
        BiosDisplayDevicePower(c->handle, dtype::kLcd, 0);
        return;
    }
    // A panel that is already off skips both the switch-off and the delay.
    if (HcuRegisterRead(c, kRegPanelPower) & kPanelOn) {
        // These chips lose the panel clock unless the second PLL's bit 6 is
        // out of the way while the panel-on bit drops.
        bool hold = c->ChipFlags2 & kFlags2PanelClockHold;
        uint32_t saved = 0;
        if (hold) {
            saved = HcuReadPll(c, kPllSource2) & kPllBit6;
            HcuWritePll(c, kPllSource2, 0, ~kPllBit6);
        }
        modify(c, kRegPanelPower, ~kPanelOn, 0);
        if (hold) {
            // The results are dropped; the reads stand between clearing the panel-on bit and
            // restoring the PLL bit, and must stay there.
            HcuRegisterRead(c, kRegPanelPower);
            HcuRegisterRead(c, kRegPanelPower);
            HcuWritePll(c, kPllSource2, saved, ~kPllBit6);
        }
        waitMilliseconds(delay ? delay : kDefaultPowerDelayMs);
    }
    if (panelControl) {
        // With this flag two PLL registers are written instead of blanking the panel through its
        // output registers.
        if (panelFlags & kPanelFlagFixedClock) {
            HcuWritePll(c, kPllPanelPower, 0, ~0x1u);
            HcuWritePll(c, kPllPanelControl, 0x3, ~0u);
        } else {
            blankPanel(c, crtc);
        }
    }
    // Done on each path that does not go through the BIOS, even when the panel was already off or
    // `panelControl` is 0.
    modify(c, kRegPanelPower, ~kPanelBit23, 0);
}

}  // namespace hlxqm
