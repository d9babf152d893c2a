// Memory bandwidth figures for VSL (MB/s as HcuFixed) and the display FIFO
// critical points programmed after every mode set.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Whether the memory transfers twice a clock.
bool HcuDoubleRateMemory(HcuContext* c);
// The memory bandwidth at `memoryClock` (10 kHz units) after the minimum efficiency.
HcuFixed HcuTotalBandwidth(HcuContext* c, uint32_t memoryClock);
// Both available figures of `o` from the memory clock the object runs now.
void HcuSetAvailableBandwidth(HcuContext* c, VslControllerObject* o);

// Slots.
uint32_t HcuGetDisplayBandwidth(HcuContext* c, uint32_t controller, const VslModeRecord* mode, HcuFixed* out);
uint32_t HcuGetOverlayBandwidth(HcuContext* c, uint32_t controller, const VslModeRecord* mode, HcuFixed* out);
// With `fromMode` set, the object's timing of `mode` whatever the CRTC runs;
// else the timing the last mode set programmed on the CRTC (0 when none did).
uint32_t HcuGetModeTimingRecord(HcuContext* c, uint32_t controller, uint32_t fromMode, const VslModeRecord* mode,
                                VslCrtcTiming* out);

// The load of `mode` on the first / second CRTC; `timing` (may be null)
// gives the clock and horizontal figures when it holds all three, else the
// mode's own timing (built-in table, or the BIOS for flag 0x8000 modes)
// does. 0, `out` untouched, for a mode of width or height 0 or one with no timing.
uint32_t HcuGetModeBandwidth(HcuContext* c, const VslModeRecord* mode, const VslCrtcTiming* timing, HcuFixed* out);
uint32_t HcuGetModeBandwidth2(HcuContext* c, const VslModeRecord* mode, const VslCrtcTiming* timing, HcuFixed* out);

// FIFO critical points: one CRTC (`pixelClock` in 10 kHz units), two CRTCs.
void HcuProgramDisplayFifo(HcuContext* c, uint32_t pixelClock, uint32_t bitsPerPixel);
void HcuProgramDisplayFifo2(HcuContext* c);

}  // namespace hlxqm
