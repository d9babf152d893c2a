// Drawing-engine reset and the chip's indexed PLL registers.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t ReadPllRegister(HwDeviceExtension* e, uint32_t pll);
void WritePllRegister(HwDeviceExtension* e, uint32_t pll, uint32_t value);
// Resets the drawing engine with the family's sequence; false when the
// family has none.
bool PowerUpChip(HwDeviceExtension* e);
uint32_t EnableDynamicClocks(HwDeviceExtension* e);

uint32_t PowerUpChipIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t RestoreClockDividersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryClockDividersIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
