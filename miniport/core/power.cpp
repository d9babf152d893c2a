// DPMS state through VSL, on both VSL instances of a dual-chip board.
#include <cstring>

#include "miniport/core/power.h"

namespace hlxqm {

uint32_t SetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t state = 0;
    std::memcpy(&state, p->InputBuffer, 4);
    uint32_t ok = VslSetDpmsState(e->f.hvsl[0], e->f.controllerIndex, state);
    // The second chip follows; its answer never fails the request.
    if ((e->f.adapterFlags & af::kDualChip) && !HasAny(e, ff::DisableBorealis) && e->f.hvsl[1])
        VslSetDpmsState(e->f.hvsl[1], e->f.controllerIndex, state);
    return ok ? 0 : ERROR_INVALID_PARAMETER;
}

}  // namespace hlxqm
