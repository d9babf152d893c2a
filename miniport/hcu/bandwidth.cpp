// Bandwidth figures and display FIFO critical points (see bandwidth.h). The
// arithmetic stays off the floating-point unit: the figures are integer
// ratios formed in 64 bits (the efficiency an HcuFloat quotient), the FIFO
// terms HcuFixed.
#include "miniport/hcu/bandwidth.h"

#include "miniport/core/services.h"
#include "miniport/displays/hcu_float.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/timing.h"

namespace hlxqm {

namespace {

// Estimates how much memory bandwidth is available and how much a display mode takes, and programs
// the points at which the display FIFOs become critical. The bandwidth functions read clocks and
// timings and return a fixed-point figure, with 0 for bad arguments. The two FIFO functions
// convert memory and engine delays to times, take the worse of two latency paths and multiply it
// by the rate at which a CRTC drains its FIFO. One handles a single display from a given pixel
// clock; the other reads the state of both CRTCs and lets the first one's demand lengthen the
// second one's wait.
constexpr uint32_t kRegGeneralControl = 0x050, kRegGeneralControl2 = 0x3F8, kRegHorizontal = 0x200,
                   kRegHorizontal2 = 0x300, kRegMemoryMode = 0x140, kRegMemoryTiming = 0x144,
                   kRegMemoryConfig = 0x158, kRegModeDefault = 0x17C, kRegPhyIndex = 0x1F8, kRegPhyData = 0x1FC,
                   kRegBufferControl = 0x2F0, kRegBufferControl2 = 0x3F0, kRegEngineLoad = 0xF5C,
                   kRegEngineLoadSingle = 0xF60;
constexpr uint32_t kCrtcEnable = 1u << 25;
// The critical point sits in bits 16-22 of a buffer control register; the low seven bits are a
// separate field, used when the display has high priority.
constexpr uint32_t kCritical = 0x7Fu << 16, kCriticalLow = 0x7F;
// Rule, flag, capability and debug bits.
constexpr uint32_t kRuleHighDisplayPriority = 0x8, kRuleFlicker = 0x8000;
constexpr uint32_t kFlagsDualChannel = 0x2, kFlags2Flicker = 0x200;
constexpr uint32_t kCapsMemoryClock = 0x1000, kCapsTimingTable = 0x400, kCapsDoubleRate = 0x40000,
                   kCapsNarrowDdr = 1u << 30, kCapsTwoCrtcs = 0x10;
constexpr uint32_t kFeatureSecondFifoOff = 0x800;
constexpr uint32_t kDebugNoCritical = 0x2, kDebugNoFifo = 0x4;


constexpr HcuFixed fx(uint32_t n) { return {n, 0}; }
HcuFixed add(HcuFixed a, HcuFixed b) { return HcuFixedAdd(a, b); }
HcuFixed mul(HcuFixed a, HcuFixed b) { return HcuFixedMul(a, b); }
// A quotient that cannot be formed leaves the dividend as it was.
HcuFixed dv(HcuFixed a, HcuFixed b) {
    HcuFixed r = a;
    HcuFixedDiv(a, b, &r);
    return r;
}
// On a tie the first argument is returned.
HcuFixed larger(HcuFixed a, HcuFixed b) { return HcuFixedAtLeast(a, b) ? a : b; }
HcuFixed fromFloat(HcuFloat v) {
    int32_t whole = FloatToInt(v);
    // A negative figure has no fixed-point form here and becomes 0.
    if (whole < 0) return {};
    return {static_cast<uint32_t>(whole), FloatFraction256(v)};
}

// num / den in whole units and 1/256 parts, the parts rounded to nearest
// (ties down) as the fixed divide rounds them. The figures are exact
// integer ratios, so they are formed in one step.
HcuFixed ratio(uint64_t num, uint64_t den) {
    if (den == 0) return {};
    // The caller's numerator needs eight spare bits at the top. As an example 10 / 3 scales to
    // 2560 / 3 = 853, which is 3 whole and 85 parts.
    uint64_t scaled = num * 256;
    uint64_t parts = scaled / den;
    if ((scaled % den) * 2 > den) ++parts;
    return {static_cast<uint32_t>(parts >> 8), static_cast<uint32_t>(parts & 0xFF)};
}

uint32_t busWidth(const HcuContext* c) { return c->adapter.memoryBusWidth; }

// Bits per pixel by the pixel-format code of a general control register.
uint32_t formatBits(uint32_t control) {
    // Codes past the end of the list read as 0 bits, which later yields a zero drain rate.
    static constexpr uint32_t kBits[16] = {0, 4, 8, 15, 16, 24, 32, 16, 16};
    return kBits[(control >> 8) & 0xF];
}
// The pixel-rate side counts 15-bit and the 16-bit variants as 16.
uint32_t rateBits(uint32_t control) {
    uint32_t bits = formatBits(control);
    // Depths of 4 and 24 bits also count as 0 here, so HcuProgramDisplayFifo2 ends up with a
    // critical point of 0 for them.
    return bits == 15 ? 16 : (bits == 4 || bits == 24) ? 0 : bits;
}

// The first CRTC's pixel clock as the bandwidth figures read it: bits 0-9
// of the reference divider, no fraction.
uint32_t simplePixelClock(HcuContext* c) {
    // A disabled CRTC reports 0, and HcuGetDisplayBandwidth turns that into a zero figure with a
    // success return.
    if (!(HcuRegisterRead(c, kRegGeneralControl) & kCrtcEnable)) return 0;
    static constexpr uint32_t kPost[8] = {1, 2, 4, 8, 3, 16, 6, 12};
    uint32_t dividers = HcuReadPll(c, pll::kDividers);
    uint32_t fb = dividers & 0x7FF, post = kPost[(dividers >> 16) & 7];
    uint32_t rdv = HcuReadPll(c, pll::kReferenceDivider) & 0x3FF;
    if (rdv == 0) return 0;
    uint64_t b = uint64_t{post} * rdv;
    // Adding half the divisor rounds to nearest, and the 64-bit product keeps the feedback
    // multiplication from overflowing.
    return static_cast<uint32_t>((uint64_t{fb} * c->adapter.referenceFrequency + b / 2) / b);
}

// Pixel clock and horizontal figures (characters) of a mode.
struct ModeFigures {
    uint32_t clock, display, total;
};
bool modeFigures(HcuContext* c, const VslModeRecord* mode, const VslCrtcTiming* timing, ModeFigures* f) {
    if (mode == nullptr || mode->width == 0 || mode->height == 0) return false;
    VslCrtcTiming t{};
    // The caller's timing counts only if its clock, total and active width are all set; otherwise
    // the mode is looked up.
    if (timing && timing->pixelClock && timing->hTotal && timing->hActive) t = *timing;
    else if (!HcuGetModeTiming(c, mode, &t)) return false;
    // The lower bounds keep the character counts, which are stored minus one, from wrapping. A
    // total of 800 and 640 active pixels become 99 and 79.
    if (t.hTotal < 16 || t.hActive < 8 || t.pixelClock == 0) return false;
    *f = {t.pixelClock, t.hActive / 8u - 1, t.hTotal / 8u - 1};
    return true;
}

struct MemoryTimings {
    HcuFixed tA, tB, tC, cl;
};

// Reads the delays in memory clocks from one of two register layouts, chosen by the timing-table
// capability. Most fields are stored one less than their value, hence the added 1.
MemoryTimings memoryTimings(HcuContext* c) {
    uint32_t timing = HcuRegisterRead(c, kRegMemoryTiming), config = HcuRegisterRead(c, kRegMemoryConfig);
    MemoryTimings m{};
    if (c->ChipCaps & kCapsTimingTable) {
        m.tA = fx((timing & 7) + 1);
        m.tB = fx(((timing >> 8) & 7) + 1);
        m.tC = fx(4 + ((c->ChipFlags & kFlagsDualChannel) ? (timing >> 11) & 0xF : (timing >> 12) & 0xF));
        m.cl = fx((config >> 20) & 7);
        if (c->ChipFlags & kFlagsDualChannel) {
            uint32_t mode = HcuRegisterRead(c, kRegMemoryMode);
            uint32_t modeRegister = kRegModeDefault;
            if ((mode & 3) == 1 && (mode & 4)) {
                // The index must be written before the data register is read, since it selects
                // what the read returns. Its upper bits are preserved.
                HcuRegisterWrite(c, kRegPhyIndex, (HcuRegisterRead(c, kRegPhyIndex) & ~0x3Fu) | 0x24);
                modeRegister = kRegPhyData;
            }
            uint32_t k = HcuRegisterRead(c, modeRegister) & 7;
            // {1, 1.5, 2, ... 4.5} in halves.
            m.cl = add(m.cl, {1 + k / 2, (k & 1) ? 128u : 0u});
        }
    } else {
        m.tA = fx(((timing >> 2) & 3) + 1);
        m.tB = fx((timing & 3) + 1);
        m.tC = fx(((timing >> 4) & 7) + 1);
        static constexpr HcuFixed kCl[8] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}, {1, 128}, {2, 128}, {0, 0}};
        m.cl = kCl[(config >> 20) & 7];
    }
    return m;
}

