// Dual-chip boards: the second chip on bus 1, its ranges, and which of the
// two chips leads.
#pragma once

#include "include/pci.h"
#include "miniport/core/extension.h"

namespace hlxqm {

// True when `ours` and `theirs` are the two chips of one pairable dual-chip board.
bool IsPairedChip(const HwDeviceExtension* e, const pci::ConfigHeader& ours, const pci::ConfigHeader& theirs);
// Finds the second chip among devices 0-7 of bus 1 and records its ranges;
// 0, or 55 when there is none.
uint32_t ProbeSecondChip(HwDeviceExtension* e);
// Maps half the second chip's frame buffer and its registers; 0, or 55 with an
// event-log entry (21 frame buffer, 23 registers) and nothing left mapped.
uint32_t MapSecondChipRanges(HwDeviceExtension* e);
// True when a chip id register (register 960) names the leading chip of a pair.
bool NamesMasterChip(uint32_t chipIdRegister);
// The chip whose id reads 0x7D10 or 0x7D18 leads: its ranges become the first set.
void SelectMasterChip(HwDeviceExtension* e);
// The detection step on a dual-chip board: any failure sets DisableBorealis.
void SetUpSecondChip(HwDeviceExtension* e);

}  // namespace hlxqm
