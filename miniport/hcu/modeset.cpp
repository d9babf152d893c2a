// CRTC mode programming (see modeset.h). The timing, the pixel-PLL dividers
// and every refusal are settled before the first register write, so a mode
// the object cannot show leaves the CRTC running what it ran.
#include "miniport/hcu/modeset.h"

#include <algorithm>

#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/displays/hcu_float.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/clocks.h"
#include "miniport/hcu/palette.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/slots.h"
#include "miniport/hcu/timing.h"
#include "miniport/hcu/tmds.h"

namespace hlxqm {

namespace {

// Registers of one CRTC (byte offsets).
struct CrtcRegisters {
    // Each value is a byte offset for `rd` and `wr`. `hTotal` and `vTotal` name registers that
    // hold two figures: the total in the low half and the displayed size from bit 16 up.
    uint32_t general, hTotal, hSync, vTotal, vSync, line, offset, offsetControl, pitch, extension, hBorders,
        vBorders;
    // These three are PLL registers and go through `HcuWritePll`, not through `wr`.
    uint32_t pllSource, pllDisplayClock, pllControl;
};
// Indexed by CRTC number without a bounds check, so every entry point that takes a CRTC from its
// caller must refuse numbers above 1 before it uses a row.
constexpr CrtcRegisters kCrtc[2] = {
    {0x050, 0x200, 0x204, 0x208, 0x20C, 0x210, 0x224, 0x228, 0x22C, 0x230, 0x234, 0x238, pll::kSource,
     pll::kDisplayClock, pll::kControl},
    {0x3F8, 0x300, 0x304, 0x308, 0x30C, 0x310, 0x324, 0x328, 0x32C, 0x330, 0x334, 0x338, pll::kSource2,
     pll::kDisplayClock2, pll::kControl2},
};
// `kRegGeneral0` is the same register as `kCrtc[0].general`. It has a name of its own because
// programming the second CRTC also sets a bit in it.
constexpr uint32_t kRegGeneral0 = 0x050, kRegExtended = 0x054, kRegControl058 = 0x058, kRegLcdRefresh = 0x01C,
                   kRegExpansion = 0x028, kRegRouting = 0x284, kRegPanelControl = 0x27C, kRegFpHSync = 0x2C4,
                   kRegLcdTiming = 0x2D0, kRegTransmitter = 0x88C, kRegTmdsControl = 0x2A4,
                   kRegHStretch = 0x28C, kRegVStretch = 0x290, kRegOffsetPair = 0x350, kRegOffsetPair2 = 0x358;
// BIOS scratch dword 10: bit 27 says a mode set is under way.
constexpr uint32_t kScratchModeSet = 10, kScratchModeSetBit = 1u << 27;

// ChipCaps, ChipFlags and HcuFeatures bits the mode set reads.
constexpr uint32_t kCapsTwoCrtcs = 0x10, kCapsDisplayClock = 0x80, kCapsOffsetPairLatch = 0x100,
                   kCapsCvRefresh = 0x100000, kCapsTransmitterAlways = 0x1000000, kCapsCrt2Panel = 0x2000000;
constexpr uint32_t kFlagsDfpxDoubleClock = 0x20;
constexpr uint32_t kFeatureDfpClockDivider = 0x40;

constexpr uint32_t kDisplayBits = 0x7F;
constexpr uint32_t kExpansion = 0x20000000;
constexpr uint32_t kPanelTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
// With `kModeKeepOffset` in a mode's flags, the mode set leaves the offset register as it stands
// and the `offset` argument is ignored.
constexpr uint32_t kModeKeepOffset = 0x2000, kModeFormatA = 0x200, kModeFormatB = 0x800;
constexpr uint32_t kRuleTiledMemory = 0x4000, kRuleCvCentred = 0x10000000;
// A mode set takes a flat panel's own timing at 60 Hz, whatever refresh the mode asks.
constexpr uint32_t kPanelRefresh = 60;
// LCD panel flag: the BIOS fixes the panel's pixel clock; feature-set bit:
// the panel clock is computed like any other.
constexpr uint32_t kLcdFixedClock = 0x80, kFeatureSetOwnPanelClock = 0x4;
constexpr uint32_t kFeatureScalerPanelWidth = 0x100, kFeatureDynamicClocking = 0x4000;
// Ecodrive state flag: the state lowers the LCD's refresh to its code's rate.
constexpr uint32_t kStateLowersRefresh = 0x10;

// General control bits.
constexpr uint32_t kDoubleScan = 1u << 0, kInterlace = 1u << 1, kFormatField = 0xFu << 8,
                   kSecondExtended = 1u << 23, kExtendedDisplay = 1u << 24, kCrtcEnable = 1u << 25,
                   kRequestsOff = 1u << 26;
// `HcuSetCrtcPitchAdjust` sets this bit. `HcuGetDisplayOffset` needs it, together with the
// tiled-memory rule, to report tiled memory, and shutting a CRTC down clears it.
constexpr uint32_t kOffsetLock = 1u << 15;

// What a CRTC that drives nothing keeps showing.
constexpr VslModeRecord kIdleMode = {0, 320, 240, 8, 60};
constexpr uint32_t kIdlePitch = 512;

uint32_t rd(const HcuContext* c, uint32_t at) { return HcuRegisterRead(c, at); }
void wr(const HcuContext* c, uint32_t at, uint32_t v) { HcuRegisterWrite(c, at, v); }
void setBits(const HcuContext* c, uint32_t at, uint32_t bits) { wr(c, at, rd(c, at) | bits); }
void clearBits(const HcuContext* c, uint32_t at, uint32_t bits) { wr(c, at, rd(c, at) & ~bits); }
// `value` must already be shifted to the place of `mask`; bits that fall outside the mask are
// dropped silently. This is a read followed by a write, so the register's other bits keep what
// they held.
void field(const HcuContext* c, uint32_t at, uint32_t mask, uint32_t value) {
    wr(c, at, (rd(c, at) & ~mask) | (value & mask));
}

struct FormatRow {
    uint32_t bits, code;
};
// A depth missing here has no code, and the mode is refused. Plain 16 bpp is code 4; the two
// flagged 16-bit formats are picked out before this table is searched.
constexpr FormatRow kFormats[] = {{4, 1}, {8, 2}, {15, 3}, {16, 4}, {24, 5}, {32, 6}};

// The overrides the display timing list carries: a CRT entry (never one of
// type DFP) and a CV entry; the last counting entry of each kind.
struct Overrides {
    // Both pointers lead into the caller's list, so they hold only as long as that list does; null
    // means the list had no entry of the kind.
    const VslCrtcTiming* crt;
    const VslCrtcTiming* cv;
};
Overrides scanList(const HcuDisplayTimingEntry* list) {
    Overrides o{};
    if (list == nullptr) return o;
    // The loop runs to the end without stopping at a match, which is what makes the last counting
    // entry win. One entry that names both CRT and CV fills both pointers.
    for (uint32_t i = 0; i < kHcuDisplayTimingEntries; ++i) {
        const HcuDisplayTimingEntry& e = list[i];
        if (!HcuTimingEntryCounts(e)) continue;
        if ((e.displayTypes & dtype::kCrt) && !(e.displayTypes & dtype::kDfp)) o.crt = &e.timing;
        if (e.displayTypes & dtype::kCv) o.cv = &e.timing;
    }
    return o;
}

// An override whose flag 0x10 asks for the table entry's sync polarities;
// false when it asks and `table` (the entry it replaces) is missing.
bool applyOverride(const VslCrtcTiming* table, const VslCrtcTiming& o, VslCrtcTiming* out) {
    *out = o;
    // Without the flag the override stands alone, so a missing table entry does no harm.
    if (!(o.flags & timing::kNoPolarity)) return true;
    if (table == nullptr) return false;
    constexpr uint16_t kPolarities = timing::kNegativeHSync | timing::kNegativeVSync;
    // Only the two polarity bits come from the table. If the override asks for polarities and
    // itself carries a negative hsync while the table entry has just a negative vsync, the result
    // has the negative vsync alone; the request flag is removed and the other override flags stay.
    out->flags = static_cast<uint16_t>((o.flags & ~(kPolarities | timing::kNoPolarity)) | (table->flags & kPolarities));
    return true;
}

// The timing a mode set writes, in CRTC units, and whether its interlace
// may set the CRTC's interlace bit (CRT and CV timings only).
struct Choice {
    // `timing.flags` can still say interlaced while `interlaceBit` is false; `HcuSetModeGeneral`
    // needs both before it sets the register bit.
    HcuCrtcTiming timing;
    bool interlaceBit;
};

bool fromTable(const VslCrtcTiming* t, Choice* out) {
    // A null entry means the lookup found nothing. Taking it here lets callers pass a lookup's
    // result straight in and return the answer as their own.
    if (t == nullptr) return false;
    out->timing = HcuConvertTableTiming(*t);
    return true;
}

// The component-video timing: the CV refreshes unless the chip takes the
// mode's own; the (centred) CV table, else the built-in table; an override
// replaces the entry.
bool cvTiming(HcuContext* c, VslModeRecord m, uint32_t f, const VslCrtcTiming* override, Choice* out) {
    // `m` is a copy, so the forced refresh steers the lookups here and does not reach the mode the
    // caller records. For example 1280 x 720 at 60 Hz is looked up at 59, and 1920 x 1080 at 75 Hz
    // is looked up at 60.
    if (!(c->ChipCaps & kCapsCvRefresh))
        m.refreshRate = ((m.width == 720 && m.height == 480) || (m.width == 1280 && m.height == 720)) ? 59 : 60;
    const bool centred = (c->rules & kRuleCvCentred) || (f & dflag::kCentredCv);
    VslCrtcTiming entry{};
    const VslCrtcTiming* table = nullptr;
    // A centred entry used as it stands has a conversion of its own. With an override the entry is
    // needed just for its polarities, and the override goes through the ordinary conversion below.
    if (centred && override == nullptr && FindCvCentredTiming(&m, &entry)) {
        out->timing = HcuConvertCentredCvTiming(entry);
        return true;
    }
    // A centred request with no centred entry falls back to the built-in table, not to the plain
    // CV table.
    if (centred ? FindCvCentredTiming(&m, &entry) : FindCvTiming(&m, &entry)) table = &entry;
    else table = FindBuiltInTiming(&m);
    if (override == nullptr) return fromTable(table, out);
    VslCrtcTiming t{};
    return applyOverride(table, *override, &t) && fromTable(&t, out);
}

// The timing source for the displays of `*f`; the panel sources may drop
// the expansion flag from `*f`, and the CRT and CV sources always drop it.
bool chooseTiming(HcuContext* c, const VslModeRecord& m, uint32_t* f, const Overrides& o,
                  const HcuDisplayTimingEntry* list, Choice* out) {
    *out = Choice{};
    // The tests run in order of precedence: LCD, DFP or DFPx, TV, CV, then the CRTs. When several
    // displays share the CRTC, the first kind that matches decides the timing, and failure there
    // refuses the mode instead of trying the next kind.
    if (*f & dtype::kLcd) return HcuGetBiosModeTiming(c, &m, f, &out->timing) != 0;
    if (*f & (dtype::kDfp | dtype::kDfpx)) {
        // With both panels in the flags, DFP decides the type, and with it which stored panel size
        // is used.
        const uint32_t type = (*f & dtype::kDfp) ? dtype::kDfp : dtype::kDfpx;
        const uint32_t at = type == dtype::kDfp ? 0 : 1;
        uint32_t pw = c->dfpPanelWidth[at], ph = c->dfpPanelHeight[at];
        // A panel whose size no display object has stored yet is taken to
        // be the mode's size: the mode is shown as it is.
        if (pw == 0 || ph == 0) {
            // One missing dimension replaces both, so a half-known size is not mixed with the
            // mode's.
            pw = m.width;
            ph = m.height;
        }
        return HcuFitPanelTimingAt(c, &m, kPanelRefresh, pw, ph, f, type, list, &out->timing) != 0;
    }
    // The timing list has no say for TV, and `interlaceBit` stays false, so an interlaced TV
    // timing does not set the CRTC's interlace bit.
    if (*f & dtype::kTv) return fromTable(HcuFindTvTiming(&m), out);
    *f &= ~dflag::kExpand;
    out->interlaceBit = true;
    if (*f & dtype::kCv) {
        // On chips without this capability the refresh was forced to 59 or 60 Hz, and the
        // interlace bit stays off with it.
        out->interlaceBit = (c->ChipCaps & kCapsCvRefresh) != 0;
        return cvTiming(c, m, *f, o.cv, out);
    }
    // The idle mode of a shut-down first CRTC also arrives here, with no display bits at all. It
    // therefore needs a timing from this lookup or from the BIOS fallback below, or the shutdown
    // returns 0.
    const VslCrtcTiming* table = FindBuiltInTiming(&m);
    if ((*f & (dtype::kCrt | dtype::kCrt2)) && o.crt) {
        VslCrtcTiming t{};
        return applyOverride(table, *o.crt, &t) && fromTable(&t, out);
    }
    if (table) return fromTable(table, out);
    // Modes outside the table may come from the BIOS mode table, asked as
    // for the LCD without expansion.
    uint32_t lcd = dtype::kLcd;
    // The query gets a local flag word because `HcuGetBiosModeTiming` may change the flags it is
    // given. `*f` must keep the displays really asked for, since the caller routes outputs by it.
    return (m.flags & mflag::kBiosTable) && HcuGetBiosModeTiming(c, &m, &lcd, &out->timing);
}

// The timing registers, and their shadows for later adjustments.
void writeTiming(HcuContext* c, uint32_t crtc, const HcuCrtcTiming& t) {
    const CrtcRegisters& r = kCrtc[crtc];
    // The fields of `t` are in register units already, so they are masked and shifted but not
    // scaled. The masks cut off what does not fit: a sync width of 64 characters would be written
    // as 0.
    const uint32_t words[4] = {
        (t.hTotal & 0x3FFu) | (t.hDisplay & 0x1FFu) << 16,
        (t.hSyncOffset & 7u) | (t.hSyncStart & 0x3FFu) << 3 | (t.hSyncWidth & 0x3Fu) << 16 |
            ((t.flags & timing::kNegativeHSync) ? 1u << 23 : 0),
        (t.vTotal & 0x7FFu) | (t.vDisplay & 0x7FFu) << 16,
        (t.vSyncStart & 0xFFFu) | (t.vSyncWidth & 0x1Fu) << 16 | ((t.flags & timing::kNegativeVSync) ? 1u << 23 : 0),
    };
    const uint32_t at[4] = {r.hTotal, r.hSync, r.vTotal, r.vSync};
    for (uint32_t i = 0; i < 4; ++i) {
        wr(c, at[i], words[i]);
        // Both shadows start out equal. A later adjustment that changes `timingWords` still finds
        // the mode set's own words in the other array.
        c->modeSetTimingWords[crtc][i] = c->timingWords[crtc][i] = words[i];
    }
    wr(c, r.extension, uint32_t{t.extension[0]} | uint32_t{t.extension[1]} << 8 | uint32_t{t.extension[2]} << 16);
    wr(c, r.hBorders, uint32_t{t.hBorderA} << 16 | t.hBorderB);
    wr(c, r.vBorders, uint32_t{t.vBorderA} << 16 | t.vBorderB);
}

// The shut-down of the second CRTC: requests off, reference clock, PLL reset.
uint32_t shutDownSecond(HcuContext* c) {
    // The record's `mode`, `offset` and `scanWord` keep their old values, so a reader must check
    // `programmed` before trusting them.
    HcuCrtcState& s = c->crtc[1];
    s.displayTypes = 0;
    s.crtcTiming = HcuCrtcTiming{};
    s.timing = VslCrtcTiming{};
    s.programmed = 0;
    s.paletteReload = 1;
    HcuMarkPaletteNotLoaded(c, 1);
    clearBits(c, 0x328, kOffsetLock);
    // One write drops the format, disables the CRTC and stops its memory requests, ahead of any
    // change to its clock.
    wr(c, 0x3F8, (rd(c, 0x3F8) & ~(kFormatField | kCrtcEnable)) | kRequestsOff);
    // The clock source is moved first and the PLL is put in reset after it; in the other order the
    // CRTC would be clocked from a PLL already in reset. `HcuSetModeGeneral` takes the reset bit
    // away again when this CRTC is next programmed.
    HcuWritePll(c, pll::kSource2, 0, ~3u);
    HcuWritePll(c, pll::kControl2, 2, ~0u);
    HcuRecheckOtherPll(c, 1);
    return 1;
}

void callBiosAfterModeSet(HcuContext* c) {
    // Without a library handle the call is skipped. A BIOS that refuses is ignored too, because
    // the mode is already running when this is called.
    if (c->handle == nullptr) return;
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = 0xA08F;
    a.Ebx = 0x8300;
    CallVideoBios(c->handle, &a);
}

void scratchModeSet(HcuContext* c, bool on) {
    // Without a handle the mode set goes ahead unmarked.
    if (c->handle == nullptr) return;
    if (on) RegisterOrMask(c->handle, kScratchModeSet, kScratchModeSetBit);
    else RegisterAndMask(c->handle, kScratchModeSet, ~kScratchModeSetBit);
}

// In environment 2 the LT40 form also has the video BIOS set the mode; environment 3 just leaves
// the pixel PLL alone.
bool testEnvironmentKeepsPll(const HcuContext* c) { return c->testEnvironment == 2 || c->testEnvironment == 3; }

// Before the CRTC is programmed: clocks a caller requested, else the
// Ecodrive state VSL selected (nothing happens when it is the current one).
void applyClocks(HcuContext* c) {
    // Requested clocks win, and a selected state is then not looked at. With neither present the
    // clocks stay as they are.
    if (c->clocks.requested) HcuApplyRequestedClocks(c);
    else if (c->clocks.selected) HcuSwitchEcodriveState(c, c->clocks.selected);
}

// An Ecodrive state that lowers the refresh lowers the LCD's pixel clock in
// proportion; true when `*clock` changed.
bool ecodriveRefreshReduction(const HcuContext* c, const VslModeRecord& m, uint32_t* clock) {
    const HcuClockState& k = c->clocks;
    // States are numbered from 1, and 0 means none is current. The number is checked against the
    // count and against the array's size before it is used as an index.
    if (k.current < 1 || k.current > k.count || k.current > kHcuPowerStates) return false;
    const HcuPowerState& state = k.states[k.current];
    if (!(state.flags & kStateLowersRefresh)) return false;
    const uint32_t rate = RefreshRateFromCode(state.refreshCode);
    // A state can lower the refresh but not raise it, and the zero tests guard the division. A
    // clock of 16200 (162 MHz) for a 60 Hz mode under a 50 Hz state becomes 16200 * 50 / 60 =
    // 13500. The product is formed in 64 bits so that it cannot overflow.
    if (rate == 0 || m.refreshRate == 0 || rate >= m.refreshRate) return false;
    *clock = static_cast<uint32_t>(uint64_t{*clock} * rate / m.refreshRate);
    return true;
}

// The panel width the scaler is switched on with.
uint32_t scalerPanelWidth(const HcuContext* c, uint32_t f) {
    if (f & dtype::kLcd) return c->bios.lcd.panelWidth;
    // A width of 0 is passed on when the adapter lacks the feature. Otherwise DFP goes before
    // DFPx, the same precedence as in `chooseTiming`.
    if (!(c->features & kFeatureScalerPanelWidth)) return 0;
    return (f & dtype::kDfp) ? c->dfpPanelWidth[0] : c->dfpPanelWidth[1];
}

// Two CRTCs both scanning 1792 x 1344 or more at 32 bpp keep the clocks
// ungated; otherwise state 1 gates them when it asks to.
void dynamicClockingAfterModeSet(HcuContext* c) {
    auto large = [&](uint32_t i) {
        const VslModeRecord& m = c->crtc[i].mode;
        // `programmed` must be tested because the shutdown of the second CRTC leaves its last mode
        // in the record; a large mode that is no longer shown would otherwise count.
        return c->crtc[i].programmed && m.width >= 1792 && m.height >= 1344 && m.bitsPerPixel == 32;
    };
    // Whether the CRTCs are on is read from the hardware, while their sizes come from the records.
    // Both have to agree before the clocks stay ungated.
    const bool bothOn = (rd(c, kCrtc[0].general) & kCrtcEnable) && (rd(c, kCrtc[1].general) & kCrtcEnable);
    if (bothOn && large(0) && large(1)) HcuSetDynamicClocking(c, nullptr);
    else if (c->clocks.count >= 1 && (c->clocks.states[1].dynamicBits & 1)) HcuSetDynamicClocking(c, &c->clocks.states[1]);
}

}  // namespace

uint32_t HcuPixelFormatCode(uint32_t bitsPerPixel, uint32_t modeFlags) {
    // The flags are tested before the table, because the table would give every 16 bpp mode code
    // 4. With flag 0x200 the answer is 7, with 0x800 it is 8, and 0x200 wins if both are set.
    if (bitsPerPixel == 16 && (modeFlags & kModeFormatA)) return 7;
    if (bitsPerPixel == 16 && (modeFlags & kModeFormatB)) return 8;
    for (const FormatRow& f : kFormats)
        if (f.bits == bitsPerPixel) return f.code;
    // 0 is no valid code here; `HcuSetModeGeneral` takes it as a refusal.
    return 0;
}

uint32_t HcuSetMode(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                    uint32_t displayTypes, const HcuDisplayTimingEntry* list) {
    if (c == nullptr) return 0;
    // An adapter without the two-CRTC capability takes the LT40 path, which ignores `crtc` and
    // works on the first CRTC's record.
    if (!(c->ChipCaps & kCapsTwoCrtcs)) return HcuSetModeLt40(c, crtc, mode, offset, pitch, displayTypes, list);
    return HcuSetModeGeneral(c, crtc, mode, offset, pitch, displayTypes, list);
}

uint32_t HcuSetModeGeneral(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                           uint32_t f, const HcuDisplayTimingEntry* list) {
    if (c == nullptr || crtc > 1) return 0;
    const bool twoCrtcs = (c->ChipCaps & kCapsTwoCrtcs) != 0;
    const Overrides overrides = scanList(list);
    // Just the low seven display bits count, so a request that carries the expansion flag and no
    // display is a shutdown as well.
    const bool shutDown = (f & kDisplayBits) == 0 || mode == nullptr;
    // The two CRTCs shut down differently. The second is disabled and its PLL put in reset; the
    // first runs through the rest of this function with the idle mode and no displays, so it keeps
    // scanning.
    if (shutDown && crtc == 1) {
        if (twoCrtcs) setBits(c, kRegExpansion, 1u << 2);
        return shutDownSecond(c);
    }
    VslModeRecord m = shutDown ? kIdleMode : *mode;
    if (shutDown) {
        m.flags |= kModeKeepOffset;
        pitch = kIdlePitch;
        // A null mode may come with display bits set. Clearing them keeps the steps below from
        // routing an output to the idle picture.
        f = 0;
    }
    const uint32_t format = HcuPixelFormatCode(m.bitsPerPixel, m.flags);
    if (format == 0) return 0;

    // The timing and the dividers for its clock come ahead of every write.
    // The expansion bits of 0x028 follow the flags as VSL passed them: the
    // timing sources may drop the expansion flag only afterwards.
    const uint32_t requested = f;
    Choice choice{};
    if (!chooseTiming(c, m, &f, overrides, list, &choice)) return 0;
    HcuCrtcTiming t = choice.timing;
    uint32_t clock = t.pixelClock;
    // Only the clock handed to the PLL and the steps that depend on it is doubled: 6500 becomes
    // 13000. `t.pixelClock` keeps the mode's own clock, and that is what the record stores.
    if ((c->ChipFlags & kFlagsDfpxDoubleClock) && (f & dtype::kDfpx)) clock *= 2;
    const bool programPll = !testEnvironmentKeepsPll(c);
    PllDividers dividers{}, panel{};
    // The order of the tests matters: the BIOS dividers are read last, so `panel` is filled just
    // when an LCD with a fixed clock is to use it.
    const bool fixedPanelClock = (f & dtype::kLcd) && (c->lcdPanelFlags & kLcdFixedClock) &&
                                 !(c->featureSet & kFeatureSetOwnPanelClock) && HcuBiosPanelDividers(c, &panel);
    const bool computed = programPll && HcuComputePixelPll(c, crtc, clock, 0, &dividers, f);
    // Failing to find dividers is no reason to refuse when the panel's fixed ones can be used.
    // This is the last refusal; from the next write on the function runs through to success.
    if (programPll && !computed && !fixedPanelClock) return 0;

    const CrtcRegisters& r = kCrtc[crtc];
    HcuCrtcState& s = c->crtc[crtc];
    if (twoCrtcs) setBits(c, kRegExpansion, 1u << 2);
    if (shutDown) {
        s.displayTypes = 0;
        s.paletteReload = 1;
        HcuMarkPaletteNotLoaded(c, crtc);
        clearBits(c, r.offsetControl, kOffsetLock);
    }
    if (f & dtype::kLcd) {
        uint32_t index = 0;
        // A refresh that has no code leaves the field at its old value.
        if (RefreshRateToCode(m.refreshRate, &index)) field(c, kRegLcdRefresh, 0x1Fu << 24, index << 24);
    }
    // The value saved here has to reach `HcuRestoreLineCounterReadBack` near the end, which is one
    // reason not to add an early return in between.
    const uint32_t savedReadBack = HcuSaveLineCounterReadBack(c, crtc);
    clearBits(c, r.general, kInterlace);
    // All four bits follow the expansion flag, and `HcuIsCrtcActive` later reads two of them to
    // answer whether expansion is on. Modes without a panel leave them unchanged.
    if (twoCrtcs && crtc == 0 && (requested & kPanelTypes))
        field(c, kRegExpansion, 0xFu << 8, (requested & kExpansion) ? 0xFu << 8 : 0);
    if (choice.interlaceBit && (t.flags & timing::kInterlaced) && (f & (dtype::kCrt | dtype::kCrt2 | dtype::kCv)))
        setBits(c, r.general, kInterlace);
    // The mark stays up until the mode is complete. No path returns between here and the call that
    // clears it; a new early return would leave the BIOS believing that a mode set is still under
    // way.
    if (twoCrtcs) scratchModeSet(c, true);
    clearBits(c, kRegRouting, 0x4800000);
    clearBits(c, kRegPanelControl, 0xC);
    clearBits(c, kRegControl058, 0xFF008000);
    applyClocks(c);
    s.displayTypes = f;
    if (crtc == 0) {
        // The scaler is switched off while the timing changes and goes on again further down, just
        // for a panel mode with expansion.
        HcuSetPanelScaler(c, 0, nullptr, (f & dtype::kLcd) ? c->bios.lcd.panelWidth : 0);
        // This bit is set before the timing registers are written and cleared again once the pixel
        // format is in place.
        setBits(c, kRegExtended, 1u << 10);
        setBits(c, kRegGeneral0, kExtendedDisplay | kCrtcEnable);
    } else {
        // Takes back the reset that `shutDownSecond` left on this PLL, before the CRTC is enabled.
        HcuWritePll(c, pll::kControl2, 0, ~2u);
        setBits(c, r.general, kSecondExtended | kCrtcEnable);
        // The second CRTC also depends on the extended-display bit in the first CRTC's general
        // register, even if the first shows nothing.
        setBits(c, kRegGeneral0, kExtendedDisplay);
    }
    // The divider is cleared for other displays because an earlier TV mode may have left its own
    // there; the TV branch below writes a fresh value.
    if (!(f & dtype::kTv) && (c->ChipCaps & kCapsDisplayClock)) HcuWritePll(c, r.pllDisplayClock, 0, ~0xFu);
    writeTiming(c, crtc, t);
    // On some chips the second CRT hangs on the panel path and needs its registers; on the others
    // it is set up through the transmitter register further down.
    const bool panelRoute = (f & kPanelTypes) || ((f & dtype::kCrt2) && (c->ChipCaps & kCapsCrt2Panel));
    bool reduced = false;
    if (panelRoute) {
        HcuWriteFlatPanelRegisters(c, crtc, f, &t);
        // The lowered value goes into `clock` alone. The timing registers have been written by now
        // and are not touched, so the same totals are scanned more slowly.
        if (crtc == 0 && (f & dtype::kLcd)) reduced = ecodriveRefreshReduction(c, m, &clock);
    } else if (crtc == 0) {
        clearBits(c, kRegRouting, 0x1040000);
    }
    if (programPll) {
        // A lowered clock needs dividers of its own; should none fit, the
        // mode's clock stays.
        PllDividers lowered{};
        if (reduced && HcuComputePixelPll(c, crtc, clock, 0, &lowered, f)) dividers = lowered;
        // The panel's fixed dividers win unless the refresh is being lowered and computed dividers
        // exist to do that with.
        if (fixedPanelClock && (!reduced || !computed)) {
            dividers = panel;
            // The panel's power sequence runs just when the PLL really has to change. Setting a
            // mode whose dividers are already in force leaves the panel powered.
            if (HcuIsPixelPllDifferent(c, crtc, &panel)) {
                const HcuBiosLcd& l = c->bios.lcd;
                HcuLcdPowerSequence(c, crtc, l.panelControl, l.panelFlags, l.powerSequenceDelay, c->biosControl);
                HcuProgramPixelPll(c, crtc, &panel);
            }
        } else {
            HcuProgramPixelPll(c, crtc, &dividers);
        }
        HcuSetEcpDivider(c, clock);
    }
    // The dividers are copied for the record. When a test environment kept the PLL untouched they
    // are all zero, so zero here does not mean the PLL is off.
    t.referenceDivider = dividers.referenceDivider;
    t.feedbackDivider = dividers.feedbackDivider;
    t.fraction = dividers.fraction;
    t.postDivider = dividers.postDivider;
    if (f & (dtype::kDfp | dtype::kDfpx)) {
        // Bits 3 to 7 are carried over and the divider is put beneath them, so it has to stay
        // within 0 to 7.
        field(c, kRegFpHSync, 0xFF, (rd(c, kRegFpHSync) & 0xF8) | t.clockDivider);
        if (crtc == 0 && (c->features & kFeatureDfpClockDivider)) {
            if (!(f & kExpansion)) {
                // Without expansion the divider goes back to 0. With it, the divider is written
                // just for a 1280 wide panel whose timing came in the list: 1 for modes 640 or
                // 1152 wide, 0 for other widths. In the remaining cases it is left alone.
                HcuWritePll(c, pll::kDisplayClock, 0, ~0xFu);
            } else if (c->dfpPanelWidth[0] == 1280 && list) {
                bool panelEntry = false;
                for (uint32_t i = 0; i < kHcuDisplayTimingEntries; ++i)
                    if (HcuTimingEntryCounts(list[i]) && (list[i].displayTypes & (dtype::kDfp | dtype::kDfpx)))
                        panelEntry = true;
                if (panelEntry)
                    HcuWritePll(c, pll::kDisplayClock, (m.width == 640 || m.width == 1152) ? 1 : 0, ~0xFu);
            }
        }
        HcuRouteTmdsOutputs(c, crtc, f);
    }
    if (f & dtype::kLcd) {
        field(c, kRegLcdTiming, 0xFu << 28, uint32_t{t.clockDivider} << 28);
        HcuRouteLcdOutput(c, crtc);
    }
    if ((f & dtype::kCrt2) && !(c->ChipCaps & kCapsCrt2Panel)) {
        uint32_t v = rd(c, kRegTransmitter);
        // A transmitter setting already present in bits 16 to 23 is respected, unless the chip
        // requires the configured one each time.
        if ((v & 0xFF0000) == 0 || (c->ChipCaps & kCapsTransmitterAlways))
            v = (v & ~0xFF0000u) | (c->tmdsTransmitterSetting & 0xFF) << 16;
        wr(c, kRegTransmitter, (v | 1u << 9) & ~(1u << 8));
    }
    if (f & (dtype::kCrt | dtype::kCrt2)) HcuRouteDacOutputs(c, crtc, f);
    if (f & dtype::kTv) {
        HcuWritePll(c, r.pllDisplayClock, t.clockDivider & 0xFu, ~0xFu);
        HcuRouteTvOutput(c, crtc);
    }
    if (f & dtype::kCv) HcuRouteCvOutput(c, crtc);
    if (!(m.flags & kModeKeepOffset)) {
        // The mask limits which offset bits this CRTC takes; bits of `offset` outside it are
        // dropped, and the register's own bits there survive.
        const uint32_t mask = c->displayOffsetMask[crtc];
        field(c, r.offset, mask, offset);
    }
    // The register counts in units of 8 pixels: a pitch of 1024 is written as 128 and the idle
    // pitch of 512 as 64. A remainder below 8 is lost, so the pitch should be a multiple of 8.
    field(c, r.pitch, 0x7FF, pitch / 8);
    const uint32_t narrow = (m.width == 320 || m.width == 400) ? kDoubleScan : 0;
    if (crtc == 0) {
        setBits(c, kRegControl058, 1u << 8);
        // The format code sits in bits 8 to 11, so 32 bpp (code 6) adds 0x600. The same write
        // lifts the stop on memory requests.
        wr(c, r.general, (rd(c, r.general) & ~(kFormatField | kDoubleScan | kRequestsOff)) | format << 8 | narrow);
        clearBits(c, kRegExtended, 1u << 10);
    } else {
        wr(c, r.general, (rd(c, r.general) & ~(kFormatField | kDoubleScan)) | format << 8 | narrow);
    }
    HcuProgramTmdsPll(c, f, clock);
    if ((f & dtype::kDfp) && m.width > 1599 && m.height > 1199) clearBits(c, kRegTmdsControl, 1u << 28);
    // `f` is tested here rather than `requested`: if the timing source dropped the expansion flag
    // because no scaling is needed, the scaler stays off.
    if (crtc == 0 && (f & (dtype::kLcd | dtype::kDfp | dtype::kDfpx)) && (f & kExpansion))
        HcuSetPanelScaler(c, 1, &t, scalerPanelWidth(c, f));
    s.displayTypes = f;
    if (twoCrtcs) HcuProgramDisplayFifo2(c);
    else HcuProgramDisplayFifo(c, clock, m.bitsPerPixel);
    HcuSetSyncPolarityBit(c, crtc, t.flags);
    // The record's flags are the timing's flags, not those the caller passed with the mode; the
    // 16-bit format flags cannot be read back from here.
    s.mode = {t.flags, m.width, m.height, m.bitsPerPixel, m.refreshRate};
    // The CRTC total is stored less one, hence the addition. A line of 1344 pixels is 168
    // characters, stored as 167, and at 60 Hz gives 168 * 60 = 10080.
    s.scanWord = (uint32_t{t.hTotal} + 1) * m.refreshRate;
    HcuRestoreLineCounterReadBack(c, crtc, savedReadBack);
    if (crtc == 0 && (c->ChipCaps & kCapsOffsetPairLatch)) setBits(c, kRegOffsetPair, 1u << 31);
    s.crtcTiming = t;
    s.timing = HcuTimingToVsl(t);
    // Read back from the register because the offset may have been kept; the `offset` argument
    // would then be the wrong value to record.
    s.offset = rd(c, r.offset) & c->displayOffsetMask[crtc];
    s.programmed = 1;
    HcuRecheckOtherPll(c, crtc);
    if (twoCrtcs) {
        // The mark is cleared before the BIOS is told, so the BIOS finds the mode set finished.
        scratchModeSet(c, false);
        callBiosAfterModeSet(c);
    }
    if (c->features & kFeatureDynamicClocking) dynamicClockingAfterModeSet(c);
    return 1;
}

namespace {

// The LT40 form's rules.
constexpr uint32_t kRuleBiosSetsMode = 0x1, kRuleDfpAutoCentre = 0x2, kRuleRmx = 0x10, kRuleRestrictTmds = 0x20;
// The largest totals the registers can hold. 8199 / 8 - 1 is 1023, the top of the ten-bit
// character field, and 4096 - 1 is 4095, the top of the twelve-bit line field. That is why one
// limit is tested with >= and the other with >.
constexpr uint32_t kLt40MaxHTotal = 8200, kLt40MaxVTotal = 4096;
constexpr uint32_t kFeatureHExpandBit = 0x4, kFeatureAuxScaler = 0x8;

// LT40's pixel-format codes (its 16-bit codes differ from the general form's).
uint32_t lt40FormatCode(uint32_t bits, uint32_t modeFlags) {
    struct Row {
        uint32_t bits, code;
    };
    static constexpr Row kRows[] = {{8, 2}, {16, 3}, {24, 5}, {32, 6}};
    // Flagged formats come first, as in `HcuPixelFormatCode`, but here they are 4 and 7 and plain
    // 16 bpp is 3. There is no row for 15 bpp, so LT40 refuses it.
    if (bits == 16 && (modeFlags & kModeFormatA)) return 4;
    if (bits == 16 && (modeFlags & kModeFormatB)) return 7;
    for (const Row& r : kRows)
        if (r.bits == bits) return r.code;
    return 0;
}

// The video BIOS's own mode numbers by width, and its colour codes.
struct BiosModeRow {
    uint32_t width, height, number;  // height 0: any
};
// The first matching row wins, so rows with a height must stand before the open row of the same
// width. 640 x 400 finds 0xE1 and 640 x 480 falls through to 0x12; a width without a row, such as
// 1152, gets `kBiosModeOther`.
constexpr BiosModeRow kBiosModes[] = {
    {320, 200, 0xE2}, {320, 0, 0xE3}, {400, 0, 0xE5},  {512, 0, 0xE4},  {640, 350, 0xE6},
    {640, 400, 0xE1}, {640, 0, 0x12}, {800, 0, 0x6A},  {1024, 0, 0x55}, {1280, 0, 0x83},
    {1600, 0, 0x84},
};
constexpr uint32_t kBiosModeOther = 0x12, kBiosSetMode = 0xA000;

uint32_t biosModeNumber(const VslModeRecord& m) {
    for (const BiosModeRow& r : kBiosModes)
        if (r.width == m.width && (r.height == 0 || r.height == m.height)) return r.number;
    return kBiosModeOther;
}
uint32_t biosColourCode(const VslModeRecord& m) {
    if (m.bitsPerPixel == 8) return 2;
    if (m.bitsPerPixel == 16) return (m.flags & kModeFormatA) ? 4 : 3;
    if (m.bitsPerPixel == 32) return 6;
    // 24 bpp ends here although `lt40FormatCode` accepts it, so such a mode fails whenever the
    // BIOS has to set it.
    return 0;
}

// The BIOS sets the mode first; false when it refuses or cannot be called.
bool biosSetsMode(HcuContext* c, const VslModeRecord& m) {
    const uint32_t colour = biosColourCode(m);
    if (colour == 0 || c->handle == nullptr) return false;
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = kBiosSetMode;
    // Mode number in the high byte, colour code in the low one: 1024 x 768 at 32 bpp gives 0x5506.
    a.Ecx = biosModeNumber(m) << 8 | colour;
    // Success takes two things: the call itself went through, and the BIOS left zero in AH.
    return CallVideoBios(c->handle, &a) == 1 && (a.Eax & 0xFF00) == 0;
}

// The display timing list's entries as LT40 reads them: the DFP entry is the
// last counting entry of type 8, the CRT entry the last of type 1 without 8.
struct Lt40Entries {
    const VslCrtcTiming* dfp;
    const VslCrtcTiming* crt;
};
Lt40Entries lt40Entries(const HcuDisplayTimingEntry* list) {
    Lt40Entries e{};
    for (uint32_t i = 0; list && i < kHcuDisplayTimingEntries; ++i) {
        if (!HcuTimingEntryCounts(list[i])) continue;
        // An entry marked both DFP and CRT counts as a DFP entry alone. CV entries are not looked
        // for in this form.
        if (list[i].displayTypes & dtype::kDfp) e.dfp = &list[i].timing;
        else if (list[i].displayTypes & dtype::kCrt) e.crt = &list[i].timing;
    }
    return e;
}

// The LT40 timing in pixels and lines, with what the registers do with it.
struct Lt40Choice {
    VslCrtcTiming timing;
    bool centre;       // flat-panel centring of the panel timing
    // The two axes are stretched independently; a mode as wide as the panel but lower sets just
    // `vExpand`.
    bool hExpand, vExpand;
};

// The panel timing: the DFP entry's (polarities from `polaritySource` when
// it asks), else the built-in pw x ph at 60 Hz.
bool panelTiming(const HcuContext* c, const VslCrtcTiming* entry, const VslCrtcTiming* polaritySource,
                 VslCrtcTiming* out) {
    if (entry) return applyOverride(polaritySource, *entry, out);
    // If no built-in mode has the stored panel size, the mode set is refused. Unlike the general
    // form, an unknown size is not replaced by the mode's.
    const HcuBuiltInMode* p = HcuFindTableEntry(kHcuBuiltInModes, c->dfpPanelWidth[0], c->dfpPanelHeight[0], 60);
    if (p == nullptr) return false;
    *out = p->timing;
    return true;
}

// A timing that shows the mode centred on the panel: the panel's totals,
// sync widths and clock, the mode's size, the rest of the blanking split
// into equal borders.
VslCrtcTiming centredOnPanel(const VslCrtcTiming& p, const VslModeRecord& m) {
    VslCrtcTiming t{};
    t.hTotal = p.hTotal;
    t.vTotal = p.vTotal;
    t.hSyncWidth = p.hSyncWidth;
    t.vSyncWidth = p.vSyncWidth;
    t.pixelClock = p.pixelClock;
    t.hActive = static_cast<uint16_t>(m.width);
    t.vActive = static_cast<uint16_t>(m.height);
    // Keeps the panel's porches and shares out what is left. For a panel with total 1688, sync
    // start 1328, sync width 112 and 1280 displayed, a 1024 wide mode has front 48 and back 248.
    // The border is (1688 - 1024 - 48 - 248 - 112) / 2 = 128 and the sync starts at 1024 + 48 +
    // 128 = 1200.
    auto axis = [](int32_t total, int32_t display, int32_t syncStart, int32_t syncWidth, int32_t panelDisplay,
                   int32_t* border) {
        const int32_t front = syncStart - panelDisplay, back = total - syncStart - syncWidth;
        *border = (total - display - front - back - syncWidth) / 2;
        // A mode larger than the panel would give a negative border; it is held at zero.
        if (*border < 0) *border = 0;
        return static_cast<uint16_t>(display + front + *border);
    };
    int32_t h = 0, v = 0;
    t.hSyncStart = axis(p.hTotal, m.width, p.hSyncStart, p.hSyncWidth, p.hActive, &h);
    t.vSyncStart = axis(p.vTotal, m.height, p.vSyncStart, p.vSyncWidth, p.vActive, &v);
    t.left = t.right = static_cast<uint16_t>(h);
    return t;
}

bool lt40DfpTiming(HcuContext* c, const VslModeRecord& m, uint32_t f, const Lt40Entries& e, Lt40Choice* out) {
    // May be null. That matters on the paths that need the mode's own timing or its polarities,
    // and each of them checks for itself.
    const VslCrtcTiming* own = FindBuiltInTiming(&m);
    const bool native = (f & dflag::kNativeTiming) ||
                        (e.dfp && e.dfp->hActive == m.width && e.dfp->vActive == m.height);
    if (native) {
        // A list entry of exactly the mode's size goes before the built-in timing, even when the
        // native flag was what led here.
        if (e.dfp && e.dfp->hActive == m.width && e.dfp->vActive == m.height)
            return applyOverride(own, *e.dfp, &out->timing);
        if (own == nullptr) return false;
        out->timing = *own;
        return true;
    }
    if ((c->rules & kRuleRmx) && (f & kExpansion)) {
        if (own == nullptr) return false;
        VslCrtcTiming t{};
        if (!panelTiming(c, e.dfp, own, &t)) return false;
        // The double-scan flag belongs to the mode rather than the panel, so it is carried over
        // from the mode's own entry.
        t.flags |= own->flags & timing::kDoubleScan;
        const uint32_t pw = e.dfp ? e.dfp->hActive : c->dfpPanelWidth[0];
        const uint32_t ph = e.dfp ? e.dfp->vActive : c->dfpPanelHeight[0];
        if (m.width < pw) {
            // Taking the same amount off active, total and sync start leaves the blanking as the
            // panel wants it. A 1024 wide mode on a 1280 panel takes off 256: a total of 1688
            // becomes 1432 and a sync start of 1328 becomes 1072, so blanking stays at 408.
            const uint16_t d = static_cast<uint16_t>(pw - m.width);
            t.hActive = static_cast<uint16_t>(m.width);
            t.hTotal = static_cast<uint16_t>(t.hTotal - d);
            t.hSyncStart = static_cast<uint16_t>(t.hSyncStart - d);
            out->hExpand = true;
        }
        if (m.height < ph) {
            const uint16_t d = static_cast<uint16_t>(ph - m.height);
            t.vActive = static_cast<uint16_t>(m.height);
            t.vTotal = static_cast<uint16_t>(t.vTotal - d);
            t.vSyncStart = static_cast<uint16_t>(t.vSyncStart - d);
            out->vExpand = true;
        }
        out->timing = t;
        return true;
    }
    VslCrtcTiming p{};
    if (!panelTiming(c, e.dfp, own, &p)) return false;
    if (c->rules & kRuleDfpAutoCentre) {
        // The timing stays the panel's own here. `lt40Centre` fits the mode into it afterwards
        // through the centring registers.
        out->timing = p;
        out->centre = true;
        return true;
    }
    const bool panelMode = m.width == c->dfpPanelWidth[0] && m.height == c->dfpPanelHeight[0] && m.refreshRate == 60;
    out->timing = panelMode ? p : centredOnPanel(p, m);
    return true;
}

bool lt40Timing(HcuContext* c, VslModeRecord m, uint32_t f, const HcuDisplayTimingEntry* list, Lt40Choice* out) {
    *out = Lt40Choice{};
    const Lt40Entries e = lt40Entries(list);
    if (f & dtype::kTv) {
        // There is one TV table: a request for the centred TV timing
        // (display flag 0x40000000) gets it too.
        const VslCrtcTiming* t = HcuFindTvTiming(&m);
        if (t == nullptr) return false;
        out->timing = *t;
        return true;
    }
    if (f & dtype::kDfp) {
        if (!lt40DfpTiming(c, m, f, e, out)) return false;
        // A clock above the limit is lowered rather than refused. The totals are unchanged, so the
        // picture refreshes more slowly.
        if ((c->rules & kRuleRestrictTmds) && out->timing.pixelClock > c->maxTmdsFrequency)
            out->timing.pixelClock = static_cast<uint16_t>(c->maxTmdsFrequency);
        return true;
    }
    VslCrtcTiming entry{};
    const VslCrtcTiming* table = nullptr;
    if (f & dtype::kCv) {
        if (!(c->ChipCaps & kCapsCvRefresh))
            m.refreshRate = ((m.width == 720 && m.height == 480) || (m.width == 1280 && m.height == 720)) ? 59 : 60;
        if (FindCvTiming(&m, &entry)) table = &entry;
    }
    if (table == nullptr) table = FindBuiltInTiming(&m);
    // The CRT entry overrides CV modes as well, since this form reads no CV entry. `table` may be
    // null at this point and matters just if the entry asks for its polarities.
    if (e.crt) return applyOverride(table, *e.crt, &out->timing);
    if (table == nullptr) return false;
    out->timing = *table;
    return true;
}

// Flat-panel centring of the panel timing `t` around the mode.
void lt40Centre(HcuContext* c, const VslModeRecord& m, const VslCrtcTiming& t) {
    // Blanking in characters: what remains of the line once borders and active pixels are taken
    // off.
    const uint32_t hBlank = (uint32_t{t.hTotal} - t.left - t.right - t.hActive) / 8;
    field(c, 0x250, 0x3FF, hBlank);
    // The sync position is counted from the end of the picture and its border, not from the start
    // of the line. The same word goes to 0x2C4 and 0x258.
    const uint32_t hSync = ((uint32_t{t.hSyncStart} - t.left - t.hActive) / 8) << 3 | (t.hSyncWidth / 8u) << 16;
    field(c, 0x2C4, 0x1FF8 | 0x3F0000, hSync);
    field(c, 0x258, 0x1FF8 | 0x3F0000, hSync);
    field(c, 0x254, 0xFFF, uint32_t{t.vTotal} - t.vActive - t.top - t.bottom);
    const uint32_t vSync = (uint32_t{t.vSyncStart} - t.vActive - t.top) | uint32_t{t.vSyncWidth} << 16;
    field(c, 0x2C8, 0xFFF | 0x1F0000, vSync);
    field(c, 0x25C, 0xFFF | 0x1F0000, vSync);
    // Panel size as characters less one and lines less one: 1280 x 1024 gives 159 and 1023.
    field(c, 0x278, 0x1FF0000 | 0xFFF, ((c->dfpPanelWidth[0] & ~7u) / 8 - 1) << 16 | (c->dfpPanelHeight[0] - 1));
    setBits(c, kRegRouting, 1u << 26);
    // The displayed size in the main timing registers is replaced by the mode's. `HcuSetModeLt40`
    // has written the panel's size there, so this function must run after those writes.
    field(c, 0x200, 0x1FF0000, ((m.width & ~7u) / 8 - 1) << 16);
    field(c, 0x208, 0xFFF0000, (m.height - 1) << 16);
    setBits(c, kRegPanelControl, 0xC);
}

void lt40Expansion(HcuContext* c, const VslModeRecord& m, const Lt40Choice& k) {
    if (k.hExpand) {
        field(c, kRegHStretch, 0x1FF0000, (m.width / 8 - 1) << 16);
        // The bits set include bit 25, the one `HcuIsCrtcActiveLt40` tests to report expansion.
        setBits(c, kRegHStretch, 0x8E000000);
        if (c->features & kFeatureHExpandBit) setBits(c, kRegPanelControl, 1u << 4);
        if (c->features & kFeatureAuxScaler) clearBits(c, 0xDBC, 0xFFF);
    } else {
        clearBits(c, kRegPanelControl, 1u << 4);
    }
    // There is no branch to switch the vertical stretch off, because `HcuSetModeLt40` clears bit
    // 25 of both stretch registers before it gets here.
    if (k.vExpand) {
        field(c, kRegVStretch, 0xFFF000, (m.height - 1) << 12);
        setBits(c, kRegVStretch, 0x8E000000);
        if (c->features & kFeatureAuxScaler) clearBits(c, 0xDBC, 0xFFF0000);
    }
}

}  // namespace

uint32_t HcuSetModeLt40(HcuContext* c, uint32_t, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                        uint32_t f, const HcuDisplayTimingEntry* list) {
    if (c == nullptr) return 0;
    // A null mode just turns the CRTC off; its record is left as the last mode set filled it.
    // Empty display flags with a mode are not a shutdown in this form.
    if (mode == nullptr) {
        clearBits(c, kRegGeneral0, kCrtcEnable);
        return 1;
    }
    const VslModeRecord& m = *mode;
    const uint32_t format = lt40FormatCode(m.bitsPerPixel, m.flags);
    Lt40Choice k{};
    if (format == 0 || !lt40Timing(c, m, f, list, &k)) return 0;
    const VslCrtcTiming& t = k.timing;
    // Zero totals are refused as well: the registers take the total less one, which would wrap,
    // and the refresh is found by dividing by their product.
    if (t.hTotal >= kLt40MaxHTotal || t.vTotal > kLt40MaxVTotal || t.hTotal == 0 || t.vTotal == 0) return 0;
    const bool biosPll = (c->rules & kRuleBiosSetsMode) != 0;
    // When the BIOS sets the mode it also owns the pixel PLL, so no dividers are computed or
    // written.
    const bool programPll = !testEnvironmentKeepsPll(c) && !biosPll;
    PllDividers dividers{};
    if (programPll && !HcuComputeLt40Pll(c, t.pixelClock, (f & dtype::kTv) ? m.width : 0, &dividers)) return 0;
    // The last point of refusal, placed after the object's own checks because the BIOS changes the
    // hardware. What follows then overwrites much of the BIOS's setup with this timing.
    if ((c->testEnvironment == 2 || biosPll) && !biosSetsMode(c, m)) return 0;
    HcuCrtcState& s = c->crtc[0];
    s.formatFlags = m.flags & (kModeFormatA | kModeFormatB);

    // Ends the expansion of the previous mode; `lt40Expansion` sets the bits again if this mode
    // needs them.
    clearBits(c, kRegHStretch, 1u << 25);
    clearBits(c, kRegVStretch, 1u << 25);
    // Clears bits 18, 23, 24 and 26, the last being the centring bit that `lt40Centre` sets.
    wr(c, kRegRouting, rd(c, kRegRouting) & 0xFA7BFFFF);
    if (f & dtype::kDfp) setBits(c, kRegRouting, 1u << 1);
    if (f & dtype::kCrt) clearBits(c, kRegGeneral0, kCrtcEnable);
    for (uint32_t at : {0x230u, 0x234u, 0x238u, 0x420u, 0x540u, 0xC40u, 0x094u, 0x040u, 0x950u}) wr(c, at, 0);
    // Turns the extended display and the CRTC on in one write with the format. The timing's flag
    // bits 0, 1 and 4 are copied to the same positions, so double scan and interlace need no
    // translation.
    wr(c, kRegGeneral0, format << 8 | 0x3000000 | (rd(c, kRegGeneral0) & 0x710000) | (t.flags & 0x13u));
    wr(c, kRegExtended, (rd(c, kRegExtended) & 0x3F00) | 0x48);
    wr(c, kRegControl058, (rd(c, kRegControl058) & 0x4007) | 0xFF000100);

    // Characters less one: a total of 1344 and 1024 displayed give 167 and 127, written as
    // 0x7F00A7.
    wr(c, 0x200, (t.hTotal / 8u - 1) | (t.hActive / 8u - 1) << 16);
    wr(c, 0x234, (t.right / 8u) << 16 | t.left / 8u);
    wr(c, 0x238, uint32_t{t.top} | uint32_t{t.bottom} << 16);
    // A sync narrower than 8 pixels would round down to zero characters, so at least one is
    // written. For TV the start is moved 8 pixels later.
    const uint32_t hSync = (uint32_t{t.hSyncStart} + ((f & dtype::kTv) ? 8 : 0)) |
                           std::max(t.hSyncWidth / 8u, 1u) << 16 | ((t.flags & timing::kNegativeHSync) ? 1u << 23 : 0);
    wr(c, 0x204, hSync);
    if (f & dtype::kDfp) wr(c, 0x2C4, hSync);
    const bool lcd768 = (f & dtype::kLcd) && m.width == 1024 && m.height == 768;
    // The register takes the total less one, except for 1024 x 768 on the LCD, where the full
    // figure goes in and the frame is one line longer.
    wr(c, 0x208, (lcd768 ? t.vTotal : t.vTotal - 1u) | (t.vActive - 1u) << 16);
    const uint32_t vSync = (t.vSyncStart - 1u) | std::max<uint32_t>(t.vSyncWidth, 1) << 16 |
                           ((t.flags & timing::kNegativeVSync) ? 1u << 23 : 0);
    wr(c, 0x20C, vSync);
    if (f & dtype::kDfp) wr(c, 0x2C8, vSync);
    if (!(m.flags & kModeKeepOffset)) wr(c, 0x224, offset);
    wr(c, 0x22C, pitch / 8);
    if (k.centre) {
        // Runs after the timing writes above, because it replaces parts of them.
        lt40Centre(c, m, t);
    } else {
        clearBits(c, kRegRouting, 1u << 26);
        clearBits(c, kRegPanelControl, 0xC);
    }
    lt40Expansion(c, m, k);
    if (programPll) {
        HcuSetEcpDivider(c, t.pixelClock);
        HcuProgramLt40Pll(c, 0, &dividers);
    }
    HcuProgramDisplayFifo(c, t.pixelClock, m.bitsPerPixel);
    HcuProgramTmdsPll(c, f, t.pixelClock);
    if ((f & dtype::kDfp) && m.width > 1599 && m.height > 1199) clearBits(c, kRegTmdsControl, 1u << 28);
    wr(c, 0x26C, 0);
    wr(c, 0x270, 0xFFFFFFFF);
    HcuSetSyncPolarityBit(c, 0, t.flags);
    s.mode = m;
    s.displayTypes = f;
    // Here the scan word is built from the vertical total, whereas the general form uses the
    // horizontal one; values from the two forms cannot be compared.
    s.scanWord = uint32_t{t.vTotal} * m.refreshRate;
    // The refresh the timing really gives: a clock of 6500 with totals of 1344 and 806 is 65000000
    // / 1083264, about 60.004 Hz. `HcuGetCrtcTimingsLt40` multiplies it back into a clock.
    s.refreshFactor = FloatDiv(FloatMul(FloatFromUnsigned(t.pixelClock), FloatFromUnsigned(10000)),
                               FloatFromUnsigned(uint32_t{t.hTotal} * t.vTotal));
    s.timing = t;
    s.crtcTiming = HcuConvertTableTiming(t);
    s.crtcTiming.referenceDivider = dividers.referenceDivider;
    s.crtcTiming.feedbackDivider = dividers.feedbackDivider;
    s.crtcTiming.postDivider = dividers.postDivider;
    s.offset = rd(c, 0x224);
    s.programmed = 1;
    return 1;
}

uint32_t HcuGetCrtcTimingsLt40(HcuContext* c, uint32_t, const void*, void* out) {
    if (c == nullptr || out == nullptr) return 0;
    const uint32_t h = rd(c, 0x200), v = rd(c, 0x208);
    // Pixels per frame, undoing the less-one and character encoding: (805 + 1) * (167 + 1) * 8 =
    // 1083264. Times the stored refresh of 60.004 and divided by 10000, that is 6500 again. It
    // needs the factor a successful `HcuSetModeLt40` stored.
    const uint32_t frame = ((v & 0xFFF) + 1) * ((h & 0x3FF) + 1) * 8;
    const HcuFloat clock = FloatDiv(FloatMul(FloatFromUnsigned(frame), c->crtc[0].refreshFactor),
                                    FloatFromUnsigned(10000));
    const uint32_t words[5] = {h & 0x3FF, v & 0xFFF, (h >> 16) & 0x1FF, (v >> 16) & 0xFFF,
                               static_cast<uint32_t>(FloatToInt(clock))};
    auto* o = static_cast<uint32_t*>(out);
    for (uint32_t i = 0; i < 5; ++i) o[i] = words[i];
    return 1;
}

uint32_t HcuGetCrtcTimings(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || crtc > 1 || out == nullptr) return 0;
    const CrtcRegisters& r = kCrtc[crtc];
    uint32_t h = rd(c, r.hTotal), v = rd(c, r.vTotal);
    // The four sizes go out in register form, horizontal figures in characters, and are not
    // converted to pixels. `out` must have room for five words.
    const uint32_t words[5] = {h & 0x3FF, v & 0xFFF, (h >> 16) & 0x1FF, (v >> 16) & 0xFFF, HcuGetPixelClock(c, crtc)};
    auto* o = static_cast<uint32_t*>(out);
    for (uint32_t i = 0; i < 5; ++i) o[i] = words[i];
    return 1;
}

