// The AGP link between the adapter and the chipset's AGP bridge: finding the
// bridge, agreeing a transfer rate and enabling both ends.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// The bridge that carries the AGP target on bus 0; capability 0 = none.
struct AgpBridge {
    uint32_t slot;
    uint32_t capability;
    uint32_t status;
    uint32_t command;
};
AgpBridge FindAgpBridge(HwDeviceExtension* e);

// Programs rate and mode into adapter and bridge and records them in the
// extension (rate 1, 2, 4 or 8; mode 2 or 3). False when AGP cannot be used.
bool ProgramAgpBridge(HwDeviceExtension* e);

// Turns fast writes off at both ends when the options forbid them.
void ConfigureAgpRate(HwDeviceExtension* e);

// Lets the bridge forward writes when AGP itself stays off.
void EnableBridgeWrites(HwDeviceExtension* e);

}  // namespace hlxqm