// max(v.whole, floor) + add, the parts cleared when the floor is taken.
HcuFixed atLeastPlus(HcuFixed v, HcuFixed floor, HcuFixed plus) {
    if (floor.whole > v.whole) v = {floor.whole, 0};
    v.whole += plus.whole;
    return v;
}

// Critical points above this limit are replaced by 0 in HcuProgramDisplayFifo2.
uint32_t criticalLimit(const HcuContext* c) { return (c->ChipFlags & kFlagsDualChannel) ? c->displayFifo[0] : 88; }

}  // namespace

// The register is read only when neither cached flag settles the question.
bool HcuDoubleRateMemory(HcuContext* c) {
    return (c->ChipFlags & kFlagsDualChannel) || (c->ChipCaps & kCapsDoubleRate) ||
           (HcuRegisterRead(c, kRegMemoryConfig) & (1u << 30));
}

HcuFixed HcuTotalBandwidth(HcuContext* c, uint32_t memoryClock) {
    // Bytes moved per clock edge; a width that is not listed counts as 32 bits. A 128-bit
    // double-rate bus moves 32 bytes a clock, so a clock of 20000 gives 640000 at 100 percent
    // efficiency.
    uint32_t bytes = busWidth(c) == 64 ? 8 : busWidth(c) == 128 ? 16 : busWidth(c) == 256 ? 32 : 4;
    if (HcuDoubleRateMemory(c)) bytes *= 2;
    // Dividing by 100 / efficiency keeps the figure to the quotient's full
    // precision; the multiply drops the low bits of both factors.
    HcuFloat per = FloatDiv(FloatFromUnsigned(100), c->minMemoryEfficiency);
    return fromFloat(FloatDiv(FloatFromUnsigned(memoryClock * bytes), per));
}

