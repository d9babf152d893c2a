// CRTC mode programming (see modeset.h). The timing, the pixel-PLL dividers
// and every refusal are settled before the first register write, so a mode
// the object cannot show leaves the CRTC running what it ran.
#include "miniport/hcu/modeset.h"

#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/palette.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/slots.h"
#include "miniport/hcu/timing.h"

namespace hlxqm {

namespace {

// Registers of one CRTC (byte offsets).
struct CrtcRegisters {
    uint32_t general, hTotal, hSync, vTotal, vSync, line, offset, offsetControl, pitch, extension, hBorders,
        vBorders;
    uint32_t pllSource, pllDisplayClock, pllControl;
};
constexpr CrtcRegisters kCrtc[2] = {
    {0x050, 0x200, 0x204, 0x208, 0x20C, 0x210, 0x224, 0x228, 0x22C, 0x230, 0x234, 0x238, pll::kSource,
     pll::kDisplayClock, pll::kControl},
    {0x3F8, 0x300, 0x304, 0x308, 0x30C, 0x310, 0x324, 0x328, 0x32C, 0x330, 0x334, 0x338, pll::kSource2,
     pll::kDisplayClock2, pll::kControl2},
};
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
constexpr uint32_t kModeKeepOffset = 0x2000, kModeFormatA = 0x200, kModeFormatB = 0x800;
constexpr uint32_t kRuleTiledMemory = 0x4000;

// General control bits.
constexpr uint32_t kDoubleScan = 1u << 0, kInterlace = 1u << 1, kFormatField = 0xFu << 8,
                   kSecondExtended = 1u << 23, kExtendedDisplay = 1u << 24, kCrtcEnable = 1u << 25,
                   kRequestsOff = 1u << 26;
constexpr uint32_t kOffsetLock = 1u << 15;

// What a CRTC that drives nothing keeps showing.
constexpr VslModeRecord kIdleMode = {0, 320, 240, 8, 60};
constexpr uint32_t kIdlePitch = 512;

uint32_t rd(const HcuContext* c, uint32_t at) { return HcuRegisterRead(c, at); }
void wr(const HcuContext* c, uint32_t at, uint32_t v) { HcuRegisterWrite(c, at, v); }
void setBits(const HcuContext* c, uint32_t at, uint32_t bits) { wr(c, at, rd(c, at) | bits); }
void clearBits(const HcuContext* c, uint32_t at, uint32_t bits) { wr(c, at, rd(c, at) & ~bits); }
void field(const HcuContext* c, uint32_t at, uint32_t mask, uint32_t value) {
    wr(c, at, (rd(c, at) & ~mask) | (value & mask));
}

struct FormatRow {
    uint32_t bits, code;
};
constexpr FormatRow kFormats[] = {{4, 1}, {8, 2}, {15, 3}, {16, 4}, {24, 5}, {32, 6}};

// The overrides the display timing list carries: a CRT entry (never one of
// type DFP) and a CV entry; the last counting entry of each kind.
struct Overrides {
    const VslCrtcTiming* crt;
    const VslCrtcTiming* cv;
};
Overrides scanList(const HcuDisplayTimingEntry* list) {
    Overrides o{};
    if (list == nullptr) return o;
    for (uint32_t i = 0; i < kHcuDisplayTimingEntries; ++i) {
        const HcuDisplayTimingEntry& e = list[i];
        if (!HcuTimingEntryCounts(e)) continue;
        if ((e.displayTypes & dtype::kCrt) && !(e.displayTypes & dtype::kDfp)) o.crt = &e.timing;
        if (e.displayTypes & dtype::kCv) o.cv = &e.timing;
    }
    return o;
}

// An override whose flag 0x10 asks for the table entry's sync polarities;
// false when it asks and the mode has no table entry.
bool applyOverride(HcuContext* c, const VslModeRecord& m, const VslCrtcTiming& o, VslCrtcTiming* out) {
    *out = o;
    if (!(o.flags & timing::kNoPolarity)) return true;
    VslCrtcTiming table{};
    if (!HcuGetModeTiming(c, &m, &table)) return false;
    constexpr uint16_t kPolarities = timing::kNegativeHSync | timing::kNegativeVSync;
    out->flags = static_cast<uint16_t>((o.flags & ~(kPolarities | timing::kNoPolarity)) | (table.flags & kPolarities));
    return true;
}

// The component-video timing: the CV refreshes unless the chip takes the
// mode's own. The CV tables (and their centred form) belong to the timing
// sources, which are not built yet: the mode's built-in entry stands in.
bool cvTiming(HcuContext* c, VslModeRecord m, const VslCrtcTiming* override, VslCrtcTiming* out) {
    if (!(c->ChipCaps & kCapsCvRefresh))
        m.refreshRate = ((m.width == 720 && m.height == 480) || (m.width == 1280 && m.height == 720)) ? 59 : 60;
    if (override) return applyOverride(c, m, *override, out);
    return HcuGetModeTiming(c, &m, out) != 0;
}

// The choice of step 7: which source gives the timing for the displays of
// `f`. The timing comes back in pixels (the table form) and whether its
// interlace may set the CRTC's interlace bit.
struct Choice {
    VslCrtcTiming timing;
    bool interlaceBit;
};
bool chooseTiming(HcuContext* c, const VslModeRecord& m, uint32_t f, const Overrides& o, Choice* out) {
    *out = Choice{};
    out->interlaceBit = true;
    if (f & dtype::kLcd) {
        // The BIOS panel timing is the only LCD source; without the BIOS
        // panel tables there is none.
        return false;
    }
    if (f & (dtype::kDfp | dtype::kDfpx)) {
        // Fitting the mode to the stored panel size needs the panel timing
        // sources; until they are built a flat panel shows the mode's own
        // table timing, which keeps the picture the desktop's size.
        return HcuGetModeTiming(c, &m, &out->timing) != 0;
    }
    if (f & dtype::kTv) return false;  // the TV tables belong to the TV display object
    if (f & dtype::kCv) {
        out->interlaceBit = (c->ChipCaps & kCapsCvRefresh) != 0;
        return cvTiming(c, m, o.cv, &out->timing);
    }
    if ((f & (dtype::kCrt | dtype::kCrt2)) && o.crt) return applyOverride(c, m, *o.crt, &out->timing);
    return HcuGetModeTiming(c, &m, &out->timing) != 0;
}

void writeTiming(HcuContext* c, uint32_t crtc, const HcuCrtcTiming& t) {
    const CrtcRegisters& r = kCrtc[crtc];
    wr(c, r.hTotal, (t.hTotal & 0x3FFu) | (t.hDisplay & 0x1FFu) << 16);
    wr(c, r.hSync, (t.hSyncOffset & 7u) | (t.hSyncStart & 0x3FFu) << 3 | (t.hSyncWidth & 0x3Fu) << 16 |
                       ((t.flags & timing::kNegativeHSync) ? 1u << 23 : 0));
    wr(c, r.vTotal, (t.vTotal & 0x7FFu) | (t.vDisplay & 0x7FFu) << 16);
    wr(c, r.vSync, (t.vSyncStart & 0xFFFu) | (t.vSyncWidth & 0x1Fu) << 16 |
                       ((t.flags & timing::kNegativeVSync) ? 1u << 23 : 0));
    wr(c, r.extension, uint32_t{t.extension[0]} | uint32_t{t.extension[1]} << 8 | uint32_t{t.extension[2]} << 16);
    wr(c, r.hBorders, uint32_t{t.hBorderA} << 16 | t.hBorderB);
    wr(c, r.vBorders, uint32_t{t.vBorderA} << 16 | t.vBorderB);
}

// The shut-down of the second CRTC: requests off, reference clock, PLL reset.
uint32_t shutDownSecond(HcuContext* c) {
    HcuCrtcState& s = c->crtc[1];
    s.displayTypes = 0;
    s.crtcTiming = HcuCrtcTiming{};
    s.timing = VslCrtcTiming{};
    s.programmed = 0;
    s.paletteReload = 1;
    HcuMarkPaletteNotLoaded(c, 1);
    clearBits(c, 0x328, kOffsetLock);
    wr(c, 0x3F8, (rd(c, 0x3F8) & ~(kFormatField | kCrtcEnable)) | kRequestsOff);
    HcuWritePll(c, pll::kSource2, 0, ~3u);
    HcuWritePll(c, pll::kControl2, 2, ~0u);
    HcuRecheckOtherPll(c, 1);
    return 1;
}

void callBiosAfterModeSet(HcuContext* c) {
    if (c->handle == nullptr) return;
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = 0xA08F;
    a.Ebx = 0x8300;
    CallVideoBios(c->handle, &a);
}

void scratchModeSet(HcuContext* c, bool on) {
    if (c->handle == nullptr) return;
    if (on) RegisterOrMask(c->handle, kScratchModeSet, kScratchModeSetBit);
    else RegisterAndMask(c->handle, kScratchModeSet, ~kScratchModeSetBit);
}

bool testEnvironmentKeepsPll(const HcuContext* c) { return c->testEnvironment == 2 || c->testEnvironment == 3; }

}  // namespace

uint32_t HcuPixelFormatCode(uint32_t bitsPerPixel, uint32_t modeFlags) {
    if (bitsPerPixel == 16 && (modeFlags & kModeFormatA)) return 7;
    if (bitsPerPixel == 16 && (modeFlags & kModeFormatB)) return 8;
    for (const FormatRow& f : kFormats)
        if (f.bits == bitsPerPixel) return f.code;
    return 0;
}

uint32_t HcuSetMode(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                    uint32_t displayTypes, const HcuDisplayTimingEntry* list) {
    if (c == nullptr) return 0;
    // Only the two-CRTC chips take the general form here; LT40's own form
    // is not built, so LT40 sets no mode through this slot.
    if (!(c->ChipCaps & kCapsTwoCrtcs)) return 0;
    return HcuSetModeGeneral(c, crtc, mode, offset, pitch, displayTypes, list);
}

uint32_t HcuSetModeGeneral(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                           uint32_t f, const HcuDisplayTimingEntry* list) {
    if (c == nullptr || crtc > 1) return 0;
    const bool twoCrtcs = (c->ChipCaps & kCapsTwoCrtcs) != 0;
    const bool shutDown = (f & kDisplayBits) == 0 || mode == nullptr;
    if (shutDown && crtc == 1) {
        if (twoCrtcs) setBits(c, kRegExpansion, 1u << 2);
        return shutDownSecond(c);
    }
    VslModeRecord m = shutDown ? kIdleMode : *mode;
    if (shutDown) {
        m.flags |= kModeKeepOffset;
        pitch = kIdlePitch;
        f = 0;
    }
    const uint32_t format = HcuPixelFormatCode(m.bitsPerPixel, m.flags);
    if (format == 0) return 0;

    // Step 7 ahead of every write: the timing and the dividers for its clock.
    Choice choice{};
    if (!chooseTiming(c, m, f, scanList(list), &choice)) return 0;
    HcuCrtcTiming t = HcuConvertTableTiming(choice.timing);
    uint32_t clock = t.pixelClock;
    if ((c->ChipFlags & kFlagsDfpxDoubleClock) && (f & dtype::kDfpx)) clock *= 2;
    PllDividers dividers{};
    const bool programPll = !testEnvironmentKeepsPll(c);
    if (programPll && !HcuComputePixelPll(c, crtc, clock, 0, &dividers, f)) return 0;
    t.referenceDivider = dividers.referenceDivider;
    t.feedbackDivider = dividers.feedbackDivider;
    t.fraction = dividers.fraction;
    t.postDivider = dividers.postDivider;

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
        if (RefreshRateToCode(m.refreshRate, &index)) field(c, kRegLcdRefresh, 0x1Fu << 24, index << 24);
    }
    const uint32_t savedReadBack = HcuSaveLineCounterReadBack(c, crtc);
    clearBits(c, r.general, kInterlace);
    if (twoCrtcs && crtc == 0 && (f & kPanelTypes))
        field(c, kRegExpansion, 0xFu << 8, (f & kExpansion) ? 0xFu << 8 : 0);
    if (choice.interlaceBit && (t.flags & timing::kInterlaced) && (f & (dtype::kCrt | dtype::kCrt2 | dtype::kCv)))
        setBits(c, r.general, kInterlace);
    if (twoCrtcs) scratchModeSet(c, true);
    clearBits(c, kRegRouting, 0x4800000);
    clearBits(c, kRegPanelControl, 0xC);
    clearBits(c, kRegControl058, 0xFF008000);
    if (crtc == 0) {
        s.displayTypes = f;
        setBits(c, kRegExtended, 1u << 10);
        setBits(c, kRegGeneral0, kExtendedDisplay | kCrtcEnable);
    } else {
        s.displayTypes = f;
        HcuWritePll(c, pll::kControl2, 0, ~2u);
        setBits(c, r.general, kSecondExtended | kCrtcEnable);
        setBits(c, kRegGeneral0, kExtendedDisplay);
    }
    if (!(f & dtype::kTv) && (c->ChipCaps & kCapsDisplayClock)) HcuWritePll(c, r.pllDisplayClock, 0, ~0xFu);
    writeTiming(c, crtc, t);
    const bool panelRoute = (f & kPanelTypes) || ((f & dtype::kCrt2) && (c->ChipCaps & kCapsCrt2Panel));
    if (!panelRoute && crtc == 0) clearBits(c, kRegRouting, 0x1040000);
    if (programPll) {
        HcuProgramPixelPll(c, crtc, &dividers);
        HcuSetEcpDivider(c, clock);
    }
    if (f & (dtype::kDfp | dtype::kDfpx)) {
        field(c, kRegFpHSync, 0xFF, (rd(c, kRegFpHSync) & 0xF8) | t.clockDivider);
        if (crtc == 0 && (c->features & kFeatureDfpClockDivider)) {
            if (!(f & kExpansion)) {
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
    }
    if (f & dtype::kLcd) field(c, kRegLcdTiming, 0xFu << 28, uint32_t{t.clockDivider} << 28);
    if ((f & dtype::kCrt2) && !(c->ChipCaps & kCapsCrt2Panel)) {
        uint32_t v = rd(c, kRegTransmitter);
        if ((v & 0xFF0000) == 0 || (c->ChipCaps & kCapsTransmitterAlways))
            v = (v & ~0xFF0000u) | (c->tmdsTransmitterSetting & 0xFF) << 16;
        wr(c, kRegTransmitter, (v | 1u << 9) & ~(1u << 8));
    }
    if (!(m.flags & kModeKeepOffset)) {
        const uint32_t mask = c->displayOffsetMask[crtc];
        field(c, r.offset, mask, offset);
    }
    field(c, r.pitch, 0x7FF, pitch / 8);
    const uint32_t narrow = (m.width == 320 || m.width == 400) ? kDoubleScan : 0;
    if (crtc == 0) {
        setBits(c, kRegControl058, 1u << 8);
        wr(c, r.general, (rd(c, r.general) & ~(kFormatField | kDoubleScan | kRequestsOff)) | format << 8 | narrow);
        clearBits(c, kRegExtended, 1u << 10);
    } else {
        wr(c, r.general, (rd(c, r.general) & ~(kFormatField | kDoubleScan)) | format << 8 | narrow);
    }
    HcuProgramTmdsPll(c, f, clock);
    if ((f & dtype::kDfp) && m.width > 1599 && m.height > 1199) clearBits(c, kRegTmdsControl, 1u << 28);
    s.displayTypes = f;
    if (twoCrtcs) HcuProgramDisplayFifo2(c);
    else HcuProgramDisplayFifo(c, clock, m.bitsPerPixel);
    HcuSetSyncPolarityBit(c, crtc, t.flags);
    s.mode = {t.flags, m.width, m.height, m.bitsPerPixel, m.refreshRate};
    s.scanWord = (uint32_t{t.hTotal} + 1) * m.refreshRate;
    HcuRestoreLineCounterReadBack(c, crtc, savedReadBack);
    if (crtc == 0 && (c->ChipCaps & kCapsOffsetPairLatch)) setBits(c, kRegOffsetPair, 1u << 31);
    s.crtcTiming = t;
    s.timing = choice.timing;
    s.offset = rd(c, r.offset) & c->displayOffsetMask[crtc];
    s.programmed = 1;
    HcuRecheckOtherPll(c, crtc);
    if (twoCrtcs) {
        scratchModeSet(c, false);
        callBiosAfterModeSet(c);
    }
    return 1;
}

uint32_t HcuGetCrtcTimings(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || crtc > 1 || out == nullptr) return 0;
    const CrtcRegisters& r = kCrtc[crtc];
    uint32_t h = rd(c, r.hTotal), v = rd(c, r.vTotal);
    const uint32_t words[5] = {h & 0x3FF, v & 0xFFF, (h >> 16) & 0x1FF, (v >> 16) & 0xFFF, HcuGetPixelClock(c, crtc)};
    auto* o = static_cast<uint32_t*>(out);
    for (uint32_t i = 0; i < 5; ++i) o[i] = words[i];
    return 1;
}

uint32_t HcuGetCrtcLine(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || crtc > 1 || out == nullptr) return 0;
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
    if ((c->rules & kRuleTiledMemory) && (control & kOffsetLock)) {
        o->flags = kHcuOffsetTiled;
        o->pitchAdjust = control & 0xF;
    }
    o->tileWidth = 256;
    o->tileHeight = 8;
    return 1;
}

