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

// A fixed-point figure: whole units and 1/256 parts.
struct HcuFixed {
    uint32_t whole;
    uint32_t parts;
};
static_assert(sizeof(HcuFixed) == 8);

// {current or default, lower limit, upper limit, step}.
struct AdjustmentRange {
    int32_t value, lower, upper, step;
};
static_assert(sizeof(AdjustmentRange) == 16);

}  // namespace hlxqm