void HcuSetAvailableBandwidth(HcuContext* c, VslControllerObject* o) {
    uint32_t clock = (c->ChipCaps & kCapsMemoryClock) ? HcuGetMemoryClock(c, nullptr) : c->pllBlock.defaultMemoryClock;
    o->AvailableBandwidth = o->AvailableBandwidthAlt = HcuTotalBandwidth(c, clock);
}

uint32_t HcuGetDisplayBandwidth(HcuContext* c, uint32_t, const VslModeRecord* mode, HcuFixed* out) {
    if (c == nullptr || mode == nullptr || out == nullptr) return 0;
    uint32_t p = simplePixelClock(c);
    uint32_t h = (HcuRegisterRead(c, kRegHorizontal) & 0x3FF) + 1;
    if (p == 0) {
        *out = HcuFixed{};
        return 1;
    }
    // p / h x (bpp x width) / 64 / 100 + p / 100 x 32 / h over one denominator.
    *out = ratio(uint64_t{p} * (uint64_t{mode->bitsPerPixel} * mode->width + 32 * 64), uint64_t{h} * 6400);
    return 1;
}

uint32_t HcuGetOverlayBandwidth(HcuContext*, uint32_t, const VslModeRecord*, HcuFixed* out) {
    if (out == nullptr) return 0;
    *out = fx(27);
    return 1;
}

