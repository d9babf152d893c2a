// Slot bodies of the controller object (see slots.h for which are interim).
#include "miniport/hcu/slots.h"

#include <iterator>

#include "miniport/core/services.h"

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

bool inTable(const VslModeRecord& m) {
    for (uint32_t i = 0; i < kTimingCount; ++i) {
        VslModeRecord t = timingAt(i);
        if (t.width == m.width && t.height == m.height && t.refreshRate == m.refreshRate) return true;
    }
    return false;
}

// The first controller's scan-out registers (dword indexes); the second
// controller's lie 0x40 dwords further on.
constexpr uint32_t kRegGeneralControl = 0x050 / 4;
constexpr uint32_t kRegHorizontalTotal = 0x200 / 4;
constexpr uint32_t kRegVerticalTotal = 0x208 / 4;
constexpr uint32_t kRegDisplayOffset = 0x224 / 4;
constexpr uint32_t kRegPitch = 0x22C / 4;
constexpr uint32_t kSecondCrtc = 0x40;
constexpr uint32_t kExtendedDisplay = 1u << 24, kEnable = 1u << 25, kRequestsOff = 1u << 26;
// The offset register takes a new start only with bit 31 set.
constexpr uint32_t kOffsetLatch = 1u << 31;

struct DepthRow {
    uint32_t depth;
    uint32_t format;  // pixel format code of the general control register
};
constexpr DepthRow kScanoutDepths[] = {{8, 2}, {15, 3}, {16, 4}, {24, 5}, {32, 6}};

void writeRegister(LibraryCell* handle, uint32_t index, uint32_t value) {
    RegisterAndMask(handle, index, 0);
    RegisterOrMask(handle, index, value);
}

uint16_t roundUp8(uint32_t v) { return static_cast<uint16_t>((v + 7) & ~7u); }

}  // namespace

void HcuDisable(HcuContext*) {}
uint32_t HcuNothing(HcuContext*, uint32_t) { return 1; }
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuNeutral(HcuContext*, uint32_t, const void*, void*) { return 0; }
uint32_t HcuGranted(HcuContext*, uint32_t, const void*, void*) { return 1; }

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

uint32_t HcuSetMode(HcuContext* c, uint32_t controller, const VslModeRecord* mode, uint32_t displayTypes) {
    if (c == nullptr || controller > 1) return 0;
    if (mode == nullptr) {
        // No mode: the controller stops fetching.
        c->crtc[controller].programmed = 0;
        if (c->handle) HcuProgramScanout(c->handle, controller, nullptr, 0, 0);
        return 1;
    }
    HcuCrtcState& s = c->crtc[controller];
    s.mode = *mode;
    s.displayTypes = displayTypes;
    s.programmed = 1;
    return 1;
}

uint32_t HcuSetModeExtended(HcuContext* c, uint32_t controller, const VslModeRecord* mode, const VslCrtcTiming* timing,
                            uint32_t displayTypes, uint32_t offset, uint32_t pitch) {
    if (HcuSetMode(c, controller, mode, displayTypes) == 0) return 0;
    HcuCrtcState& s = c->crtc[controller];
    s.offset = offset & c->displayOffsetMask[controller];
    s.timing = timing ? *timing : VslCrtcTiming{};
    if (c->handle) HcuProgramScanout(c->handle, controller, mode, s.offset, pitch);
    return 1;
}

uint32_t HcuProgramScanout(LibraryCell* handle, uint32_t controller, const VslModeRecord* mode, uint32_t offset,
                           uint32_t pitch) {
    if (handle == nullptr || controller > 1) return 0;
    uint32_t base = controller * kSecondCrtc;
    uint32_t general = kRegGeneralControl + base;
    if (mode == nullptr) {
        RegisterOrMask(handle, general, kRequestsOff);
        return 1;
    }
    const DepthRow* depth = nullptr;
    for (const DepthRow& d : kScanoutDepths)
        if (d.depth == mode->bitsPerPixel) depth = &d;
    if (depth == nullptr || mode->width < 8 || mode->height == 0) return 0;
    writeRegister(handle, kRegHorizontalTotal + base, ((mode->width / 8 - 1) & 0x1FF) << 16);
    writeRegister(handle, kRegVerticalTotal + base, ((mode->height - 1) & 0x7FF) << 16);
    writeRegister(handle, kRegPitch + base, (pitch / 8) & 0x7FF);
    writeRegister(handle, kRegDisplayOffset + base, offset | kOffsetLatch);
    RegisterAndMask(handle, general, ~(0xFu << 8 | kRequestsOff));
    RegisterOrMask(handle, general, depth->format << 8 | kExtendedDisplay | kEnable);
    return 1;
}

uint32_t HcuGetDisplayOffset(HcuContext* c, uint32_t controller, uint32_t x, uint32_t y, uint32_t pitch,
                             uint32_t bitsPerPixel) {
    if (c == nullptr || controller > 1) return 0;
    uint32_t bytes = (bitsPerPixel + 7) / 8;
    return (y * pitch + x * bytes) & c->displayOffsetMask[controller];
}

}  // namespace hlxqm
