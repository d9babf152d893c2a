// The CRTC timing record every timing source of the controller object
// produces (built-in tables, BIOS panel and mode tables, panel fitting) and
// the mode set writes; kept per CRTC after a mode set. Native record.
#pragma once

#include <cstdint>

#include "miniport/vsl/records.h"

namespace hlxqm {

// Flags: the VslCrtcTiming flag bits (double scan, interlace, negative
// syncs, polarities from the table entry).
struct HcuCrtcTiming {
    uint16_t flags;
    uint16_t hTotal;         // characters (8 pixels) minus 1
    uint16_t hDisplay;       // characters minus 1
    uint16_t hSyncStart;     // characters
    uint8_t hSyncOffset;     // pixels 0-7
    uint8_t hSyncWidth;      // characters
    uint16_t vTotal;         // lines minus 1
    uint16_t vDisplay;       // lines minus 1
    uint16_t vSyncStart;     // lines minus 1
    uint8_t vSyncWidth;      // lines
    uint16_t pixelClock;     // 10 kHz
    uint8_t hBorderA, hBorderB;    // characters: 0x234 bits 16-23 and 0-7
    uint16_t vBorderA, vBorderB;   // lines: 0x238 bits 16-31 and 0-15
    uint8_t extension[3];          // CRTC extension register 0x230
    uint8_t clockDivider;          // PLL 0x09 bits 0-3 and 0x2D0 bits 28-31
    uint16_t hStretch, vStretch;   // panel scaler ratios
    uint16_t referenceDivider, feedbackDivider, fraction;
    uint8_t postDivider;
    uint16_t expansionWidth, expansionHeight;  // the panel's size when expanded to it, else 0
};

// One entry of the fixed mode tables (52 bytes): the timing in pixels and
// lines, then the mode it shows (bits per pixel 0). Tables end with width 0.
struct HcuBuiltInMode {
    VslCrtcTiming timing;
    VslModeRecord mode;
};
static_assert(sizeof(HcuBuiltInMode) == 52);

// A table entry's timing in CRTC units: totals and display widths in
// characters minus 1, sync start and width in characters; vertical total,
// display and sync start minus 1; clock and flags as they are. Border word
// 2 is horizontal A, word 1 B, word 4 vertical A, word 3 B.
inline HcuCrtcTiming HcuConvertTableTiming(const VslCrtcTiming& t) {
    HcuCrtcTiming r{};
    r.flags = t.flags;
    r.hTotal = static_cast<uint16_t>(t.hTotal / 8 - 1);
    r.hDisplay = static_cast<uint16_t>(t.hActive / 8 - 1);
    r.hSyncStart = static_cast<uint16_t>(t.hSyncStart / 8);
    r.hSyncWidth = static_cast<uint8_t>(t.hSyncWidth / 8);
    r.vTotal = static_cast<uint16_t>(t.vTotal - 1);
    r.vDisplay = static_cast<uint16_t>(t.vActive - 1);
    r.vSyncStart = static_cast<uint16_t>(t.vSyncStart - 1);
    r.vSyncWidth = static_cast<uint8_t>(t.vSyncWidth);
    r.pixelClock = t.pixelClock;
    r.hBorderA = static_cast<uint8_t>(t.right);
    r.hBorderB = static_cast<uint8_t>(t.left);
    r.vBorderA = t.bottom;
    r.vBorderB = t.top;
    return r;
}

// The optional per-display timing list a mode set receives from VSL: up to
// seven 52-byte entries, the display's type bits in the second word and a
// VslCrtcTiming from byte 20. An entry counts only with nonzero horizontal
// and vertical totals and displays.
struct HcuDisplayTimingEntry {
    uint32_t reserved0;
    uint32_t displayTypes;
    uint32_t reserved[3];
    VslCrtcTiming timing;
};
static_assert(sizeof(HcuDisplayTimingEntry) == 52);
constexpr uint32_t kHcuDisplayTimingEntries = 7;

inline bool HcuTimingEntryCounts(const HcuDisplayTimingEntry& e) {
    return e.timing.hTotal != 0 && e.timing.hActive != 0 && e.timing.vTotal != 0 && e.timing.vActive != 0;
}

}  // namespace hlxqm