uint32_t HcuGetCrtcLine(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || crtc > 1 || out == nullptr) return 0;
    // The read-back setting is changed around the counter read and put back afterwards, the same
    // pair of calls the mode set uses.
    const uint32_t saved = HcuSaveLineCounterReadBack(c, crtc);
    *static_cast<uint32_t*>(out) = (rd(c, kCrtc[crtc].line) >> 16) & 0xFFF;
    HcuRestoreLineCounterReadBack(c, crtc, saved);
    return 1;
}

uint32_t HcuGetDisplayOffset(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || crtc > 1 || out == nullptr) return 0;
    auto* o = static_cast<HcuDisplayOffsetRecord*>(out);
    const CrtcRegisters& r = kCrtc[crtc];
    o->offset = rd(c, r.offset) & c->displayOffsetMask[crtc];
    o->scanWord = c->crtc[crtc].scanWord;
    const uint32_t control = rd(c, r.offsetControl);
    o->flags = 0;
    o->pitchAdjust = 0;
    // Both conditions are needed; with either missing the memory is reported as linear and the
    // pitch adjustment as 0, whatever the register's low bits hold.
    if ((c->rules & kRuleTiledMemory) && (control & kOffsetLock)) {
        o->flags = kHcuOffsetTiled;
        o->pitchAdjust = control & 0xF;
    }
    // The tile size is filled in for linear memory too, so a caller must go by the flag and not by
    // these words.
    o->tileWidth = 256;
    o->tileHeight = 8;
    return 1;
}

