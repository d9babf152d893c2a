// The driver-wide poll timer (its IOCTL handlers are declared with the
// other event IOCTLs in interrupt.h).
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// Cancels the timer when it was started for this instance (any, for null)
// and forgets its parameters.
void CancelPollTimer(HwDeviceExtension* e);

}  // namespace hlxqm
