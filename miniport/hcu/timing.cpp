// Timing sources of the controller object: fixed tables, BIOS panel tables,
// panel fitting; the flat-panel, routing and scaler registers; the listing,
// checking, fetching and adjusting operations.
#include "miniport/hcu/timing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/bios_tables.h"
#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

// Supplies, checks and programs display timings for a controller with up to two CRTCs. A mode is
// looked up in built-in tables or the BIOS panel records, fitted to the panel and returned in CRTC
// units; the register functions then write, route and scale it. These steps share the caller's
// display flags: fitting clears kExpand there when nothing is to be stretched, so routing should
// use the word as fitting left it. The adjustment functions work on a CRTC that already runs a
// mode, moving totals, syncs and clock. State kept between calls sits in the HcuContext.
constexpr uint32_t kDepths[] = {8, 16, 32};
constexpr uint32_t kCapsPanelModesOnly = 0x40;
constexpr uint32_t kFeatureWidth2048 = 0x1;
constexpr uint32_t kMaxWidth = 2048, kMaxHTotal = 8199, kMaxVTotal = 4096;
constexpr uint16_t kPolarityFlags = timing::kNegativeHSync | timing::kNegativeVSync;

// ChipCaps bits the timing sources read.
constexpr uint32_t kCapsTwoCrtcs = 0x10, kCapsSvgaPanelNoExpansion = 0x800, kCapsRoutingPair = 0x10000,
                   kCapsDacRoutingField = 0x20000, kCapsExpandedRouting = 0x80000, kCapsScalerRatio = 0x200000,
                   kCapsCrt2Routing = 0x2000000, kCapsCvOnDac2 = 0x4000000, kCapsTvRouting = 0x10000000,
                   kCapsRmxFilter = 0x20000000;
constexpr uint32_t kFlagsDacField = 0x8;
// HcuFeatures bits of the panel scaler.
constexpr uint32_t kFeatureHExpand = 0x4, kFeatureAuxScaler = 0x8, kFeatureNoVerticalFilter = 0x20,
                   kFeatureHStretchFilter = 0x100, kFeatureVStretchFilter = 0x400, kFeatureAuxScalerBit13 = 0x2000;
constexpr uint32_t kRuleRmxFilter = 0x20000, kRuleNoExpansionWithCrt = 0x40000;
// Registers (byte offsets).
constexpr uint32_t kRegDisplayControl = 0x07C, kRegPanelHTotal = 0x250, kRegPanelVTotal = 0x254,
                   kRegScalerControl = 0x27C, kRegRouting = 0x284, kRegRouting2 = 0x288, kRegHStretch = 0x28C,
                   kRegVStretch = 0x290, kRegPanelHSync = 0x2C4, kRegPanelVSync = 0x2C8, kRegLcdControl = 0x2D0,
                   kRegTvControl = 0x804, kRegTmdsTransmitter = 0x88C, kRegAuxScaler = 0xDBC,
                   kRegDac2Control = 0xD14, kRegDacRouting = 0xD64, kRegTvRouting = 0xD6C;
// Added to a first-CRTC register offset to reach the second CRTC's register: 0x2C4 becomes 0x3C4
// and 0x200 becomes 0x300.
constexpr uint32_t kSecondCrtcOffset = 0x100;

// The pixel clock a mode may not exceed when the BIOS reference frequency
// differs from the adapter's: the limit of the PLL table row of the
// adapter's reference.
struct ReferenceLimit {
    // Clocks count units of 10 kHz, as in the timings, so 23500 is 235 MHz.
    uint32_t reference, maxClock;
};
constexpr ReferenceLimit kReferenceLimits[] = {{1432, 23500}, {2863, 23180}, {2950, 23600}};

// Modes of these two widths are compared with timings at twice their height: 320x240 counts as 480
// lines.
bool doubledHeight(uint32_t width) { return width == 320 || width == 400; }

// The BIOS maximum PLL output, as "HCUOPTION_MaxDACFreq" may have replaced it.
uint32_t biosMaxPixelClock(const HcuContext* c) { return c->maxDacFrequency; }

// When the adapter has a different reference and no row matches it, the result is 0, and
// HcuValidateMode then refuses a CRT or DFP entry with any nonzero clock.
uint32_t maxPixelClock(const HcuContext* c) {
    if (c->pllBlock.referenceFrequency == c->adapter.referenceFrequency) return biosMaxPixelClock(c);
    for (const ReferenceLimit& r : kReferenceLimits)
        if (r.reference == c->adapter.referenceFrequency) return r.maxClock;
    return 0;
}

// Whether a usable BIOS panel-mode record has the mode's size.
bool biosPanelModeExists(const HcuContext* c, uint32_t width, uint32_t height) {
    return c->bios.lcd.present && HcuFindPanelMode(c, width, height, nullptr);
}

// A BIOS timing record in CRTC units; border bytes take bit 6 from bit 9
// of their word.
HcuCrtcTiming convertBiosTiming(const vbios::BiosTimingRecord& r) {
    // Bits 10-15 move to bits 0-5 and bit 9 to bit 6: 0x0E00 gives 3 from the upper bits and 0x40
    // from bit 9, so 0x43.
    auto border = [](uint16_t word) { return static_cast<uint8_t>(((word >> 10) & 0x3F) | (word & 0x200 ? 0x40 : 0)); };
    HcuCrtcTiming t{};
    t.pixelClock = r.PixelClock;
    t.hTotal = r.HTotal & 0x1FF;
    t.hDisplay = r.HDisplay & 0x1FF;
    t.hBorderA = border(r.HTotal);
    t.hBorderB = border(r.HDisplay);
    // One word holds three values: 0x3483 splits into start 0x083 (bits 0-8), offset 2 (bits 9-11)
    // and divider 3 (bits 12-15).
    t.hSyncStart = r.HSync & 0x1FF;
    t.hSyncOffset = static_cast<uint8_t>((r.HSync >> 9) & 0x7);
    t.clockDivider = static_cast<uint8_t>(r.HSync >> 12);
    t.hSyncWidth = r.HSyncWidth;
    // The sync width sits above the 11-bit total: 0x3325 gives a total of 805 and a width of 6.
    t.vTotal = r.VTotal & 0x7FF;
    t.vSyncWidth = static_cast<uint8_t>(r.VTotal >> 11);
    t.vDisplay = r.VDisplay;
    t.vSyncStart = r.VSyncStart;
    t.flags = r.Flags;
    t.extension[0] = r.Extra;
    t.hStretch = r.PanelScaler;
    return t;
}

}  // namespace

const HcuBuiltInMode* HcuFindTableEntry(const HcuBuiltInMode* table, uint32_t width, uint32_t height,
                                        uint32_t refresh) {
    // A row of width 0 ends the walk, so a table passed in must have one. The colour depth is not
    // part of the key.
    for (const HcuBuiltInMode* e = table; e->mode.width != 0; ++e)
        if (e->mode.width == width && e->mode.height == height && e->mode.refreshRate == refresh) return e;
    return nullptr;
}

// Compares the active size of the row's timing, not its mode record, and ignores the refresh rate,
// so the first row of that size wins.
const VslCrtcTiming* HcuFindTvTiming(const VslModeRecord* mode) {
    if (mode == nullptr) return nullptr;
    uint32_t lines = doubledHeight(mode->width) ? mode->height * 2 : mode->height;
    for (const HcuBuiltInMode* e = kHcuTvModes; e->mode.width != 0; ++e)
        if (e->timing.hActive == mode->width && e->timing.vActive == lines) return &e->timing;
    return nullptr;
}

