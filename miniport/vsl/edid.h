// What a display's identification block says about the modes it can show:
// the monitor summary, the modes it lists, its frequency and clock range,
// its detailed timings, and the per-display mode test the mode table's
// display masks come from.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// EDID support bits.
namespace edidsupport {
constexpr uint32_t kListed = 0x8000000, kRangeValid = 0x4000000, kAdapterFeature = 0x2000000;
}
// Range-check answers.
namespace monitorrange {
constexpr uint32_t kNoDecision = 1, kWithin = 2, kOutside = 3;
}

// Copies `count` (at most 256) block bytes of display `index` for the operating system; 1 when available.
uint32_t VslGetDisplayEdid(Hvsl* h, uint32_t unused, uint32_t index, uint8_t* buffer, uint32_t count);
// Nonzero when a substitute block was built into the display's record.
uint32_t VslGetSubstituteEdid(Hvsl* h, uint32_t index);
// 1 for versions 1.0-1.4 (1.4 read as 1.3) and 2.0, else 0.
uint32_t VslParseMonitorInfo(const Hvsl* h, const EdidRecord* edid, VslMonitorInfo* out);
void VslApplyMonitorFixes(const Hvsl* h, VslMonitorInfo* info);
uint32_t VslGetEdidSupportBits(Hvsl* h, const VslModeRecord* mode, const VslDisplayRecord* d);
uint32_t VslIsModeInEdid(Hvsl* h, const EdidRecord* edid, const VslMonitorInfo* info, uint32_t displayType,
                         const VslModeRecord* mode);
uint32_t VslCheckModeAgainstMonitorRange(Hvsl* h, uint32_t displayType, const VslMonitorInfo* info,
                                         const VslModeRecord* mode);
// Limits in Hz; 1 pass, 0 fail.
uint32_t VslCheckHorizontalFrequency(Hvsl* h, uint32_t displayType, uint32_t lower, uint32_t upper,
                                     const VslModeRecord* mode);
// Up to `count` detailed timings (optionally only those of `filter`'s size and
// nonzero refresh); 1 when at least one was produced.
uint32_t VslGetEdidDetailedTimings(const EdidRecord* edid, const VslMonitorInfo* info, const VslModeRecord* filter,
                                   VslModeTimingRecord* out, VslModeRecord* modes, uint32_t count);
uint32_t VslIsEdidStandardMode(const Hvsl* h, const EdidRecord* edid, const VslModeRecord* mode);
uint32_t VslLookupModeTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out,
                             uint32_t strict);
uint32_t VslDisplaySupportsMode(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, uint32_t controller);

}  // namespace hlxqm