uint32_t HcuSetCrtcPitchAdjust(HcuContext* c, uint32_t crtc, const void* in, void*) {
    if (c == nullptr || crtc > 1 || in == nullptr) return 0;
    const uint32_t at = kCrtc[crtc].offsetControl;
    // Four bits are kept, so a larger value wraps: 0x12 is written as 2.
    const uint32_t value = *static_cast<const uint32_t*>(in) & 0xF;
    uint32_t v = (rd(c, at) & ~0xFu) | value;
    // Any adjustment, even 0, also sets the lock bit, which makes `HcuGetDisplayOffset` report
    // tiled memory where the rule allows it.
    wr(c, at, v | kOffsetLock);
    return 1;
}

uint32_t HcuGetCrtc2Offset(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || out == nullptr) return 0;
    // Any number other than 1 selects the first register, so no range check is needed here.
    const uint32_t v = rd(c, crtc == 1 ? kRegOffsetPair2 : kRegOffsetPair);
    auto* xy = static_cast<uint32_t*>(out);
    xy[0] = v & 0xFFF;
    xy[1] = (v >> 16) & 0xFFF;
    return 1;
}

uint32_t HcuSetCrtc2Offset(HcuContext* c, uint32_t crtc, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    const auto* xy = static_cast<const uint32_t*>(in);
    const uint32_t at = crtc == 1 ? kRegOffsetPair2 : kRegOffsetPair;
    // Bits 12 to 15 and 28 to 31 are preserved. Bit 31 of the first register is the latch that
    // `HcuSetModeGeneral` sets on chips that have it.
    wr(c, at, (rd(c, at) & 0xF000F000u) | (xy[0] & 0xFFF) | (xy[1] & 0xFFF) << 16);
    return 1;
}