// Gives one mode per call and keeps its place in enumPosition. At the end the position stays put,
// so further calls return 0 until restart is nonzero.
uint32_t HcuEnumerateModes(HcuContext* c, uint32_t restart, VslModeRecord* out) {
    if (c == nullptr || out == nullptr) return 0;
    if (restart) c->enumPosition = 0;
    constexpr uint32_t depths = std::size(kDepths);
    while (c->enumPosition < kHcuBuiltInModeCount * depths) {
        // The position counts depths within rows: 7 means row 7 / 3 = 2 and depth index 7 % 3 = 1,
        // so 16 bits. It moves on before the filters run, so a skipped combination cannot hold up
        // the loop.
        uint32_t at = c->enumPosition++;
        const HcuBuiltInMode& e = kHcuBuiltInModes[at / depths];
        if (e.timing.pixelClock > biosMaxPixelClock(c)) continue;
        if ((c->ChipCaps & kCapsPanelModesOnly) && (e.mode.flags & mflag::kPanelOnly) &&
            !biosPanelModeExists(c, e.mode.width, e.mode.height))
            continue;
        *out = e.mode;
        out->bitsPerPixel = kDepths[at % depths];
        return 1;
    }
    return 0;
}

uint32_t HcuIsModeInTable(HcuContext*, uint32_t, const void* in, void*) {
    const auto* mode = static_cast<const VslModeRecord*>(in);
    // 24 bits is refused even when size and refresh match, in line with kDepths; other depths are
    // not looked at here.
    if (mode == nullptr || mode->bitsPerPixel == 24) return 0;
    return HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate) != nullptr;
}

uint32_t HcuGetModeTiming(HcuContext* c, const VslModeRecord* mode, VslCrtcTiming* out) {
    if (c == nullptr || mode == nullptr || out == nullptr) return 0;
    if (const HcuBuiltInMode* e = HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate)) {
        *out = e->timing;
        return 1;
    }
    // A mode missing from the built-in table may go on to the BIOS records only when it carries
    // the BIOS mark.
    if (!(mode->flags & mflag::kBiosTable)) return 0;
    // This local word has no kExpand, so the BIOS lookup picks the mode's own timing rather than
    // the panel's. Changes made to it do not reach the caller.
    uint32_t flags = dtype::kLcd;
    HcuCrtcTiming t{};
    if (!HcuGetBiosModeTiming(c, mode, &flags, &t)) return 0;
    *out = HcuTimingToVsl(t);
    return 1;
}

// Depth and width are judged first. Without a list that is enough to accept the mode; with one,
// its entries are checked in order.
uint32_t HcuValidateMode(HcuContext* c, uint32_t, const VslModeRecord* mode, const HcuDisplayTimingEntry* list) {
    if (c == nullptr || mode == nullptr) return 0;
    uint32_t bpp = mode->bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 32) return 0;
    bool limitWidth = (c->features & kFeatureWidth2048) != 0;
    if (limitWidth && mode->width > kMaxWidth) return 0;
    if (list == nullptr) return 1;
    uint32_t maxClock = maxPixelClock(c);
    for (uint32_t i = 0; i < kHcuDisplayTimingEntries; ++i) {
        const HcuDisplayTimingEntry& e = list[i];
        const VslCrtcTiming& t = e.timing;
        // An entry for a CRT or DFP has to pass every test, and passing leads on to the next entry
        // instead of accepting the mode.
        if (e.displayTypes & (dtype::kCrt | dtype::kDfp)) {
            if (!HcuTimingEntryCounts(e) || t.hTotal > kMaxHTotal || t.vTotal > kMaxVTotal) return 0;
            if (limitWidth && t.hActive > kMaxWidth) return 0;
            if (t.pixelClock > maxClock) return 0;
            continue;
        }
        // For other entries the clock decides. Within the limit, as with an empty entry of clock
        // 0, the mode is accepted and later entries are not looked at. Above the limit, the mode
        // is refused if the entry counts, and the entry is passed over if it does not.
        if (t.pixelClock <= maxClock) return 1;
        if (HcuTimingEntryCounts(e)) return 0;
    }
    return 1;
}

uint32_t HcuGetBiosModeTiming(HcuContext* c, const VslModeRecord* mode, uint32_t* displayFlags, HcuCrtcTiming* out) {
    if (c == nullptr || mode == nullptr || displayFlags == nullptr || out == nullptr) return 0;
    const HcuBiosLcd& lcd = c->bios.lcd;
    if (!lcd.present || !RefreshRateInSet(lcd.refreshSet, mode) || lcd.panelModes[0] == 0) return 0;
    if (mode->width > lcd.panelWidth || mode->height > lcd.panelHeight) return 0;
    // This refers to the caller's word, so a cleared kExpand is visible to the caller even when a
    // later step returns 0.
    uint32_t& flags = *displayFlags;
    if (mode->width == lcd.panelWidth && mode->height == lcd.panelHeight) flags &= ~dflag::kExpand;
    if ((c->rules & kRuleNoExpansionWithCrt) && mode->width == 1280 && mode->height == 1024 &&
        (flags & dtype::kCrt))
        flags &= ~dflag::kExpand;
    if (HcuAboveExpansionSize(c, mode)) flags &= ~dflag::kExpand;
    vbios::LcdPanelMode record{};
    if (!HcuFindPanelMode(c, mode->width, mode->height, &record)) return 0;
    uint16_t timing = record.Timing;
    if (flags & dflag::kExpand) {
        // Stretching runs the panel's timing instead of the mode's. With a CRT in the same set,
        // the record may name an alternative to it. A timing of 0 means there is none, and the
        // mode's own timing is then used with kExpand dropped, so the two stay in agreement.
        uint16_t panel = record.PanelTiming;
        if ((flags & (dtype::kCrt | dtype::kCrt2)) && (record.Flags & vbios::kPanelModeAlternative) &&
            !(lcd.panelFlags & 0x1))
            panel = record.AlternativeTiming;
        if (panel == 0) flags &= ~dflag::kExpand;
        else timing = panel;
    }
    vbios::BiosTimingRecord rom{};
    if (!HcuReadBiosTiming(c, timing, &rom)) return 0;
    HcuCrtcTiming t = convertBiosTiming(rom);
    // The record's clock belongs to the panel's refresh rate. Another rate scales it with the
    // totals unchanged: 6500 at 60 Hz becomes 6500 * 75 / 60 = 8125 for 75 Hz. A panel rate of 0
    // skips this and so avoids the division.
    uint32_t panelRefresh = RefreshRateFromCode(lcd.refreshByte);
    if (panelRefresh && panelRefresh != mode->refreshRate)
        t.pixelClock = static_cast<uint16_t>(uint32_t{t.pixelClock} * mode->refreshRate / panelRefresh);
    *out = t;
    return 1;
}

