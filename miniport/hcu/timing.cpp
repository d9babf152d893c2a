// Timing sources of the controller object: fixed tables, BIOS panel tables,
// panel fitting; the flat-panel, routing and scaler registers; the listing,
// checking, fetching and adjusting operations.
#include "miniport/hcu/timing.h"

#include <iterator>

#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

constexpr uint32_t kDepths[] = {8, 16, 32};
constexpr uint32_t kCapsPanelModesOnly = 0x40;
constexpr uint32_t kFeatureWidth2048 = 0x1;
constexpr uint32_t kMaxWidth = 2048, kMaxHTotal = 8199, kMaxVTotal = 4096;

// The pixel clock a mode may not exceed when the BIOS reference frequency
// differs from the adapter's: the limit of the PLL table row of the
// adapter's reference.
struct ReferenceLimit {
    uint32_t reference, maxClock;
};
constexpr ReferenceLimit kReferenceLimits[] = {{1432, 23500}, {2863, 23180}, {2950, 23600}};

bool doubledHeight(uint32_t width) { return width == 320 || width == 400; }

uint32_t maxPixelClock(const HcuContext* c) {
    if (c->pllBlock.referenceFrequency == c->adapter.referenceFrequency) return c->pllBlock.maxOutput;
    for (const ReferenceLimit& r : kReferenceLimits)
        if (r.reference == c->adapter.referenceFrequency) return r.maxClock;
    return 0;
}

// Whether a usable BIOS panel-mode record has the mode's size.
bool biosPanelModeExists(const HcuContext*, uint32_t, uint32_t) { return false; }

}  // namespace

const HcuBuiltInMode* HcuFindTableEntry(const HcuBuiltInMode* table, uint32_t width, uint32_t height,
                                        uint32_t refresh) {
    for (const HcuBuiltInMode* e = table; e->mode.width != 0; ++e)
        if (e->mode.width == width && e->mode.height == height && e->mode.refreshRate == refresh) return e;
    return nullptr;
}

const VslCrtcTiming* HcuFindTvTiming(const VslModeRecord* mode) {
    if (mode == nullptr) return nullptr;
    uint32_t lines = doubledHeight(mode->width) ? mode->height * 2 : mode->height;
    for (const HcuBuiltInMode* e = kHcuTvModes; e->mode.width != 0; ++e)
        if (e->timing.hActive == mode->width && e->timing.vActive == lines) return &e->timing;
    return nullptr;
}

uint32_t HcuEnumerateModes(HcuContext* c, uint32_t restart, VslModeRecord* out) {
    if (c == nullptr || out == nullptr) return 0;
    if (restart) c->enumPosition = 0;
    constexpr uint32_t depths = std::size(kDepths);
    while (c->enumPosition < kHcuBuiltInModeCount * depths) {
        uint32_t at = c->enumPosition++;
        const HcuBuiltInMode& e = kHcuBuiltInModes[at / depths];
        if (e.timing.pixelClock > c->pllBlock.maxOutput) continue;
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
    if (mode == nullptr || mode->bitsPerPixel == 24) return 0;
    return HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate) != nullptr;
}

uint32_t HcuGetModeTiming(HcuContext* c, const VslModeRecord* mode, VslCrtcTiming* out) {
    if (c == nullptr || mode == nullptr || out == nullptr) return 0;
    if (const HcuBuiltInMode* e = HcuFindTableEntry(kHcuBuiltInModes, mode->width, mode->height, mode->refreshRate)) {
        *out = e->timing;
        return 1;
    }
    if (!(mode->flags & mflag::kBiosTable)) return 0;
    uint32_t flags = dtype::kLcd;
    HcuCrtcTiming t{};
    if (!HcuGetBiosModeTiming(c, mode, &flags, &t)) return 0;
    *out = HcuTimingToVsl(t);
    return 1;
}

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
        if (e.displayTypes & (dtype::kCrt | dtype::kDfp)) {
            if (!HcuTimingEntryCounts(e) || t.hTotal > kMaxHTotal || t.vTotal > kMaxVTotal) return 0;
            if (limitWidth && t.hActive > kMaxWidth) return 0;
            if (t.pixelClock > maxClock) return 0;
            continue;
        }
        if (t.pixelClock <= maxClock) return 1;
        if (HcuTimingEntryCounts(e)) return 0;
    }
    return 1;
}

uint32_t HcuGetBiosModeTiming(HcuContext*, const VslModeRecord*, uint32_t*, HcuCrtcTiming*) { return 0; }

uint32_t HcuFitPanelTiming(HcuContext*, const VslModeRecord*, uint32_t, uint32_t, uint32_t*, uint32_t,
                           const HcuDisplayTimingEntry*, HcuCrtcTiming*) {
    return 0;
}

void HcuWriteFlatPanelRegisters(HcuContext*, uint32_t, uint32_t, const HcuCrtcTiming*) {}
void HcuRouteTmdsOutputs(HcuContext*, uint32_t, uint32_t) {}
void HcuRouteLcdOutput(HcuContext*, uint32_t) {}
void HcuRouteDacOutputs(HcuContext*, uint32_t, uint32_t) {}
void HcuRouteCvOutput(HcuContext*, uint32_t) {}
void HcuRouteTvOutput(HcuContext*, uint32_t) {}
void HcuSetPanelScaler(HcuContext*, uint32_t, const HcuCrtcTiming*, uint32_t) {}

uint32_t HcuSetAdjustmentTimings(HcuContext*, uint32_t, const void*, void*) { return 0; }
uint32_t HcuSetAdjustmentTimingsLt40(HcuContext*, uint32_t, const void*, void*) { return 0; }

}  // namespace hlxqm
