// The controller object's small slot bodies.
#include "miniport/hcu/slots.h"

namespace hlxqm {

void HcuDisable(HcuContext*) {}
uint32_t HcuNothing(HcuContext*, uint32_t) { return 1; }
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t, uint32_t) { return 1; }
uint32_t HcuNeutral(HcuContext*, uint32_t, const void*, void*) { return 0; }

}  // namespace hlxqm