namespace {

// A timing being fitted, in pixels and lines, signed so the blanking
// arithmetic cannot wrap.
struct Fit {
    // In both directions these are total, active size, sync start and sync width; the clock is in
    // units of 10 kHz.
    int64_t ht, ha, hss, hsw, vt, va, vss, vsw, clock;
    uint16_t flags;
};

Fit fitOf(const VslCrtcTiming& t) {
    return {t.hTotal, t.hActive, t.hSyncStart, t.hSyncWidth, t.vTotal, t.vActive, t.vSyncStart, t.vSyncWidth,
            t.pixelClock, t.flags};
}

// Refresh in tenths of Hz, and the clock (10 kHz) that gives refresh r.
int64_t refreshOf(const Fit& f) {
    // For 1344x806 at a clock of 6500 the frame is 1083264 and the result 650000000 / 1083264 =
    // 600, that is 60.0 Hz. An empty frame gives 0.
    int64_t frame = f.ht * f.vt;
    return frame > 0 ? f.clock * 100000 / frame : 0;
}
// The division truncates, so reading the refresh and setting it back can lower the clock: 600 on
// 1344x806 gives 6499 where 6500 went in.
void setRefresh(Fit& f, int64_t r) { f.clock = f.ht * f.vt * r / 100000; }

// Each field is a mask tested against the context's rules, so the internal and external
// transmitters are switched separately.
struct TmdsRules {
    uint32_t useMinimum, reduceBlank, reduceRefresh;
};
constexpr TmdsRules kInternalTmdsRules{0x400000, 0x100000, 0x200000};
constexpr TmdsRules kExternalTmdsRules{0x2000000, 0x800000, 0x1000000};
// Ends the reduction loop even when the minima cannot all be met.
constexpr uint32_t kMaxReducePasses = 1024;

// Goes straight to the minima instead of step by step. The refresh is read before the totals
// change and put back afterwards, so a smaller frame gets a lower clock. Each min only shrinks a
// value, so a timing already tighter than the minima keeps its own.
void minimumTiming(Fit& f, const HcuTmdsMinima& m, bool blank, bool refresh) {
    int64_t r = refreshOf(f);
    if (blank) {
        f.hss = std::min<int64_t>(f.hss, f.ha + m.hFrontPorch);
        f.hsw = std::min<int64_t>(f.hsw, m.hSyncWidth);
        f.ht = std::min<int64_t>(f.ht, f.ha + m.hBlankWidth);
        f.vss = std::min<int64_t>(f.vss, f.va + m.vFrontPorch);
        f.vsw = std::min<int64_t>(f.vsw, m.vSyncWidth);
        f.vt = std::min<int64_t>(f.vt, f.va + m.vBlankWidth);
    }
    if (refresh && m.minRefresh < r) r = m.minRefresh;
    setRefresh(f, r);
}

// One axis of the blanking reduction: total, active, sync start and width,
// with its minima and step (8 pixels or 1 line).
struct Axis {
    // These are references into the Fit, so a step taken here is at once visible to the clock test
    // in reduceBlanking.
    int64_t &total, &active, &syncStart, &syncWidth;
    int64_t minFront, minBack, minSync, minBlank, step;
    int64_t blank() const { return total - active; }
    int64_t front() const { return syncStart - active; }
    int64_t back() const { return total - syncStart - syncWidth; }
    // One step of blanking off the line or frame: the sync narrows, or else
    // moves forward while the front porch allows.
    void shrink() {
        // Taking the same step from the sync width or the sync start leaves the back porch as it
        // was. Once neither can give, the step comes out of the back porch.
        total -= step;
        if (syncWidth > minSync) syncWidth -= step;
        else if (front() > minFront) syncStart -= step;
    }
    // A back porch below its minimum takes room from the sync, then from the
    // front porch; true when something moved.
    bool fixBackPorch() {
        // The total is not touched here, so blanking and clock stay the same and only the sync
        // pulse changes. The result tells the loop whether another pass can achieve anything.
        bool moved = false;
        if (back() >= minBack) return false;
        if (syncWidth > minSync) {
            syncWidth -= step;
            moved = true;
        }
        if (back() < minBack && front() > minFront) {
            syncStart -= step;
            moved = true;
        }
        return moved;
    }
};

// Lowers the clock at an unchanged refresh rate by cutting blanking. A timing that fits already
// returns untouched, without even the rounding of setRefresh.
void reduceBlanking(Fit& f, const HcuTmdsMinima& m) {
    int64_t r = refreshOf(f);
    // Compares rates in Hz: 2160x1250 at 600 needs 2700000 * 600 / 10 = 162000000, which fits a
    // maxClock of 16500 (165000000). It uses the refresh saved on entry, not the clock in the Fit.
    auto fits = [&] { return f.ht * f.vt * r / 10 <= int64_t{m.maxClock} * 10000; };
    if (fits()) return;
    Axis h{f.ht, f.ha, f.hss, f.hsw, m.hFrontPorch, m.hBackPorch, m.hSyncWidth, m.hBlankWidth, 8};
    Axis v{f.vt, f.va, f.vss, f.vsw, m.vFrontPorch, m.vBackPorch, m.vSyncWidth, m.vBlankWidth, 1};
    bool hMin = false, vMin = false, hDone = false, vDone = false, progress = true;
    for (uint32_t pass = 0; pass < kMaxReducePasses; ++pass) {
        bool fit = fits();
        // Settled means that the clock fits or that both axes have nothing left to give. Leaving
        // also needs a pass without progress, or both back porches in order with a fitting clock,
        // so the loop can go on repairing porches after the clock fits.
        bool settled = fit || (hMin && (vMin || vDone)) || (hDone && (vMin || vDone));
        if (settled && (!progress || (hDone && vDone && fit))) break;
        // The first pass changes no timing; it records which axes start at or below their minimum
        // blanking.
        if (pass == 0) {
            vMin = vDone = v.minBlank >= v.blank();
            hMin = hDone = h.minBlank >= h.blank();
            progress = !(hMin && vMin);
        } else if (h.blank() > h.minBlank && h.total - h.step > h.active) {
            h.shrink();
            progress = true;
        } else {
            progress = false;
            if (!hDone && h.fixBackPorch()) progress = true;
            if (v.blank() > v.minBlank && v.total - v.step > v.active) {
                v.shrink();
                progress = true;
            } else if (!vDone && v.fixBackPorch()) {
                progress = true;
            }
        }
        if (h.back() >= h.minBack && h.blank() >= h.minBlank) hDone = true;
        if (v.back() >= v.minBack && v.blank() >= v.minBlank) vDone = true;
        // Computed from the saved refresh each time, so rounding does not add up over the passes.
        setRefresh(f, r);
    }
}

void reduceRefresh(Fit& f, const HcuTmdsMinima& m) {
    int64_t r = refreshOf(f);
    int64_t frame = f.ht * f.vt;
    if (frame <= 0) return;
    // The highest refresh the clock limit allows: 16500 * 100000 / 2700000 = 611, so 75.0 Hz drops
    // to 61.1 Hz. Blanking stays as it is, and minRefresh takes precedence over this value.
    int64_t rmax = int64_t{m.maxClock} * 100000 / frame;
    if (rmax < r) r = std::max<int64_t>(rmax, m.minRefresh);
    setRefresh(f, r);
}

bool isDigitalCrt(const HcuContext* c, const HcuDisplayTimingEntry* e) {
    if (e == nullptr) return false;
    // The second bound keeps the index inside the array whatever the count says. A match is on
    // both reserved values of the entry.
    for (uint32_t i = 0; i < c->digitalCrtCount && i < kHcuDigitalCrts; ++i)
        if (c->digitalCrts[i].width == e->reserved[0] && c->digitalCrts[i].height == e->reserved[1]) return true;
    return false;
}

void applyTmdsLimits(const HcuContext* c, uint32_t displayType, const HcuDisplayTimingEntry* entry, Fit& f) {
    bool external = displayType == dtype::kDfpx;
    const HcuTmdsMinima& m = c->tmdsMinima[external ? 1 : 0];
    const TmdsRules& rules = external ? kExternalTmdsRules : kInternalTmdsRules;
    // A display listed as a digital CRT keeps its timing whatever the rules say.
    if (isDigitalCrt(c, entry)) return;
    bool blank = (c->rules & rules.reduceBlank) != 0, refresh = (c->rules & rules.reduceRefresh) != 0;
    // The minimum rule replaces the stepwise reduction. Without it, blanking is cut first, so the
    // refresh is lowered only for what the smaller frame still exceeds.
    if (c->rules & rules.useMinimum) {
        minimumTiming(f, m, blank, refresh);
        return;
    }
    if (blank) reduceBlanking(f, m);
    if (refresh) reduceRefresh(f, m);
}

// A negative result becomes 0 instead of wrapping to a large count.
uint16_t u16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v); }
uint8_t u8(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v); }

}  // namespace

