// Standard display requests VSL answers beside modes and power: the palette
// and the operating system's TV-output parameters.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_VIDEO_SET_COLOR_REGISTERS: {u16 count, u16 first, count 4-byte entries}.
uint32_t SetColorRegistersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS: the 356-byte record, answered in place.
uint32_t HandleVideoParametersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
