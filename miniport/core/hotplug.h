// Hot-plug and software events: registered by the display driver, delivered
// through the multimedia library's interrupt clients.
#pragma once

namespace hlxqm {

struct HwDeviceExtension;

// The instance's hot-plug events begin afresh (the library is starting, so
// none of its clients exist yet).
void ResetHotplugEvents(HwDeviceExtension* e);

}  // namespace hlxqm