uint32_t HcuFitPanelTiming(HcuContext* c, const VslModeRecord* mode, uint32_t pw, uint32_t ph, uint32_t* displayFlags,
                           uint32_t displayType, const HcuDisplayTimingEntry* list, HcuCrtcTiming* out) {
    if (mode == nullptr) return 0;
    return HcuFitPanelTimingAt(c, mode, mode->refreshRate, pw, ph, displayFlags, displayType, list, out);
}

uint32_t HcuFitPanelTimingAt(HcuContext* c, const VslModeRecord* mode, uint32_t panelRefresh, uint32_t pw,
                             uint32_t ph, uint32_t* displayFlags, uint32_t displayType,
                             const HcuDisplayTimingEntry* list, HcuCrtcTiming* out) {
    if (c == nullptr || mode == nullptr || displayFlags == nullptr || out == nullptr) return 0;
    uint32_t& flags = *displayFlags;
    const HcuBuiltInMode* se = HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate);
    const HcuBuiltInMode* pe = HcuFindTableEntry(kHcuBuiltInModes, pw, ph, panelRefresh);
    // S is the built-in timing of the mode and P that of the panel's size; either may be null, and
    // each use below has to allow for that.
    const VslCrtcTiming* S = se ? &se->timing : nullptr;
    const VslCrtcTiming* P = pe ? &pe->timing : nullptr;
    // Only a mode larger in both directions is refused. One larger in a single direction goes on
    // and takes the panel's values for that direction.
    if (mode->width > pw && mode->height > ph) return 0;
    if ((c->ChipCaps & kCapsSvgaPanelNoExpansion) && pw == 800 && ph == 600) flags &= ~dflag::kExpand;

    // The first entry that serves this display and counts is used, and it takes precedence over
    // the built-in timings.
    const HcuDisplayTimingEntry* entry = nullptr;
    for (uint32_t i = 0; list && i < kHcuDisplayTimingEntries && entry == nullptr; ++i)
        if ((list[i].displayTypes & displayType) && HcuTimingEntryCounts(list[i])) entry = &list[i];
    const bool native = (flags & dflag::kNativeTiming) != 0;
    auto sameSize = [&](const VslCrtcTiming& t) { return t.hActive == mode->width && t.vActive == mode->height; };
    VslCrtcTiming T{};
    if (entry) {
        T = entry->timing;
        const VslCrtcTiming* R = P ? P : S;
        bool takeR = true;
        // A native request must end with the mode's own size. An entry of that size stays, with
        // its clock corrected if needed; otherwise a built-in timing replaces it.
        if (native) {
            if (sameSize(T)) {
                int64_t frame = int64_t{T.hTotal} * T.vTotal;
                // Refresh in whole Hz, where a difference of 1 is tolerated as rounding. For
                // 1344x806 at 6500 this is 60; a wish for 75 gives 6500 * 75 / 60 = 8125.
                int64_t measured = frame ? int64_t{T.pixelClock} * 10000 / frame : 0;
                int64_t wanted = mode->refreshRate;
                if (measured > 0 && (measured - wanted > 1 || wanted - measured > 1))
                    T.pixelClock = u16(int64_t{T.pixelClock} * wanted / measured);
            } else {
                if (R == nullptr) return 0;
                T = *R;
                takeR = false;
            }
        }
        if (takeR && R) {
            // An entry without polarity of its own borrows both sync signs from the built-in
            // timing; one that has them keeps them.
            if (T.flags & timing::kNoPolarity)
                T.flags = static_cast<uint16_t>((T.flags & ~kPolarityFlags) | (R->flags & kPolarityFlags));
            T.flags |= R->flags & timing::kDoubleScan;
        }
    } else {
        // Without an entry the panel's timing comes first, so the fit below can centre or stretch
        // the mode in it. The two flags together put the mode's own timing first.
        const VslCrtcTiming* R = (flags & dflag::kPreferModeTiming) && (mode->flags & mflag::kCvPanel) ? (S ? S : P)
                                                                                                      : (P ? P : S);
        if (R == nullptr) return 0;
        T = *R;
    }
    if (native && !sameSize(T)) {
        // No timing is defined for a mode without a built-in entry here.
        if (S == nullptr) return 0;
        T = *S;
    }

    // The limits come before the conversion to CRTC units, so borders, sync positions and clock
    // below are derived from the reduced timing.
    Fit f = fitOf(T);
    applyTmdsLimits(c, displayType, entry, f);

    // Nothing needs stretching at equal size. The flag is cleared in the caller's word, which the
    // routing functions also test.
    const bool equal = f.ha == mode->width && f.va == mode->height;
    if (equal) flags &= ~dflag::kExpand;
    if (HcuAboveExpansionSize(c, mode)) flags &= ~dflag::kExpand;
    const bool expand = (flags & dflag::kExpand) != 0;

    // Zeroed, so borders and expansion sizes stay 0 unless a branch sets them; HcuSetPanelScaler
    // takes an expansion size of 0 as no stretching.
    HcuCrtcTiming t{};
    const int64_t lines = doubledHeight(mode->width) ? int64_t{mode->height} * 2 : mode->height;
    if (equal) {
        // Horizontal values count 8-pixel characters. Totals and display ends are stored less one,
        // the horizontal sync start is not: 1344, 1024 and 1048 pixels become 167, 127 and 131.
        t.hTotal = u16(f.ht / 8 - 1);
        t.hDisplay = u16(f.ha / 8 - 1);
        t.hSyncStart = u16(f.hss / 8);
        t.vTotal = u16(f.vt - 1);
        t.vDisplay = u16(f.va - 1);
        t.vSyncStart = u16(f.vss - 1);
    } else {
        if (mode->width < f.ha) {
            if (expand) {
                // The panel's blanking is placed behind the mode's active width. A 640 mode on a
                // 1024 panel with total 1344 and sync at 1048 gets total (1344 - 1024 + 640) / 8 -
                // 1 = 119, display 79 and sync 83, with 1024 kept as the expansion width.
                if (S == nullptr) return 0;
                t.hSyncStart = u16((f.hss - f.ha + S->hActive) / 8);
                t.hTotal = u16((f.ht - f.ha + S->hActive) / 8 - 1);
                t.hDisplay = u16(S->hActive / 8 - 1);
                t.expansionWidth = u16(f.ha);
            } else {
                int64_t H = f.ha / 8, I = mode->width / 8, O = (H - I) / 2;
                t.hTotal = u16(f.ht / 8 - 1);
                t.hDisplay = u16(I - 1);
                t.hSyncStart = u16(f.hss / 8 - H + I + O);
                t.hBorderA = t.hBorderB = u8(O);
            }
        } else {
            t.hTotal = u16(f.ht / 8 - 1);
            t.hDisplay = u16(f.ha / 8 - 1);
            t.hSyncStart = u16(f.hss / 8);
        }
        if (lines < f.va) {
            if (expand) {
                // The same move in lines: 480 on a 768-line panel with total 806 and sync at 771
                // gives total 517, display 479 and sync 482.
                if (S == nullptr) return 0;
                t.vSyncStart = u16(S->vActive + f.vss - f.va - 1);
                t.vTotal = u16(S->vActive + f.vt - f.va - 1);
                t.vDisplay = u16(S->vActive - 1);
                t.expansionHeight = u16(f.va);
            } else {
                // For 480 lines on 768, n is 479 and R is 144. With the panel's sync at 771 the
                // start becomes 771 + 479 + 144 - 768 = 626, and the total stays the panel's.
                int64_t n = lines - 1, R = (f.va - n - 1) / 2;
                t.vTotal = u16(f.vt - 1);
                t.vDisplay = u16(n);
                t.vSyncStart = u16(f.vss + n + R - f.va);
                t.vBorderA = t.vBorderB = u16(R);
            }
        } else {
            t.vTotal = u16(f.vt - 1);
            t.vDisplay = u16(f.va - 1);
            t.vSyncStart = u16(f.vss - 1);
        }
    }
    t.hSyncWidth = u8(f.hsw / 8);
    t.vSyncWidth = u8(f.vsw);
    t.pixelClock = u16(f.clock);
    t.flags = f.flags;
    *out = t;
    return 1;
}

