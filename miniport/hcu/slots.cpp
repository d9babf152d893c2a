// Slot bodies of the controller object (see slots.h for which are interim).
#include "miniport/hcu/slots.h"

#include <iterator>


namespace hlxqm {

namespace {

struct ModeSize {
    uint16_t width, height;
};
constexpr ModeSize kSizes[] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864}, {1280, 768},
                               {1280, 960},  {1280, 1024}, {1400, 1050}, {1600, 1200}};
constexpr uint32_t kRates[] = {60, 75, 85};
// Each timing is listed once per depth, the depths innermost.
constexpr uint32_t kDepths[] = {8, 16, 32};
constexpr uint32_t kTimingCount = std::size(kSizes) * std::size(kRates);
constexpr uint32_t kModeCount = kTimingCount * std::size(kDepths);
constexpr uint32_t kLargestWidth = 1600, kLargestHeight = 1200;

VslModeRecord timingAt(uint32_t i) {
    const ModeSize& s = kSizes[i / std::size(kRates)];
    return {0, s.width, s.height, 0, kRates[i % std::size(kRates)]};
}

VslModeRecord modeAt(uint32_t i) {
    VslModeRecord m = timingAt(i / std::size(kDepths));
    m.bitsPerPixel = kDepths[i % std::size(kDepths)];
    return m;
}

// The 320 x 240 mode at 60 Hz a CRTC without displays keeps running has a
// timing too, though the list does not offer it.
bool inTable(const VslModeRecord& m) {
    if (m.width == 320 && m.height == 240 && m.refreshRate == 60) return true;
    for (uint32_t i = 0; i < kTimingCount; ++i) {
        VslModeRecord t = timingAt(i);
        if (t.width == m.width && t.height == m.height && t.refreshRate == m.refreshRate) return true;
    }
    return false;
}

uint16_t roundUp8(uint32_t v) { return static_cast<uint16_t>((v + 7) & ~7u); }

}  // namespace

void HcuDisable(HcuContext*) {}
uint32_t HcuNothing(HcuContext*, uint32_t) { return 1; }
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuNeutral(HcuContext*, uint32_t, const void*, void*) { return 0; }

uint32_t HcuBuiltInModeCount() { return kModeCount; }

uint32_t HcuInterimEnumerateModes(HcuContext* c, uint32_t restart, VslModeRecord* out) {
    if (c == nullptr || out == nullptr) return 0;
    if (restart) c->enumPosition = 0;
    if (c->enumPosition >= kModeCount) return 0;
    *out = modeAt(c->enumPosition++);
    return 1;
}

// Blanking of about a quarter of the line and a twentieth of the frame,
// syncs one eighth and three lines long: enough for figures that hold
// together until the timing tables are built.
uint32_t HcuInterimGetModeTiming(HcuContext*, const VslModeRecord* mode, VslCrtcTiming* out) {
    if (mode == nullptr || out == nullptr || !inTable(*mode)) return 0;
    VslCrtcTiming t{};
    t.hActive = static_cast<uint16_t>(mode->width);
    t.hTotal = roundUp8(mode->width * 4 / 3);
    t.hSyncStart = roundUp8(mode->width + (t.hTotal - mode->width) / 4);
    t.hSyncWidth = roundUp8((t.hTotal - mode->width) / 8);
    t.vActive = static_cast<uint16_t>(mode->height);
    t.vTotal = static_cast<uint16_t>(mode->height + mode->height / 20 + 3);
    t.vSyncStart = static_cast<uint16_t>(mode->height + 1);
    t.vSyncWidth = 3;
    t.pixelClock = static_cast<uint16_t>(uint64_t{t.hTotal} * t.vTotal * mode->refreshRate / 10000);
    t.flags = timing::kNoPolarity;
    *out = t;
    return 1;
}

uint32_t HcuInterimValidateMode(HcuContext*, uint32_t, const VslModeRecord* mode, uint32_t) {
    return mode && mode->width <= kLargestWidth && mode->height <= kLargestHeight;
}

}  // namespace hlxqm
