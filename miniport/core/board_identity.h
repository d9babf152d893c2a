// What the miniport tells of the board's identity: to the display driver,
// and under the adapter's device key for the display properties.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_KVL_QUERY_PCI_IDS: the bridges BIL's PCI scan found, the bus state,
// the subsystem ids and the clocks, as one 24-byte record.
uint32_t QueryPciIds(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

// Where `text` starts in the mapped ROM image, trying each start offset from
// `first` to `last`; null when no ROM is mapped or no start matches.
const uint8_t* FindRomString(const HwDeviceExtension* e, const char* text, uint32_t first, uint32_t last);

// The board's name, DAC, memory, clocks, revision, AGP link, marketing name
// and BIOS part number, under the device key (most also under the partner's).
void WriteHardwareInformation(HwDeviceExtension* e);

}  // namespace hlxqm