namespace {

// The sync layouts of 0x204 and 0x20C.
uint32_t hSyncWord(const HcuCrtcTiming& t) {
    // Start and offset together form a pixel position. Start 131, offset 0 and width 17 give 1048
    // | 17 << 16 = 0x110418, and negative polarity adds bit 23 for 0x910418.
    return ((uint32_t{t.hSyncStart} << 3 | (t.hSyncOffset & 7u)) & 0x1FFF) | uint32_t{t.hSyncWidth & 0x3Fu} << 16 |
           (t.flags & timing::kNegativeHSync ? 1u << 23 : 0);
}
uint32_t vSyncWord(const HcuCrtcTiming& t) {
    return (t.vSyncStart & 0xFFFu) | uint32_t{t.vSyncWidth & 0x1Fu} << 16 |
           (t.flags & timing::kNegativeVSync ? 1u << 23 : 0);
}

void update(const HcuContext* c, uint32_t reg, uint32_t clear, uint32_t set) {
    // Bits named in both masks end up set; a clear mask of 0 only adds bits.
    HcuRegisterWrite(c, reg, (HcuRegisterRead(c, reg) & ~clear) | set);
}

// Waits `ms` milliseconds as 100-microsecond stalls.
void waitMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms * 10; ++i) VideoPortStallExecution(100);
}

// Four frames and 4 ms at the first CRTC's refresh; 200 ms without one or
// for frames longer than 48 ms.
uint32_t panelDelay(const HcuContext* c) {
    uint32_t refresh = c->crtc[0].mode.refreshRate;
    if (refresh == 0) return 200;
    // At 60 Hz a frame is 16 ms and the delay 68 ms; at 20 Hz the frame is 50 ms, so the delay is
    // 200 ms.
    uint32_t frame = 1000 / refresh;
    return frame > 48 ? 200 : frame * 4 + 4;
}

uint32_t roundedUpRatio(uint32_t numerator, uint32_t denominator) {
    return denominator ? (numerator + denominator - 1) / denominator : 0;
}

}  // namespace

void HcuWriteFlatPanelRegisters(HcuContext* c, uint32_t crtc, uint32_t displayFlags, const HcuCrtcTiming* t) {
    if (c == nullptr || t == nullptr || crtc > 1 || !(displayFlags & (dtype::kLcd | dtype::kDfp | dtype::kDfpx)))
        return;
    // The external transmitter takes its own path only when no LCD or DFP shares the set;
    // otherwise the panel path covers both.
    bool dfpx = (displayFlags & dtype::kDfpx) && !(displayFlags & (dtype::kLcd | dtype::kDfp));
    if (crtc == 0 && !dfpx) {
        HcuRegisterWrite(c, kRegPanelHTotal, uint32_t{t->hDisplay} << 16 | t->hTotal);
        HcuRegisterWrite(c, kRegPanelVTotal, uint32_t{t->vDisplay} << 16 | t->vTotal);
    }
    uint32_t base = crtc ? kSecondCrtcOffset : 0;
    HcuRegisterWrite(c, kRegPanelHSync + base, hSyncWord(*t));
    HcuRegisterWrite(c, kRegPanelVSync + base, vSyncWord(*t));
    // The routing choice below belongs to the first CRTC, so the second leaves it untouched.
    if (crtc != 0) return;
    // The two paths are opposites on bits 16-18, 21 and 24: what one sets, the other clears. Bits
    // 14 and 15 are set for the external transmitter and not touched by the other path.
    if (dfpx) update(c, kRegRouting, 0x1240000, 0x3C000);
    else update(c, kRegRouting, 0x30000, 0x1040000 | 0x200000);
}

void HcuRouteTmdsOutputs(HcuContext* c, uint32_t crtc, uint32_t displayFlags) {
    if (c == nullptr || !(c->ChipCaps & kCapsTwoCrtcs)) return;
    bool dfp = (displayFlags & dtype::kDfp) != 0;
    bool dfpx = (displayFlags & dtype::kDfpx) && !dfp;
    bool pairBits = (c->ChipCaps & kCapsRoutingPair) != 0;
    if (crtc == 1) {
        if (dfp) {
            // With pair bits the DFP source is a two-bit field in which 0x400 selects the second
            // CRTC; other chips use bit 13 alone.
            if (pairBits) update(c, kRegRouting, 0xC00, 0x400);
            else update(c, kRegRouting, 0, 1u << 13);
        }
        if (dfpx) update(c, kRegRouting2, 0, 1u << 13);
        return;
    }
    // Drops an expansion selection (0x800) left by an earlier call, unless bit 10 shows the field
    // in use for the second CRTC.
    if ((c->ChipCaps & kCapsExpandedRouting) && !(HcuRegisterRead(c, kRegRouting) & 0x400))
        update(c, kRegRouting, 0x800, 0);
    if (dfp) update(c, kRegRouting, pairBits ? 0xC00 : 1u << 13, 0);
    if (dfpx) update(c, kRegRouting2, 1u << 13, 0);
    // Has to come after the clears above, which would otherwise wipe the expansion selection
    // again.
    if ((displayFlags & dflag::kExpand) && (c->ChipCaps & kCapsExpandedRouting)) update(c, kRegRouting, 0xC00, 0x800);
}

void HcuRouteLcdOutput(HcuContext* c, uint32_t crtc) {
    if (c == nullptr || !(c->ChipCaps & kCapsTwoCrtcs)) return;
    update(c, kRegLcdControl, 1u << 23, crtc == 1 ? 1u << 23 : 0);
}

void HcuRouteDacOutputs(HcuContext* c, uint32_t crtc, uint32_t displayFlags) {
    if (c == nullptr || !(c->ChipCaps & kCapsTwoCrtcs)) return;
    bool crt = (displayFlags & dtype::kCrt) != 0;
    bool crt2 = (displayFlags & dtype::kCrt2) && !crt;
    // A CRT is fed from the expanded image only when a flat panel in the same set is being
    // stretched.
    bool expanded = (displayFlags & dflag::kExpand) && (displayFlags & (dtype::kLcd | dtype::kDfp | dtype::kDfpx));
    bool expandedRouting = (c->ChipCaps & kCapsExpandedRouting) != 0;
    // Releases an earlier DAC selection even when no CRT is in the set. With expanded routing, a
    // field already pointing at the second CRTC (bit 0) is left alone.
    if (crtc == 0) {
        if (!expandedRouting) update(c, kRegDacRouting, 0x3, 0);
        else if (!(HcuRegisterRead(c, kRegDacRouting) & 0x1)) update(c, kRegDacRouting, 0x2, 0);
    }
    if (crt) {
        if (c->ChipCaps & kCapsDacRoutingField) {
            // Field values: 1 is the second CRTC, 2 the expanded image and 0 the first CRTC
            // directly.
            update(c, kRegDacRouting, 0x3, crtc == 1 ? 1 : expanded ? 2 : 0);
        } else if (crtc == 1) {
            update(c, kRegDisplayControl, 0, 0x1);
        } else {
            update(c, kRegDisplayControl, 0x1, 0);
            if (expanded) update(c, kRegDacRouting, 0x3, 0x2);
        }
    }
    if (crt2) {
        if (c->ChipCaps & kCapsCrt2Routing) {
            update(c, kRegRouting2, 0xC00, crtc == 1 ? 0x400 : 0);
        } else {
            update(c, kRegDisplayControl, 0, 0x2);
            if (c->ChipFlags & kFlagsDacField) {
                uint32_t v = crtc == 1 ? 1 : expanded ? 2 : 0;
                update(c, kRegDacRouting, 0xC, v << 2);
            } else {
                update(c, kRegDac2Control, 1u << 5, crtc == 0 ? 1u << 5 : 0);
            }
        }
        // The inverted constant is the mask of bits to keep, so bits 0x870100 are cleared and
        // 0x780200 is then set.
        if (c->ChipFlags & kFlagsDacField) update(c, kRegTmdsTransmitter, ~0xFF78FEFFu, 0x780200);
    }
}

