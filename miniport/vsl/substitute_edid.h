// Substitute identification blocks for displays that have none of their own
// (a TV output, a panel, component video) when the rules ask for them: E-EDID
// version 1.3 blocks built from the display's mode.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Each fills `out` for display `d` showing `mode` at most; nonzero on success.
uint32_t VslMakeTvEdid(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, EdidRecord* out);
uint32_t VslMakeLcdEdid(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, EdidRecord* out);
uint32_t VslMakeCvEdid(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, EdidRecord* out);
// The 18-byte detailed timing descriptor of `timing`.
void VslEncodeDetailedTiming(const VslCrtcTiming* timing, uint8_t out[18]);

}  // namespace hlxqm