uint32_t HcuIsCrtcActiveLt40(HcuContext* c, uint32_t, const void*, void*) {
    if (c == nullptr) return 0;
    return ((rd(c, kRegVStretch) | rd(c, kRegHStretch)) & (1u << 25)) ? 1 : 0;
}

uint32_t HcuIsCrtcActive(HcuContext* c, uint32_t crtc, const void* in, void*) {
    if (c == nullptr || crtc != 0) return 0;
    // A null argument asks for kind 0, the expansion bits of the general form; kind 1 asks for the
    // stretch registers instead. Other kinds, and the second CRTC, answer 0.
    const uint32_t kind = in ? *static_cast<const uint32_t*>(in) : 0;
    if (kind == 0) return (rd(c, kRegExpansion) & (1u << 9 | 1u << 11)) ? 1 : 0;
    if (kind == 1) return HcuIsCrtcActiveLt40(c, crtc, in, nullptr);
    return 0;
}

uint32_t HcuSetDfpSize(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    const auto* p = static_cast<const HcuPanelSize*>(in);
    // The type must be exactly one of the two. Any other value, a combination included, stores
    // nothing and still returns 1.
    const int at = p->displayType == dtype::kDfp ? 0 : p->displayType == dtype::kDfpx ? 1 : -1;
    if (at >= 0) {
        // Takes effect at the next mode set or query that reads the size; nothing is written to
        // the hardware. Storing 0 makes the general form fall back to the mode's own size.
        c->dfpPanelWidth[at] = p->width;
        c->dfpPanelHeight[at] = p->height;
    }
    return 1;
}

}  // namespace hlxqm
