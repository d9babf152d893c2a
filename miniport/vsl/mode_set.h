// Mode validation, enumeration and mode set as the rest of the layer asks
// them. Not built yet: the interim (mode_set.cpp) answers "no timing".
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// The timing a display of `displayType` shows `mode` with; 1 when found.
uint32_t VslGetDisplayTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out,
                             uint32_t strict);

}  // namespace hlxqm
