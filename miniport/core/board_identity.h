// What the miniport tells the display driver of the board's identity.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// IOCTL_KVL_QUERY_PCI_IDS: the bridges BIL's PCI scan found, the bus state,
// the subsystem ids and the clocks, as one 24-byte record.
uint32_t QueryPciIds(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

}  // namespace hlxqm
