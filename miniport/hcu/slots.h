// The controller object's small slot bodies: `Disable`, the mode-set
// brackets, `SetDisplayOffset`, `EnableOverlay`, `IsDeviceMappingSupported`,
// and the neutral answer of slots the object gives no body.
#pragma once

#include "miniport/hcu/hcu.h"

namespace hlxqm {

void HcuDisable(HcuContext*);
uint32_t HcuNothing(HcuContext*, uint32_t controller);
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t controller, uint32_t types);
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t controller, uint32_t offset);
uint32_t HcuNeutral(HcuContext*, uint32_t controller, const void* in, void* out);

}  // namespace hlxqm
