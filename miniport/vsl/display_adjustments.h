// A display's adjustments (position, size, colour, TV and sync settings):
// their ranges, the saved values, the check and the apply.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

constexpr uint32_t kAdjustmentCount = 22;
constexpr uint32_t kSavedAdjustmentWords = 32;
// Position, size and sync: the adjustments kept per mode.
constexpr uint32_t kModeAdjustmentMask = 0x10 | 0x20 | 0x40 | 0x80 | 0x40000 | 0x80000;

// Queries the ranges of the offered adjustments among `mask`; each range's first word becomes the value.
void VslGetAdjustmentRanges(Hvsl* h, VslDisplayRecord* d, uint32_t unused, uint32_t mask);
// The display's 32 saved values, or the defaults (once until the loaded flag is cleared).
void VslLoadDisplayAdjustments(Hvsl* h, VslDisplayRecord* d, uint32_t out[kSavedAdjustmentWords]);
// The saved position, size and sync of one mode, or their defaults.
void VslLoadModeAdjustments(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode);
// 1 when every value is one the display accepts.
uint32_t VslCheckAdjustments(Hvsl* h, const VslDisplayRecord* d, const uint32_t values[kAdjustmentCount]);
// Limits, stores and programs the values; the TV format setter's result, else 1.
uint32_t VslApplyDisplayAdjustments(Hvsl* h, VslDisplayRecord* d, const uint32_t values[kAdjustmentCount]);
// Whether the display's controller lets its position or size be programmed now.
uint32_t VslPositionAdjustable(const Hvsl* h, const VslDisplayRecord* d);
uint32_t VslSizeAdjustable(const Hvsl* h, const VslDisplayRecord* d);
// The adjustment bits an apply programs: the offered ones, only the output
// format bits while a TV shows its own output.
uint32_t VslGetAppliedAdjustmentMask(const Hvsl* h, const VslDisplayRecord* d);
// direction 1 into the display, 2 out of it, 3 back to the defaults; up to six values by bit order of `mask`.
void VslCopyAdjustmentValues(VslDisplayRecord* d, uint32_t mask, uint32_t* values, uint32_t direction);

}  // namespace hlxqm