uint32_t HcuGetModeBandwidth(HcuContext* c, const VslModeRecord* mode, const VslCrtcTiming* timing, HcuFixed* out) {
    ModeFigures f{};
    if (c == nullptr || out == nullptr || !modeFigures(c, mode, timing, &f) || f.total == 0) return 0;
    // The refill is added to each line on top of the pixel data. With 79 display and 99 total
    // characters, 32 bits, a refill of 32 and a clock of 2518 the result is 88 whole and 131
    // parts.
    uint32_t refill = (c->ChipCaps & kCapsTwoCrtcs) ? 36 : 32;
    // ((d x bpp / 64 x 8 + refill) / t x p) / 100 over one denominator.
    uint64_t line = uint64_t{f.display} * mode->bitsPerPixel * 8 + uint64_t{refill} * 64;
    *out = ratio(line * f.clock, uint64_t{f.total} * 6400);
    return 1;
}

// Bits per pixel times clock over 8 and 100, with blanking ignored. The same 32-bit mode at 2518
// gives about 100.7.
uint32_t HcuGetModeBandwidth2(HcuContext* c, const VslModeRecord* mode, const VslCrtcTiming* timing, HcuFixed* out) {
    ModeFigures f{};
    if (c == nullptr || out == nullptr || !modeFigures(c, mode, timing, &f)) return 0;
    *out = ratio(uint64_t{mode->bitsPerPixel} * f.clock, 800);
    return 1;
}

// With fromMode set the timing is computed from the mode; otherwise the controller's stored timing
// is copied, and that fails until the controller has been programmed.
uint32_t HcuGetModeTimingRecord(HcuContext* c, uint32_t controller, uint32_t fromMode, const VslModeRecord* mode,
                                VslCrtcTiming* out) {
    if (c == nullptr || controller > 1 || out == nullptr) return 0;
    if (fromMode) return mode != nullptr && HcuGetModeTiming(c, mode, out);
    if (!c->crtc[controller].programmed) return 0;
    *out = c->crtc[controller].timing;
    return 1;
}

