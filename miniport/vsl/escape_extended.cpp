#include "miniport/vsl/escape_extended.h"

namespace hlxqm {

// No extended function is served yet: every code answers "not supported".
uint32_t VslEscapeExtended(Hvsl*, const void*, uint32_t, void*, uint32_t, uint32_t*) { return 2; }

}  // namespace hlxqm
