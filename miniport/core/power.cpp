// DPMS state through VSL, on both VSL instances of a dual-chip board.
#include <cstring>

#include "miniport/core/power.h"
#include "miniport/core/vsl_passthrough.h"

namespace hlxqm {

uint32_t SetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t state = 0;
    std::memcpy(&state, p->InputBuffer, 4);
    uint32_t ok = VslSetDpmsState(e->f.hvsl[0], state);
    // The second chip follows; its answer never fails the request.
    if (void* second = SecondVsl(e)) VslSetDpmsState(second, state);
    return ok ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t GetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t state = VslGetDpmsState(e->f.hvsl[0]);
    std::memcpy(p->OutputBuffer, &state, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

}  // namespace hlxqm