void HcuProgramDisplayFifo(HcuContext* c, uint32_t pixelClock, uint32_t bitsPerPixel) {
    if (c == nullptr || (c->debugValue & kDebugNoFifo)) return;
    // The defaults go in first, so the early returns below leave the register at this value. The
    // final update reads it back and replaces the field it needs.
    HcuRegisterWrite(c, kRegBufferControl, 0x20007F7F);
    const HcuFixed hundred = fx(100);
    HcuFixed sclk = dv(fx(c->pllBlock.defaultEngineClock), hundred);
    HcuFixed mclk = dv(fx(c->testEnvironment ? c->pllBlock.defaultMemoryClock : HcuGetMemoryClockAlt(c)), hundred);
    uint32_t timing = HcuRegisterRead(c, kRegMemoryTiming);
    uint32_t tRP = ((timing >> 2) & 3) + 1, tRCD = (timing & 3) + 1, tRAS = ((timing >> 4) & 7) + 1;
    uint32_t cl = (HcuRegisterRead(c, kRegMemoryConfig) >> 2) & 3;
    HcuFixed pclk = dv(fx(pixelClock), hundred);
    uint32_t load = 50 * (HcuRegisterRead(c, kRegEngineLoadSingle) & 7);
    // An engine clock the load eats whole leaves no rate to divide by.
    if (sclk.whole * 3 <= load || bitsPerPixel == 0 || mclk.whole == 0) return;
    // A third of the load is taken off the engine clock. A clock of 166 and a load of 100 leave
    // (498 - 100) / 3, about 132.7.
    HcuFixed s = dv(fx(sclk.whole * 3 - load), fx(3));
    bool ddr = HcuDoubleRateMemory(c);
    uint32_t rows = (tRP + 2 * tRCD + 2 * tRAS) * 2;
    HcuFixed x = fx(ddr ? cl + rows + 20 : cl * 3 + 20 + rows + 20);
    x = add(dv(x, mclk), dv(fx(4), s));
    HcuFixed y = dv(fx(busWidth(c) == 64 ? 41 : 57), s);
    uint32_t burst = busWidth(c) == 64 ? 16 : 8;
    uint32_t precharge = ddr ? tRP + burst : tRP + cl + 2 * (burst - 1);
    // A row has to stay open for at least tRAS, so a shorter sum is raised to it.
    if (precharge < tRAS) precharge = tRAS;
    HcuFixed z = dv(fx(precharge + tRCD), mclk);
    HcuFixed engine = dv(fx(8), sclk);
    // The memory path and the engine path are each summed as times, and the slower one sets the
    // latency.
    HcuFixed m = larger(add(add(x, engine), z), add(add(y, engine), dv(fx(16), s)));
    // The FIFO drains in 128-bit units, so the pixel clock is divided by 128 / bitsPerPixel. A
    // clock of 108 at 32 bits drains 27, and a latency of 1.5 needs 40.5 units, which makes the
    // point 41.
    HcuFixed critical = mul(m, dv(pclk, dv(fx(128), fx(bitsPerPixel))));
    uint32_t point = critical.whole + 1;
    if (point > 120) point = 0;
    if (c->debugValue & kDebugNoCritical) return;
    uint32_t v = HcuRegisterRead(c, kRegBufferControl) & ~kCritical;
    // With high display priority the critical field stays 0 and the point plus 3 goes into the low
    // field instead.
    if (c->rules & kRuleHighDisplayPriority) v = (v & ~kCriticalLow) | ((point + 3) & kCriticalLow);
    else v |= (point & 0x7F) << 16;
    HcuRegisterWrite(c, kRegBufferControl, v);
}

