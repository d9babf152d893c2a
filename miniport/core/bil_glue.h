// The core's calls into BIL: record set-up, BIOS reading, ASIC start and
// the results the core takes back.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// BilSetupRecord + BilInitialize + BilReadBiosInfo; false when any fails.
bool BilSetupAndRead(HwDeviceExtension* e);
uint32_t BilFillRecord(HwDeviceExtension* e);
// Register set 0 (primary) or 1 (second chip).
uint32_t BilInitializeAsicFor(HwDeviceExtension* e, int set);
uint32_t BilPowerUpFor(HwDeviceExtension* e);
void TakeBilResults(HwDeviceExtension* e);
// BIL's PCI scan: the host and AGP bridge ids.
void ScanBridges(HwDeviceExtension* e);

// Later bodies that exist and succeed without effect.
bool PowerUpChip(HwDeviceExtension* e);

}  // namespace hlxqm
