// Interim answers of mode validation and mode set, which are not built yet.
#include "miniport/vsl/mode_set.h"

namespace hlxqm {

uint32_t VslGetDisplayTiming(Hvsl*, uint32_t, const VslModeRecord*, VslCrtcTiming*, uint32_t) { return 0; }

}  // namespace hlxqm