void HcuRouteCvOutput(HcuContext* c, uint32_t crtc) {
    if (c == nullptr || !(c->ChipCaps & kCapsTwoCrtcs)) return;
    if (c->ChipFlags & kFlagsDacField) {
        if (c->ChipCaps & kCapsCvOnDac2) {
            update(c, kRegDisplayControl, 0, 0x2);
            update(c, kRegTmdsTransmitter, ~0xFF68FFFFu, 0x680300);
            update(c, kRegDacRouting, 0, 0xC);
        } else {
            update(c, kRegDacRouting, 0, 0x3);
        }
    }
    // Picks the CRTC on every chip that gets this far, whether or not the DAC steps above ran.
    update(c, kRegDacRouting, 0x3030, crtc == 1 ? 0x1000 : 0);
}

void HcuRouteTvOutput(HcuContext* c, uint32_t crtc) {
    if (c == nullptr) return;
    // With TV routing one register turns the path on and another picks the CRTC. Without it both
    // choices lie in the TV control register, where the first CRTC is the state with bits 8 and 9
    // clear.
    if (c->ChipCaps & kCapsTvRouting) {
        update(c, kRegDacRouting, 0, 1u << 16);
        update(c, kRegTvRouting, 1u << 16, crtc == 1 ? 1u << 16 : 0);
    } else if (crtc == 1) {
        if (c->ChipCaps & kCapsTwoCrtcs) update(c, kRegTvControl, 0, 1u << 9);
    } else {
        update(c, kRegTvControl, 0x300, 0);
    }
    // This is the bit HcuRouteDacOutputs and HcuRouteCvOutput set for the second DAC, so the order
    // of those calls and this one decides its final state.
    if (c->ChipCaps & kCapsTwoCrtcs) update(c, kRegDisplayControl, 0x2, 0);
}

// Each direction prefers a BIOS stretch value and otherwise works from the expansion size. With
// both at 0 that direction's stretch registers are not written. A null timing is handled like a
// request to turn off.
void HcuSetPanelScaler(HcuContext* c, uint32_t on, const HcuCrtcTiming* t, uint32_t panelWidth) {
    if (c == nullptr) return;
    const bool filter = (c->rules & kRuleRmxFilter) && (c->ChipCaps & kCapsRmxFilter);
    const uint32_t features = c->features;
    const uint32_t delay = panelDelay(c);
    if (!on || t == nullptr) {
        // Bits 4 and 5 enable the horizontal and vertical scaler; bits 27 and 31 belong to their
        // filters and are cleared only where the turning-on path may set them.
        uint32_t clear = 1u << 4 | 1u << 5;
        if (filter) clear |= 1u << 27 | 1u << 31;
        if (features & kFeatureHStretchFilter) clear |= 1u << 27;
        if ((features & kFeatureVStretchFilter) && panelWidth != 1400) clear |= 1u << 31;
        // The enables go off first and a few frames pass before the ratios are wiped, so the
        // ratios do not change under a running scaler.
        update(c, kRegScalerControl, clear, 0);
        waitMs(delay);
        HcuRegisterWrite(c, kRegHStretch,
                         HcuRegisterRead(c, kRegHStretch) &
                             ((features & kFeatureHStretchFilter) ? 0x71FF0000u : 0xF1FF0000u));
        HcuRegisterWrite(c, kRegVStretch,
                         HcuRegisterRead(c, kRegVStretch) &
                             ((features & kFeatureVStretchFilter) ? 0x71FFF000u : 0xF1FFF000u));
    } else {
        if (t->hStretch) {
            uint32_t v = (HcuRegisterRead(c, kRegHStretch) & 0xF1FF0000u) | t->hStretch | 0x6000000;
            if (features & kFeatureHStretchFilter)
                v |= ((c->bios.lcd.panelWidth / 8) - 1) << 16 | 0x80000000u | 0x8000000;
            HcuRegisterWrite(c, kRegHStretch, v);
            if (filter || (features & kFeatureHStretchFilter)) update(c, kRegScalerControl, 0, 1u << 27);
            if (features & kFeatureHStretchFilter) {
                // The filter bit is set first and the enable follows after a microsecond, as two
                // separate writes.
                VideoPortStallExecution(1);
                update(c, kRegScalerControl, 0, 1u << 4);
            }
        } else if (t->expansionWidth) {
            // Replaces the panel width in bits 16-24, in characters less one, so 1024 is written
            // as 127. The low half keeps its old ratio unless the next step computes one.
            uint32_t v = (HcuRegisterRead(c, kRegHStretch) & 0xFE00FFFFu) | ((t->expansionWidth / 8u) - 1) << 16 |
                         0x8E000000u;
            // The ratio is mode width over panel width in 4096ths, rounded up. The display end is
            // in characters, which is why the shift is 15 and not 12: 80 << 15 over 1024 gives
            // 2560, the same as 640 / 1024 * 4096.
            if (c->ChipCaps & kCapsScalerRatio)
                v = (v & ~0xFFFFu) | (roundedUpRatio((t->hDisplay + 1u) << 15, t->expansionWidth) & 0xFFFF);
            HcuRegisterWrite(c, kRegHStretch, v);
            if (c->ChipCaps & kCapsScalerRatio) update(c, kRegScalerControl, 0, 1u << 4);
            if (features & kFeatureHExpand) update(c, kRegScalerControl, 0, 1u << 4);
            if (features & kFeatureAuxScaler) update(c, kRegAuxScaler, 0xFFF, 0);
        }
        if (t->vStretch) {
            uint32_t v = (HcuRegisterRead(c, kRegVStretch) & 0xF1FFF000u) | t->vStretch | 0x6000000;
            if (features & kFeatureVStretchFilter) v |= (c->bios.lcd.panelHeight - 1) << 12 | 0x80000000u | 0x8000000;
            HcuRegisterWrite(c, kRegVStretch, v);
            if (filter) update(c, kRegScalerControl, 0, 1u << 31);
            // Panels 1400 wide are left out here and in the turning-off path; the two tests have
            // to stay alike or the filter bit could remain set.
            if ((features & kFeatureVStretchFilter) && panelWidth != 1400) {
                update(c, kRegScalerControl, 0, 1u << 31 | 1u << 5);
                waitMs(delay);
            }
        } else if (t->expansionHeight) {
            // The panel height less one goes into bits 12-23, and the low 12 bits are left for the
            // ratio.
            uint32_t v = (HcuRegisterRead(c, kRegVStretch) & 0xFF000FFFu) | ((t->expansionHeight - 1u) & 0xFFF) << 12 |
                         0xA000000 | 0x80000000u;
            if (features & kFeatureNoVerticalFilter) v &= ~(1u << 26);
            else v |= 1u << 26;
            // The ratio is again in 4096ths, here counted in lines: 480 << 12 over 768 gives 2560.
            // The register is written before bit 5 enables the scaler, so it starts with the new
            // ratio.
            if (c->ChipCaps & kCapsScalerRatio) {
                v = (v & ~0xFFFu) | (roundedUpRatio((t->vDisplay + 1u) << 12, t->expansionHeight) & 0xFFF);
                HcuRegisterWrite(c, kRegVStretch, v);
                update(c, kRegScalerControl, 0, 1u << 5);
                waitMs(delay);
            } else {
                HcuRegisterWrite(c, kRegVStretch, v);
            }
            if (features & kFeatureAuxScaler) update(c, kRegAuxScaler, 0xFFF0000, 0);
        }
    }
    // Runs on both paths, after turning on as well as after turning off.
    if (features & kFeatureAuxScalerBit13) update(c, kRegAuxScaler, 1u << 13, 0);
}

