// Records VSL shares with the controller and display objects.
#pragma once

#include <cstdint>

namespace hlxqm {

// Display-type bits: one per kind of output.
namespace dtype {
constexpr uint32_t kCrt = 0x01, kLcd = 0x02, kTv = 0x04, kDfp = 0x08, kCrt2 = 0x10, kDfpx = 0x20, kCv = 0x40;
constexpr uint32_t kAll = 0x7F;
}  // namespace dtype

// A mode as requests, lists and objects exchange it; a zero field matches any value.
struct VslModeRecord {
    uint32_t flags;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t refreshRate;
};
static_assert(sizeof(VslModeRecord) == 20);

// Flags of VslCrtcTiming.
namespace timing {
constexpr uint16_t kDoubleScan = 0x1, kInterlaced = 0x2, kNegativeHSync = 0x4, kNegativeVSync = 0x8, kNoPolarity = 0x10;
}

// One CRTC timing; the pixel clock in 10 kHz units.
struct VslCrtcTiming {
    uint16_t flags;
    uint16_t hTotal, hActive, hSyncStart, hSyncWidth;
    uint16_t vTotal, vActive, vSyncStart, vSyncWidth;
    uint16_t pixelClock;
    uint16_t left, right, top, bottom;
    uint16_t zero[2];
};
static_assert(sizeof(VslCrtcTiming) == 32);

// A mode with the timing it is shown with.
struct VslModeTimingRecord {
    VslModeRecord mode;
    VslCrtcTiming timing;
};
static_assert(sizeof(VslModeTimingRecord) == 52);

// The monitor a display timing taken from an EDID belongs to.
struct VslTimingIdentity {
    uint32_t manufacturerId, productCode, edidVersion;
};

// A fixed-point figure: whole units and 1/256 parts.
struct HcuFixed {
    uint32_t whole;
    uint32_t parts;
};
static_assert(sizeof(HcuFixed) == 8);

constexpr bool HcuFixedAtLeast(const HcuFixed& a, const HcuFixed& b) {
    return a.whole != b.whole ? a.whole > b.whole : a.parts >= b.parts;
}
constexpr HcuFixed HcuFixedAdd(const HcuFixed& a, const HcuFixed& b) {
    uint32_t parts = a.parts + b.parts;
    return {a.whole + b.whole + parts / 256, parts % 256};
}
// A subtraction borrows 256 parts from the whole units.
constexpr HcuFixed HcuFixedSub(const HcuFixed& a, const HcuFixed& b) {
    uint32_t whole = a.whole - b.whole, parts = a.parts;
    if (parts < b.parts) {
        parts += 256;
        whole -= 1;
    }
    return {whole, parts - b.parts};
}
// a x b, the cross terms carried through the 1/256 parts.
constexpr HcuFixed HcuFixedMul(const HcuFixed& a, const HcuFixed& b) {
    uint64_t cross = uint64_t{a.whole} * b.parts + uint64_t{a.parts} * b.whole;
    uint64_t low = uint64_t{a.parts} * b.parts;
    uint64_t parts = (cross & 0xFF) + (low >> 8) + ((low >> 7) & 1);
    uint64_t whole = uint64_t{a.whole} * b.whole + (cross >> 8) + (low >> 16) + (parts >> 8);
    return {static_cast<uint32_t>(whole), static_cast<uint32_t>(parts & 0xFF)};
}
// a / b into `out`; false, `out` untouched, for a zero divisor or a whole
// part above 0xFFFFFF (the scaled operands would not fit). The remainder's
// parts round to nearest, ties down.
constexpr bool HcuFixedDiv(const HcuFixed& a, const HcuFixed& b, HcuFixed* out) {
    if ((b.whole == 0 && b.parts == 0) || a.whole > 0xFFFFFF || b.whole > 0xFFFFFF) return false;
    uint64_t x = uint64_t{a.whole} * 256 + a.parts, y = uint64_t{b.whole} * 256 + b.parts;
    uint64_t whole = x / y, rem = x % y;
    uint64_t parts = rem * 256 / y;
    if ((rem * 256 % y) * 2 > y) ++parts;
    if (parts >= 256) {
        ++whole;
        parts -= 256;
    }
    *out = {static_cast<uint32_t>(whole), static_cast<uint32_t>(parts)};
    return true;
}
constexpr HcuFixed HcuFixedCeiling(const HcuFixed& a) { return a.parts ? HcuFixed{a.whole + 1, 0} : a; }

// Takes up to `wanted` from a free figure, never below zero, and returns the
// amount actually taken so that giving it back restores the figure exactly.
constexpr HcuFixed HcuFixedTake(HcuFixed& available, const HcuFixed& wanted) {
    const HcuFixed taken = HcuFixedAtLeast(available, wanted) ? wanted : available;
    available = HcuFixedSub(available, taken);
    return taken;
}

// {current or default, lower limit, upper limit, step}.
struct AdjustmentRange {
    int32_t value, lower, upper, step;
};
static_assert(sizeof(AdjustmentRange) == 16);

// A display's identification block as VSL keeps it: length 0, 128 or 256;
// version major << 8 | minor (0x200 for the 256-byte second version).
struct EdidRecord {
    uint32_t length;
    uint32_t version;
    uint8_t bytes[256];
};
static_assert(sizeof(EdidRecord) == 264);

// What VSL keeps of a monitor's block: its name, ids and range limits.
struct VslMonitorInfo {
    char MonitorName[20];
    uint32_t MonitorFlags;  // 0x1 range valid, 0x2 ignore detailed timings, 0x4 child id marked
    uint32_t ManufacturerId;
    uint32_t ProductCode;
    uint32_t EdidVersion;
    uint32_t MinVerticalRate, MaxVerticalRate;      // Hz
    uint32_t MinHorizontalRate, MaxHorizontalRate;  // kHz
    uint32_t MaxPixelClock;                         // 10 kHz units, 0 for no limit
};
static_assert(sizeof(VslMonitorInfo) == 56);

// One gamma-table entry: 16-bit components, the spare word carried along.
struct VslGammaEntry {
    uint16_t red, green, blue, spare;
};
static_assert(sizeof(VslGammaEntry) == 8);
// The short form the 8-bit ramps and the control panel exchange.
struct VslGammaShortEntry {
    uint8_t red, green, blue, spare;
};
static_assert(sizeof(VslGammaShortEntry) == 4);
constexpr uint32_t kGammaEntries = 256;

}  // namespace hlxqm