// Both buffers are prepared first, then one worst latency is worked out for the pair. The first
// CRTC's point is computed even when that CRTC is off, because the second CRTC's wait depends on
// it; a rate of 0 makes it 0.
void HcuProgramDisplayFifo2(HcuContext* c) {
    if (c == nullptr || (c->debugValue & kDebugNoFifo)) return;
    static constexpr uint32_t kGeneral[2] = {kRegGeneralControl, kRegGeneralControl2};
    static constexpr uint32_t kBuffer[2] = {kRegBufferControl, kRegBufferControl2};
    static constexpr uint32_t kHorizontalReg[2] = {kRegHorizontal, kRegHorizontal2};
    bool on[2] = {};
    uint32_t rate[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t control = HcuRegisterRead(c, kGeneral[i]);
        on[i] = (control & kCrtcEnable) != 0;
        if (!on[i]) continue;
        uint32_t bpp = formatBits(control);
        rate[i] = rateBits(control);
        uint32_t buffer = HcuRegisterRead(c, kBuffer[i]);
        if ((c->rules & kRuleFlicker) && (c->ChipFlags2 & kFlags2Flicker)) {
            uint32_t f = (((HcuRegisterRead(c, kHorizontalReg[i]) >> 16) & 0x1FF) + 1) * bpp;
            // Line size over 16, held at 124 for large lines: 80 characters at 16 bits give 1280
            // and 80, while 128 characters give 2048 and 124.
            f = f < 2000 ? f >> 4 : 124;
            if (c->ChipFlags & kFlagsDualChannel) {
                if ((c->displayLoadMode[i] == 2 || c->displayLoadMode[i] == 3) && f > 120) f = 120;
                buffer = (buffer & ~0x7Fu) | (f & 0x7F);
            }
            buffer = (buffer & ~0x7F00u) | (f & 0x7F) << 8;
        }
        // The top four bits are rebuilt: bit 29 is set, bit 28 only for dual-channel chips, and
        // bits 30 and 31 are cleared.
        buffer = (buffer & 0x0FFFFFFF) | 0x20000000 | ((c->ChipFlags & 0x2) ? 0x10000000 : 0);
        HcuRegisterWrite(c, kBuffer[i], buffer);
    }
    const HcuFixed hundred = fx(100);
    bool fromPll = (c->ChipCaps & kCapsMemoryClock) != 0;
    HcuFixed sclk = dv(fx(fromPll ? HcuGetEngineClock(c, nullptr) : c->pllBlock.defaultEngineClock), hundred);
    HcuFixed mclk = dv(fx(fromPll ? HcuGetMemoryClock(c, nullptr) : c->pllBlock.defaultMemoryClock), hundred);
    // Both clocks are divisors further down, so the function stops here and leaves the critical
    // points as they are.
    if (sclk.whole == 0 || mclk.whole == 0) return;
    MemoryTimings m = memoryTimings(c);
    HcuFixed pclk[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
        if (on[i]) pclk[i] = dv(fx(HcuGetPixelClock(c, i)), hundred);
    HcuFixed t = sclk;
    if (c->ChipCaps & kCapsTimingTable) {
        uint32_t load = HcuRegisterRead(c, kRegEngineLoad);
        // The load bits choose a weight of 8, 4, 2 or 1. A weight of 4 takes 200 / 3, about 66.7,
        // off the engine clock, and the subtraction is skipped if it would leave nothing.
        uint32_t g = (load & 0xA) == 0xA ? 8 : ((load & 8) || (load & 4)) ? 4 : (load & 2) ? 2 : 1;
        HcuFixed taken = dv(fx(50 * g), fx(3));
        if (!HcuFixedAtLeast(taken, t)) t = HcuFixedSub(t, taken);
    }
    bool ddr = HcuDoubleRateMemory(c);
    uint32_t bus = busWidth(c);
    // u is a fixed latency in engine clocks; a and b are the constant and the weight of cl in the
    // memory-clock sum. The branches below choose them by chip, memory type and bus width.
    uint32_t u = 0, a = 40, b = 3;
    if (c->ChipFlags & kFlagsDualChannel) {
        if (c->crtc[0].displayTypes == 0 || c->crtc[1].displayTypes != 0) u = bus == 256 ? 87 : 97;
        else u = (c->displayLoadMode[0] == 2 || c->displayLoadMode[0] == 3) ? 250 : 150;
        a = 20;
        b = 1;
    } else if (c->ChipCaps & kCapsTimingTable) {
        if (ddr && bus > 32) {
            a = 20;
            b = 1;
        }
        u = bus == 128 ? 57 : 41;
    } else {
        u = ddr ? 41 : 33;
        if (ddr && bus > 32) {
            a = 20;
            b = 1;
        }
    }
    HcuFixed latency = dv(fx(u), t);
    HcuFixed v = {a + b * m.cl.whole + 4 * m.tC.whole + 4 * m.tB.whole + 2 * m.tA.whole, m.cl.parts};
    v = add(dv(v, mclk), dv(fx(4), t));
    // Bursts of a 256-bit bus are not given for these chips; they take the 128-bit figure.
    uint32_t burst = (c->ChipFlags & kFlagsDualChannel) ? 16 : (bus == 128 || bus == 256) ? 8 : 16;
    // A working copy that each single-rate branch below raises by tA, so the two terms must be
    // formed in this order.
    HcuFixed cl = m.cl;
    HcuFixed cTerm{}, fTerm{};
    if (ddr) {
        cTerm = fx(2 * (burst - 2) + m.tA.whole);
        if (c->ChipFlags & kFlagsDualChannel) cTerm = add(cTerm, cl);
    } else {
        cl.whole += m.tA.whole;
        cTerm = add(fx(2 * (burst - 1)), cl);
    }
    // The term is held to at least tC before tB is added, then converted from memory clocks to
    // time.
    cTerm = dv(atLeastPlus(cTerm, m.tC, m.tB), mclk);
    HcuFixed e = dv(fx(16), t);
    if (ddr) {
        fTerm = (c->ChipFlags & kFlagsDualChannel) ? add(m.tA, m.cl) : fx(m.tA.whole + 2);
    } else {
        cl.whole += m.tA.whole;
        fTerm = add(fx(2), cl);
    }
    fTerm = dv(atLeastPlus(fTerm, m.tC, m.tB), mclk);
    HcuFixed engine = dv(fx(8), sclk);
    HcuFixed i = add(add(add(v, engine), cTerm), fTerm);
    HcuFixed k = add(add(add(latency, engine), e), dv(fx(2), t));
    HcuFixed worst = larger(i, k);

    uint32_t limit = criticalLimit(c);
    // The drain rate of the first CRTC in 128-bit units. A rate of 0 skips the division, so the
    // critical point comes out as 0.
    HcuFixed r1 = rate[0] ? dv(pclk[0], dv(fx(128), fx(rate[0]))) : HcuFixed{};
    HcuFixed c1 = HcuFixedCeiling(mul(worst, r1));
    if (c1.whole > limit) c1 = {};
    bool debugKeeps = (c->debugValue & kDebugNoCritical) != 0;
    if (!debugKeeps) {
        // The field is cleared before the new point goes in. With high display priority it is left
        // at 0.
        uint32_t w = HcuRegisterRead(c, kRegBufferControl) & ~kCritical;
        if (!(c->rules & kRuleHighDisplayPriority)) w |= (c1.whole & 0x7F) << 16;
        HcuRegisterWrite(c, kRegBufferControl, w);
    }
    if (!on[1]) return;
    // Memory throughput in 128-bit units, with an unknown bus width counted as 32. It is capped at
    // the engine clock, and the first CRTC's drain is then taken off to leave what can serve the
    // second.
    HcuFixed r = fx((ddr ? 2 : 1) * (bus ? bus : 32));
    r = dv(mul(r, mclk), fx(128));
    if (HcuFixedAtLeast(r, sclk)) r = sclk;
    if (HcuFixedAtLeast(r, r1)) r = HcuFixedSub(r, r1);
    // A fresh quotient: when the first CRTC takes all the rate there is no
    // divide and the slack term stays 0.
    HcuFixed s{};
    HcuFixedDiv(c1, r, &s);
    HcuFixed r2 = rate[1] ? dv(pclk[1], dv(fx(128), fx(rate[1]))) : HcuFixed{};
    // The second CRTC may wait through two worst latencies plus the time needed to refill the
    // first one's critical amount.
    HcuFixed c2 = HcuFixedCeiling(mul(add(add(worst, worst), s), r2));
    if (c2.whole > limit) c2 = {};
    // On this narrow double-rate configuration with a memory clock up to 7000 both critical points
    // are set to 0, so the first register is written a second time.
    if ((c->ChipCaps & kCapsNarrowDdr) && ddr && bus == 32 && mclk.whole <= 7000) {
        c2 = {};
        HcuRegisterWrite(c, kRegBufferControl, HcuRegisterRead(c, kRegBufferControl) & ~kCritical);
    }
    if (debugKeeps) return;
    uint32_t w = HcuRegisterRead(c, kRegBufferControl2) & ~kCritical;
    // The second point stays 0 when the display has high priority or the feature bit turns it off.
    if (!(c->rules & kRuleHighDisplayPriority) && !(c->features & kFeatureSecondFifoOff)) w |= (c2.whole & 0x7F) << 16;
    HcuRegisterWrite(c, kRegBufferControl2, w);
}

}  // namespace hlxqm
