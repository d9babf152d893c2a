// Where a mode set's CRTC timing comes from: the fixed tables, the BIOS
// panel tables and the panel fitting for flat panels; the flat-panel,
// routing and scaler registers written with it; and the operations VSL uses
// to list, check, fetch and adjust timings.
#pragma once

#include <cstdint>

#include "miniport/hcu/crtc_timing.h"
#include "miniport/hcu/hcu.h"

namespace hlxqm {

// The fixed tables, each ended by an entry of width 0.
constexpr uint32_t kHcuBuiltInModeCount = 240, kHcuTvModeCount = 14, kHcuCvModeCount = 15,
                   kHcuCvCentredModeCount = 10;
extern const HcuBuiltInMode kHcuBuiltInModes[kHcuBuiltInModeCount + 1];
extern const HcuBuiltInMode kHcuTvModes[kHcuTvModeCount + 1];
extern const HcuBuiltInMode kHcuCvModes[kHcuCvModeCount + 1];
extern const HcuBuiltInMode kHcuCvCentredModes[kHcuCvCentredModeCount + 1];

// Display flag bits a mode set receives beside the displays it drives
// (dtype bits).
namespace dflag {
constexpr uint32_t kCentredCv = 0x2000000, kPreferModeTiming = 0x4000000, kNativeTiming = 0x8000000,
                   kExpand = 0x20000000;
}
// Mode flag bits the timing sources read.
namespace mflag {
constexpr uint32_t kPanelOnly = 0x1000, kBiosTable = 0x8000, kCvPanel = 0x80;
}

// The table entry whose mode has the width, height and refresh; null when none.
const HcuBuiltInMode* HcuFindTableEntry(const HcuBuiltInMode* table, uint32_t width, uint32_t height,
                                        uint32_t refresh);
// The TV table's 60 Hz timing whose active area is the mode's size (height
// doubled for 320- and 400-wide modes); null when none.
const VslCrtcTiming* HcuFindTvTiming(const VslModeRecord* mode);

// Slot bodies.
uint32_t HcuEnumerateModes(HcuContext*, uint32_t restart, VslModeRecord* out);
// in: a VslModeRecord.
uint32_t HcuIsModeInTable(HcuContext*, uint32_t controller, const void* in, void* out);
uint32_t HcuGetModeTiming(HcuContext*, const VslModeRecord* mode, VslCrtcTiming* out);
// `list` is the display timing list (kHcuDisplayTimingEntries entries) or null.
uint32_t HcuValidateMode(HcuContext*, uint32_t controller, const VslModeRecord* mode,
                         const HcuDisplayTimingEntry* list);
// in: a TimingAdjustmentRecord (miniport/displays/shared.h).
uint32_t HcuSetAdjustmentTimings(HcuContext*, uint32_t controller, const void* in, void* out);
uint32_t HcuSetAdjustmentTimingsLt40(HcuContext*, uint32_t controller, const void* in, void* out);

// The BIOS panel-mode timing of an LCD mode or a mode with flag 0x8000, in
// CRTC units; may drop dflag::kExpand from `displayFlags`. 0 when the BIOS
// has none for the mode.
uint32_t HcuGetBiosModeTiming(HcuContext*, const VslModeRecord* mode, uint32_t* displayFlags, HcuCrtcTiming* out);

// The timing of `mode` on a flat panel of panelWidth x panelHeight driven as
// `displayType` (dtype::kDfp or kDfpx), fitted to the TMDS limits; may drop
// dflag::kExpand from `displayFlags`. 0 when no timing fits. The panel's own
// timing is the built-in entry of its size at the mode's refresh.
uint32_t HcuFitPanelTiming(HcuContext*, const VslModeRecord* mode, uint32_t panelWidth, uint32_t panelHeight,
                           uint32_t* displayFlags, uint32_t displayType, const HcuDisplayTimingEntry* list,
                           HcuCrtcTiming* out);
// The same with the panel's own timing taken at `panelRefresh`: a mode set
// drives the panel at 60 Hz whatever the mode's refresh.
uint32_t HcuFitPanelTimingAt(HcuContext*, const VslModeRecord* mode, uint32_t panelRefresh, uint32_t panelWidth,
                             uint32_t panelHeight, uint32_t* displayFlags, uint32_t displayType,
                             const HcuDisplayTimingEntry* list, HcuCrtcTiming* out);

// Whether `mode` exceeds the largest size the panel scaler expands (wider
// and higher than it).
inline bool HcuAboveExpansionSize(const HcuContext* c, const VslModeRecord* mode) {
    return mode->width > c->maxExpansionWidth && mode->height > c->maxExpansionHeight;
}

// A centred component-video entry in CRTC units. Its horizontal borders are
// pixels, unlike the other tables' characters; the border registers count
// characters, so they are taken in whole characters (rounded down).
inline HcuCrtcTiming HcuConvertCentredCvTiming(const VslCrtcTiming& t) {
    HcuCrtcTiming r = HcuConvertTableTiming(t);
    r.hBorderA = static_cast<uint8_t>(t.right / 8);
    r.hBorderB = static_cast<uint8_t>(t.left / 8);
    return r;
}

// The flat-panel totals and syncs and the first CRTC's output routing for the
// LCD, DFP or DFPx in `displayFlags`.
void HcuWriteFlatPanelRegisters(HcuContext*, uint32_t crtc, uint32_t displayFlags, const HcuCrtcTiming* t);

// Output routing of the general form, one routine per kind of output.
void HcuRouteTmdsOutputs(HcuContext*, uint32_t crtc, uint32_t displayFlags);
void HcuRouteLcdOutput(HcuContext*, uint32_t crtc);
void HcuRouteDacOutputs(HcuContext*, uint32_t crtc, uint32_t displayFlags);
void HcuRouteCvOutput(HcuContext*, uint32_t crtc);
void HcuRouteTvOutput(HcuContext*, uint32_t crtc);

// Panel scaler on (with the timing's stretch or expansion size) or off.
void HcuSetPanelScaler(HcuContext*, uint32_t on, const HcuCrtcTiming* t, uint32_t panelWidth);

// `HcuCrtcTiming` back in pixels and lines: totals and display widths
// (chars + 1) x 8, sync start and width x 8, vertical values + 1 (sync
// width as it is), borders back to their words.
inline VslCrtcTiming HcuTimingToVsl(const HcuCrtcTiming& t) {
    VslCrtcTiming v{};
    v.flags = t.flags;
    v.hTotal = static_cast<uint16_t>((t.hTotal + 1) * 8);
    v.hActive = static_cast<uint16_t>((t.hDisplay + 1) * 8);
    v.hSyncStart = static_cast<uint16_t>(t.hSyncStart * 8);
    v.hSyncWidth = static_cast<uint16_t>(t.hSyncWidth * 8);
    v.vTotal = static_cast<uint16_t>(t.vTotal + 1);
    v.vActive = static_cast<uint16_t>(t.vDisplay + 1);
    v.vSyncStart = static_cast<uint16_t>(t.vSyncStart + 1);
    v.vSyncWidth = t.vSyncWidth;
    v.pixelClock = t.pixelClock;
    v.left = t.hBorderB;
    v.right = t.hBorderA;
    v.top = t.vBorderB;
    v.bottom = t.vBorderA;
    return v;
}

}  // namespace hlxqm