namespace {

// The timing fields an adjustment reaches, in request order: the horizontal
// total (0x200 bits 0-9), horizontal sync start (0x204 bits 0-12, pixels),
// vertical total (0x208 bits 0-11) and vertical sync start (0x20C bits 0-11).
enum AdjustField : uint32_t { kAdjHTotal, kAdjHSync, kAdjVTotal, kAdjVSync, kAdjFields };
// The mask limits a value to its field, and the flag asks for the value of the last mode set
// instead of the caller's.
struct AdjustRow {
    uint32_t reg, mask;
    uint8_t restoreFlag;
};
// The rows must stay in the order of AdjustField, since requests, saved values and register words
// are matched to them by index.
constexpr AdjustRow kAdjustRows[kAdjFields] = {
    {0x200, 0x3FF, adjflag::kRestoreHTotal},
    {0x204, 0x1FFF, adjflag::kRestoreHSync},
    {0x208, 0xFFF, adjflag::kRestoreVTotal},
    {0x20C, 0xFFF, adjflag::kRestoreVSync},
};
constexpr uint8_t kRestoreAll = adjflag::kRestoreHTotal | adjflag::kRestoreVTotal | adjflag::kRestoreHSync |
                                adjflag::kRestoreVSync;
constexpr uint32_t kHSyncWidthShift = 16, kHSyncWidthMask = 0x3Fu << kHSyncWidthShift;
constexpr uint32_t kVSyncWidthShift = 16, kVSyncWidthMask = 0x1Fu << kVSyncWidthShift;
constexpr uint32_t kRuleBiosSetsPll = 0x1;
constexpr uint32_t kSmallestAdjustedWidth = 640, kSmallestAdjustedHeight = 480;
constexpr uint32_t kTvSyncWidthChars = 5;

// The two forms differ in their horizontal sync width, the vertical sync
// start that follows a new vertical total, and how the pixel PLL and the
// display FIFO are programmed for a new clock.
struct AdjustForm {
    // The sync width (characters) the checks use and a new sync start takes;
    // 0 keeps the register's.
    uint32_t (*syncWidth)(const HcuContext*, uint32_t crtc);
    // True moves the vertical sync start in proportion when only a new vertical total is given.
    bool scaleVSync;
    uint32_t (*dividers)(HcuContext*, uint32_t crtc, uint32_t clock, PllDividers* out);
    void (*program)(HcuContext*, uint32_t crtc, const PllDividers& d, uint32_t clock);
};

uint32_t keepSyncWidth(const HcuContext*, uint32_t) { return 0; }

// LT40: the built-in entry of the mode gives the width; a TV runs 5 characters.
uint32_t lt40SyncWidth(const HcuContext* c, uint32_t crtc) {
    const HcuCrtcState& s = c->crtc[crtc];
    if (s.displayTypes & dtype::kTv) return kTvSyncWidthChars;
    const HcuBuiltInMode* e = HcuFindTableEntry(kHcuBuiltInModes, s.mode.width, s.mode.height, s.mode.refreshRate);
    // The table holds pixels, so a width of 136 becomes 17 characters. Without an entry the 0
    // makes the caller keep the register's width.
    return e ? e->timing.hSyncWidth / 8u : 0;
}

uint32_t generalDividers(HcuContext* c, uint32_t crtc, uint32_t clock, PllDividers* out) {
    return HcuComputePixelPll(c, crtc, clock, 0, out, c->crtc[crtc].displayTypes);
}
uint32_t lt40Dividers(HcuContext* c, uint32_t crtc, uint32_t clock, PllDividers* out) {
    const HcuCrtcState& s = c->crtc[crtc];
    // The TV's mode width is handed on for the divider choice; other displays pass 0.
    return HcuComputeLt40Pll(c, clock, (s.displayTypes & dtype::kTv) ? s.mode.width : 0, out);
}

bool testEnvironmentKeepsPll(const HcuContext* c) { return c->testEnvironment == 2 || c->testEnvironment == 3; }

void generalProgram(HcuContext* c, uint32_t crtc, const PllDividers& d, uint32_t clock) {
    // Two of the test environments keep the PLL as it is, but the FIFO below is still programmed
    // for the new clock.
    if (!testEnvironmentKeepsPll(c)) {
        HcuProgramPixelPll(c, crtc, &d);
        if (crtc == 0) HcuSetEcpDivider(c, clock);
    }
    if (c->ChipCaps & kCapsTwoCrtcs) HcuProgramDisplayFifo2(c);
    else HcuProgramDisplayFifo(c, clock, c->crtc[crtc].mode.bitsPerPixel);
}
void lt40Program(HcuContext* c, uint32_t crtc, const PllDividers& d, uint32_t clock) {
    if (!testEnvironmentKeepsPll(c)) HcuProgramLt40Pll(c, crtc, &d);
    HcuProgramDisplayFifo(c, clock, c->crtc[crtc].mode.bitsPerPixel);
}

constexpr AdjustForm kGeneralForm{&keepSyncWidth, false, &generalDividers, &generalProgram};
constexpr AdjustForm kLt40Form{&lt40SyncWidth, true, &lt40Dividers, &lt40Program};

uint32_t pixelReference(const HcuContext* c) {
    return c->pllBlock.pixelReference ? c->pllBlock.pixelReference : c->adapter.referenceFrequency;
}

// Dividers the caller names: its reference and feedback dividers on the
// post divider the CRTC runs now, the control value by VCO.
bool namedDividers(const HcuContext* c, uint32_t crtc, uint32_t rd, uint32_t fb, PllDividers* out, uint32_t* clock) {
    const uint32_t ref = pixelReference(c);
    if (rd == 0 || fb == 0 || ref == 0) return false;
    PllDividers d{};
    d.referenceDivider = static_cast<uint16_t>(rd);
    d.feedbackDivider = static_cast<uint16_t>(fb);
    // A recorded post divider of 0 counts as 1, which also keeps the clock division below from
    // dividing by zero.
    d.postDivider = static_cast<uint8_t>(c->pllDividers[crtc].postDivider ? c->pllDividers[crtc].postDivider : 1);
    // The VCO value leaves out the post divider, the clock includes it. Reference 2700, rd 12, fb
    // 116 and post divider 4 give a VCO of 26100 and a clock of 6525. The products are 64-bit so
    // they cannot overflow.
    d.control = HcuPllControl(c, uint64_t{fb} * ref / rd);
    *out = d;
    *clock = static_cast<uint32_t>(uint64_t{ref} * fb / (uint64_t{rd} * d.postDivider));
    return true;
}

// A new clock alone: the panel's own BIOS dividers for its native rate,
// else the form's divider choice.
uint32_t adjustClockOnly(HcuContext* c, uint32_t crtc, const AdjustForm& form, const TimingAdjustmentRecord& r) {
    PllDividers d{};
    uint32_t clock = r.pixelClock;
    const HcuBiosLcd& lcd = c->bios.lcd;
    // All conditions must hold, else the requested clock goes through the form's divider choice.
    // With BIOS dividers the requested clock is still what the program step receives.
    if ((r.flags & adjflag::kNativePanelClock) && lcd.present && lcd.referenceDivider && lcd.feedbackDivider) {
        d.referenceDivider = static_cast<uint16_t>(lcd.referenceDivider);
        d.feedbackDivider = static_cast<uint16_t>(lcd.feedbackDivider);
        d.postDivider = static_cast<uint8_t>(HcuPixelPostDivider(lcd.postDividerIndex));
        d.control = HcuPllControl(c, uint64_t{lcd.feedbackDivider} * c->adapter.referenceFrequency /
                                         lcd.referenceDivider);
    } else if (!form.dividers(c, crtc, clock, &d)) {
        return 0;
    }
    form.program(c, crtc, d, clock);
    return 1;
}

// The sync start (characters) of a 0x204 field value.
uint32_t syncChars(uint32_t field) { return field >> 3; }

// Works in stages: read the registers, settle the wanted values, refuse those that do not fit,
// find the dividers, then write. Nothing is written until the dividers are known, so a failure
// leaves the CRTC as it was. A want of 0 means leave that field alone throughout.
uint32_t adjustTimings(HcuContext* c, uint32_t crtc, const void* in, const AdjustForm& form) {
    if (c == nullptr || in == nullptr || crtc > 1) return 0;
    // Reports success without touching the hardware, since under this rule the clock is not set
    // here.
    if (c->rules & kRuleBiosSetsPll) return 1;
    TimingAdjustmentRecord r{};
    // Copied into a local record, so the input needs no particular alignment but must hold the
    // full record.
    std::memcpy(&r, in, sizeof(r));
    const HcuCrtcState& s = c->crtc[crtc];
    if (!s.programmed) return 0;
    uint32_t want[kAdjFields] = {r.hTotal, r.hSyncStart, r.vTotal, r.vSyncStart};
    const bool fieldsGiven = want[0] || want[1] || want[2] || want[3] || (r.flags & kRestoreAll);
    if (!fieldsGiven) return r.pixelClock ? adjustClockOnly(c, crtc, form, r) : 1;
    // Both sizes must be below the limits to skip the request: 320x200 is left unchanged with
    // success, while 640x400 goes on.
    if (s.mode.width < kSmallestAdjustedWidth && s.mode.height < kSmallestAdjustedHeight &&
        !(s.displayTypes & dtype::kTv))
        return 1;

    const uint32_t base = crtc ? kSecondCrtcOffset : 0;
    uint32_t word[kAdjFields], now[kAdjFields];
    for (uint32_t i = 0; i < kAdjFields; ++i) {
        word[i] = HcuRegisterRead(c, kAdjustRows[i].reg + base);
        now[i] = word[i] & kAdjustRows[i].mask;
    }
    const HcuCrtcTiming& set = s.crtcTiming;
    // The horizontal start is rebuilt in pixels to match the 13-bit register field.
    const uint32_t saved[kAdjFields] = {set.hTotal, (uint32_t{set.hSyncStart} << 3 | (set.hSyncOffset & 7u)) & 0x1FFF,
                                        set.vTotal, set.vSyncStart};
    for (uint32_t i = 0; i < kAdjFields; ++i) {
        // A restore flag overrides a value given for the same field. The mask after it can turn an
        // oversized value into 0, which then means no change.
        if (r.flags & kAdjustRows[i].restoreFlag) want[i] = saved[i];
        want[i] &= kAdjustRows[i].mask;
    }
    // Keeps the sync at the same relative height: start 770 of total 805 becomes 770 * 840 / 805 =
    // 803 for a total of 840.
    if (form.scaleVSync && want[kAdjVTotal] && !want[kAdjVSync] && now[kAdjVTotal])
        want[kAdjVSync] = static_cast<uint32_t>(uint64_t{now[kAdjVSync]} * want[kAdjVTotal] / now[kAdjVTotal]);

    // The sync must stay inside the line and the frame: a total that would
    // end before the sync does, or a sync start that would run the sync past
    // the total, is refused and left as it is.
    const uint32_t formWidth = form.syncWidth(c, crtc);
    const uint32_t hWidth = formWidth ? formWidth : (word[kAdjHSync] & kHSyncWidthMask) >> kHSyncWidthShift;
    const uint32_t vWidth = (word[kAdjVSync] & kVSyncWidthMask) >> kVSyncWidthShift;
    const uint32_t hSync = want[kAdjHSync] ? want[kAdjHSync] : now[kAdjHSync];
    // The total is tested first, against the sync that would apply, and the sync then against
    // whichever total survived. With sync 1048 and width 17 the sync ends at 131 + 17 = 148, so a
    // total of 140 is refused.
    if (want[kAdjHTotal] && syncChars(hSync) + hWidth > want[kAdjHTotal]) want[kAdjHTotal] = 0;
    const uint32_t hTotal = want[kAdjHTotal] ? want[kAdjHTotal] : now[kAdjHTotal];
    if (want[kAdjHSync] && syncChars(want[kAdjHSync]) + hWidth > hTotal) want[kAdjHSync] = 0;
    const uint32_t vSync = want[kAdjVSync] ? want[kAdjVSync] : now[kAdjVSync];
    if (want[kAdjVTotal] && vSync + vWidth > want[kAdjVTotal]) want[kAdjVTotal] = 0;
    const uint32_t vTotal = want[kAdjVTotal] ? want[kAdjVTotal] : now[kAdjVTotal];
    if (want[kAdjVSync] && want[kAdjVSync] + vWidth > vTotal) want[kAdjVSync] = 0;

    // A new total keeps the refresh: the clock follows, and its dividers are
    // settled before anything is written.
    const uint32_t newH = want[kAdjHTotal] ? want[kAdjHTotal] : now[kAdjHTotal];
    const uint32_t newV = want[kAdjVTotal] ? want[kAdjVTotal] : now[kAdjVTotal];
    const bool totalsChanged = newH != now[kAdjHTotal] || newV != now[kAdjVTotal];
    PllDividers d{};
    uint32_t clock = 0;
    // Dividers named in the request take precedence and bring their own clock; the refresh-keeping
    // clock is computed only without them.
    if (totalsChanged && !namedDividers(c, crtc, r.referenceDivider, r.feedbackDivider, &d, &clock)) {
        // Registers hold totals less one, and 8 pixels per character over 10000 Hz per unit
        // reduces to 1 / 1250. For 60 Hz with 805 and 167: 60 * 806 * 168 / 1250 = 6499.
        clock = static_cast<uint32_t>(uint64_t{s.mode.refreshRate} * (newV + 1) * (newH + 1) / 1250);
        if (!form.dividers(c, crtc, clock, &d)) return 0;
    }

    for (uint32_t i = 0; i < kAdjFields; ++i) {
        if (want[i] == 0) continue;
        uint32_t v = (word[i] & ~kAdjustRows[i].mask) | want[i];
        // A form with a width of its own writes it together with the new start, so the register
        // matches the width used in the checks above.
        if (i == kAdjHSync && formWidth) v = (v & ~kHSyncWidthMask) | (formWidth << kHSyncWidthShift & kHSyncWidthMask);
        HcuRegisterWrite(c, kAdjustRows[i].reg + base, v);
    }
    // All four words are read back, changed or not, so the context holds what the hardware now
    // reports.
    for (uint32_t i = 0; i < kAdjFields; ++i) c->timingWords[crtc][i] = HcuRegisterRead(c, kAdjustRows[i].reg + base);
    // The clock and FIFO follow the new totals, and are left alone when only a sync moved.
    if (totalsChanged) form.program(c, crtc, d, clock);
    return 1;
}

}  // namespace

uint32_t HcuSetAdjustmentTimings(HcuContext* c, uint32_t crtc, const void* in, void*) {
    return adjustTimings(c, crtc, in, kGeneralForm);
}

uint32_t HcuSetAdjustmentTimingsLt40(HcuContext* c, uint32_t crtc, const void* in, void*) {
    // The LT40 form drives the first CRTC only.
    if (crtc != 0) return 0;
    return adjustTimings(c, crtc, in, kLt40Form);
}

}  // namespace hlxqm
