// CRTC mode programming and the small CRTC read-backs: the general mode set
// (both CRTCs of the two-CRTC chips, and LT40 by default), LT40's own mode
// set, the line counter,
// the CRTC timings read back, pitch adjust, the second offset register pair,
// panel expansion state and the stored flat-panel sizes.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Mode sets: (context, CRTC, mode, offset, pitch in pixels, display flags,
// display timing list of up to seven entries, may be null). 1 when the
// mode is programmed; 0, no register touched, for a CRTC above 1, a mode no
// timing source has, or a pixel clock the PLL cannot make.
uint32_t HcuSetMode(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                    uint32_t displayTypes, const HcuDisplayTimingEntry* list);
uint32_t HcuSetModeGeneral(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                           uint32_t displayTypes, const HcuDisplayTimingEntry* list);
// LT40's own form: the first CRTC only (`crtc` is not read); a null mode
// switches the CRTC off. The video BIOS sets the mode first in test
// environment 2 or with the rule that asks for it. 0, before any register
// write, for a mode no LT40 timing source has, a timing too large, a PLL
// without parameters or a BIOS that refuses the mode.
uint32_t HcuSetModeLt40(HcuContext* c, uint32_t crtc, const VslModeRecord* mode, uint32_t offset, uint32_t pitch,
                        uint32_t displayTypes, const HcuDisplayTimingEntry* list);

// Slots of the general form (context, CRTC, in, out):
// out u32[5] {h total chars - 1, v total - 1, h display chars - 1, v display - 1, pixel clock}.
uint32_t HcuGetCrtcTimings(HcuContext* c, uint32_t crtc, const void* in, void* out);
// LT40 form: the first CRTC's fields, the clock from the frame size and the
// refresh the last mode set stored.
uint32_t HcuGetCrtcTimingsLt40(HcuContext* c, uint32_t crtc, const void* in, void* out);
// out u32: the line the CRTC scans.
uint32_t HcuGetCrtcLine(HcuContext* c, uint32_t crtc, const void* in, void* out);
// out HcuDisplayOffsetRecord.
uint32_t HcuGetDisplayOffset(HcuContext* c, uint32_t crtc, const void* in, void* out);
// in u32: the pitch-adjust value (bits 0-3).
uint32_t HcuSetCrtcPitchAdjust(HcuContext* c, uint32_t crtc, const void* in, void* out);
// out (get) / in (set) u32[2]: the two 12-bit values of the offset pair.
uint32_t HcuGetCrtc2Offset(HcuContext* c, uint32_t crtc, const void* in, void* out);
uint32_t HcuSetCrtc2Offset(HcuContext* c, uint32_t crtc, const void* in, void* out);
// in u32 kind (null reads 0); 1 when panel expansion is active.
uint32_t HcuIsCrtcActive(HcuContext* c, uint32_t crtc, const void* in, void* out);
uint32_t HcuIsCrtcActiveLt40(HcuContext* c, uint32_t crtc, const void* in, void* out);
// in HcuPanelSize.
uint32_t HcuSetDfpSize(HcuContext* c, uint32_t crtc, const void* in, void* out);

// The pixel-format code of the general control register for a depth and
// mode flags (0x200, 0x800 pick the 16-bit variants); 0 for no format.
uint32_t HcuPixelFormatCode(uint32_t bitsPerPixel, uint32_t modeFlags);

}  // namespace hlxqm
