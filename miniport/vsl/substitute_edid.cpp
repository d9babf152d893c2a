// Interim: no substitute blocks until they are built.
#include "miniport/vsl/substitute_edid.h"

namespace hlxqm {

uint32_t VslMakeLcdEdid(Hvsl*, const VslModeRecord*, EdidRecord*) { return 0; }
uint32_t VslMakeTvEdid(Hvsl*, const VslModeRecord*, EdidRecord*) { return 0; }
uint32_t VslMakeCvEdid(Hvsl*, const VslModeRecord*, EdidRecord*) { return 0; }

}  // namespace hlxqm
