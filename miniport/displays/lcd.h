// The notebook-panel object ("V9 LCD"): the panel the video BIOS describes,
// its power sequence with the link PLL and backlight, the lid, its own modes
// and refresh rates, and its DDC wiring. Its state lives in the display
// context VSL supplies.
#pragma once

#include <cstdint>

#include "miniport/hcu/pll.h"

namespace hlxqm {

struct TimingAdjustmentRecord;
using VslTimingCallback = uint32_t (*)(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment);

constexpr uint32_t kLcdPanelModes = 25;

// The panel as the BIOS describes it (all zero without a panel table).
struct LcdPanel {
    uint32_t width, height;
    uint32_t flags;        // lcdflag::
    uint32_t rateSet;      // bit i: refresh code i
    uint32_t spread[2];    // the spread-spectrum record's bytes 1 and 2
    uint32_t offDelay;     // ms, 0 for the default
    uint32_t linkFormat;   // lcdlink::
    uint32_t linkClock;    // 10 kHz
    uint32_t panelType;    // bit 0: LVDS link
    uint32_t nativeCode;   // refresh code
    uint16_t modes[kLcdPanelModes];  // ROM offsets of the panel-mode entries, 0 ends
};

// The panel object's part of the display context.
struct LcdState {
    PllAccess pll;
    uint32_t deviceId;
    uint32_t featureSet;  // "PZ1_REGASICFEATURESET", kept for the record
    VslTimingCallback callback;
    void* vsl;
    uint32_t path;        // the path code of the last extended mode set
    uint32_t refresh;     // Hz, 0 before the first mode set
    uint32_t panelClock;  // 10 kHz
    // Panel DDC: kind 0 none, 1-4 a DDC port, 5/6 two GPIO pins.
    uint32_t ddcKind;
    uint32_t gpio[4];     // mask, value, input, output-enable registers (byte offsets)
    uint32_t clockMask, dataMask;
    uint32_t saved[3];    // the mask, value and output-enable registers before a query
    LcdPanel panel;
};

namespace lcdflag {
constexpr uint32_t kPowerPulse = 0x8, kBacklightDelay = 0x20;
}
namespace lcdlink {
constexpr uint32_t kSecondSet = 0x1, kComputedPll = 0x80;
}

}  // namespace hlxqm
