// Adapter detection and resource mapping (step 5 of HwFindAdapter).
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t ValidateAdapter(HwDeviceExtension* e);
// Releases every range, mapping and block the instance holds.
void ReleaseAdapterResources(HwDeviceExtension* e);

// Bounds-checked reads of the mapped video BIOS image: false outside it.
bool RomByte(const HwDeviceExtension* e, uint32_t offset, uint8_t* out);
bool RomWord(const HwDeviceExtension* e, uint32_t offset, uint16_t* out);

// Chip-family values.
namespace family {
constexpr uint32_t LT40 = 5, LT41 = 6, PZ1 = 7, KT51 = 8, IX1 = 22, LT44 = 23, LT42 = 42, PZ2 = 43, MT61 = 44,
                   KT52 = 47, PZ3 = 48;
}

}  // namespace hlxqm
