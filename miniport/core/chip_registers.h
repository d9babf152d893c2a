// Raw access for the display driver: values under the adapter's registry
// key, a video-BIOS call, chip registers through the I/O index/data pair,
// and the AGP bridge workaround switch.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t ReadRegistryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t WriteRegistryIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t CallVideoBiosIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t AccessChipRegisterIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t AdjustAgpBridgeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
