// The standard DPMS power requests.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_VIDEO_SET_POWER_MANAGEMENT: the input word is the DPMS state.
uint32_t SetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_VIDEO_GET_POWER_MANAGEMENT: the state last set.
uint32_t GetPowerManagementIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