uint32_t HcuSetCrtcPitchAdjust(HcuContext* c, uint32_t crtc, const void* in, void*) {
    if (c == nullptr || crtc > 1 || in == nullptr) return 0;
    const uint32_t at = kCrtc[crtc].offsetControl;
    const uint32_t value = *static_cast<const uint32_t*>(in) & 0xF;
    uint32_t v = (rd(c, at) & ~0xFu) | value;
    wr(c, at, v | kOffsetLock);
    return 1;
}

uint32_t HcuGetCrtc2Offset(HcuContext* c, uint32_t crtc, const void*, void* out) {
    if (c == nullptr || out == nullptr) return 0;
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
    wr(c, at, (rd(c, at) & 0xF000F000u) | (xy[0] & 0xFFF) | (xy[1] & 0xFFF) << 16);
    return 1;
}

uint32_t HcuIsCrtcActiveLt40(HcuContext* c, uint32_t, const void*, void*) {
    if (c == nullptr) return 0;
    return ((rd(c, kRegVStretch) | rd(c, kRegHStretch)) & (1u << 25)) ? 1 : 0;
}

uint32_t HcuIsCrtcActive(HcuContext* c, uint32_t crtc, const void* in, void*) {
    if (c == nullptr || crtc != 0) return 0;
    const uint32_t kind = in ? *static_cast<const uint32_t*>(in) : 0;
    if (kind == 0) return (rd(c, kRegExpansion) & (1u << 9 | 1u << 11)) ? 1 : 0;
    if (kind == 1) return HcuIsCrtcActiveLt40(c, crtc, in, nullptr);
    return 0;
}

uint32_t HcuSetDfpSize(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr) return 0;
    const auto* p = static_cast<const HcuPanelSize*>(in);
    const int at = p->displayType == dtype::kDfp ? 0 : p->displayType == dtype::kDfpx ? 1 : -1;
    if (at >= 0) {
        c->dfpPanelWidth[at] = p->width;
        c->dfpPanelHeight[at] = p->height;
    }
    return 1;
}

}  // namespace hlxqm
