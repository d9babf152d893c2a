// The display-child requests of the operating system: which displays are
// active, whether a new configuration may be switched to and the switch
// itself, and the dual-view attach and detach.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_VIDEO_GET_CHILD_STATE: a child id in, its state out.
uint32_t GetChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION: 1 out when the switch may
// happen, 0 when not; a validated switch waits for the next mode set.
uint32_t ValidateChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION: the forced display mask.
uint32_t SetChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_VIDEO_SWITCH_DUALVIEW: input word 1 attaches, anything else detaches.
uint32_t SwitchDualViewIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// IOCTL_KVL_QUERY_DUALVIEW_STATE: the dual-view mode word.
uint32_t QueryDualViewStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
