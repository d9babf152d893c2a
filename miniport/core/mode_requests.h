// The standard video requests of mode setting: the mode count and list, the
// current mode, the mode set and the reset, and the TV-output parameters.
// Each works on the instance's controller index with the first VSL instance
// and repeats a set on the second instance of a dual-chip board.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t QueryNumAvailModesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryAvailModesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t ResetDeviceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

// After a mode set on both chips of a dual-chip board: both register sets'
// surface registers, the primary's set first unless the second chip serves
// clients.
void SetSurfaceRegisters(HwDeviceExtension* e);
// A mode set on the second chip: the DAC calibration flags and the surface registers follow.
void FinishSecondChipModeSet(HwDeviceExtension* e);

}  // namespace hlxqm
