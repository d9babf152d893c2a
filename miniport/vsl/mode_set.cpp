// Interim answers of mode validation and mode set, which are not built yet.
#include "miniport/vsl/mode_set.h"

namespace hlxqm {

uint32_t VslGetDisplayTiming(Hvsl*, uint32_t, const VslModeRecord*, VslCrtcTiming*, uint32_t) { return 0; }

// Without bandwidth figures and mode matching nothing is refused on their account.
uint32_t VslCheckBandwidth(Hvsl*, const VslModeRecord[kMaxControllers], const uint32_t[kMaxControllers]) { return 1; }
uint32_t VslCheckModesExact(Hvsl*, const VslModeRecord[kMaxControllers], const uint32_t[kMaxControllers]) { return 1; }
uint32_t VslCheckPanelLimit(Hvsl*, uint32_t) { return 1; }
void VslReleaseController(Hvsl*, VslControllerRecord*) {}
uint32_t VslProgramController(Hvsl*, const VslModeRecord*, VslControllerRecord*, uint32_t, uint32_t, uint32_t) {
    return 0;
}
void VslBlankController(Hvsl*, VslControllerRecord*) {}
void VslUpdateBiosDisplayState(Hvsl*, uint32_t, uint32_t) {}
uint32_t VslIsSpannedDesktop(Hvsl*, uint32_t) { return 0; }

}  // namespace hlxqm
