// The standard DPMS power request.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_VIDEO_SET_POWER_MANAGEMENT: the input word is the DPMS state.
uint32_t SetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
