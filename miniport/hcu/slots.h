// The controller object's slot bodies. The ones built so far are final
// (`Disable`, the mode-set brackets, `SetDisplayOffset`, `EnableOverlay`,
// `IsDeviceMappingSupported`); the others are interim: one built-in mode
// table for listing, timing and validation, and neutral answers elsewhere.
#pragma once

#include "miniport/hcu/hcu.h"

namespace hlxqm {

void HcuDisable(HcuContext*);
uint32_t HcuNothing(HcuContext*, uint32_t controller);
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t controller, uint32_t types);
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t controller, uint32_t offset);
uint32_t HcuNeutral(HcuContext*, uint32_t controller, const void* in, void* out);

uint32_t HcuInterimEnumerateModes(HcuContext*, uint32_t restart, VslModeRecord* out);
uint32_t HcuInterimGetModeTiming(HcuContext*, const VslModeRecord* mode, VslCrtcTiming* out);
uint32_t HcuInterimValidateMode(HcuContext*, uint32_t controller, const VslModeRecord* mode, uint32_t displayTypes);
}  // namespace hlxqm
