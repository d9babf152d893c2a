// Substitute identification blocks for displays that have none of their own
// (panels, TV, component video). Not built yet: the interim
// (substitute_edid.cpp) builds none.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Each builds a block for a display whose largest mode is `largest` into `out`; nonzero on success.
uint32_t VslMakeLcdEdid(Hvsl* h, const VslModeRecord* largest, EdidRecord* out);
uint32_t VslMakeTvEdid(Hvsl* h, const VslModeRecord* largest, EdidRecord* out);
uint32_t VslMakeCvEdid(Hvsl* h, const VslModeRecord* largest, EdidRecord* out);

}  // namespace hlxqm
