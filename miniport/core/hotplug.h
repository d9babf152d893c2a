// Hot-plug and software events: registered by the display driver, delivered
// through the multimedia library's interrupt clients.
#pragma once

#include <cstdint>

namespace hlxqm {

struct HwDeviceExtension;

// Hot-plug sources one instance may register.
constexpr uint32_t kHotplugEntries = 7;
// Adapter instances with hot-plug events at the same time.
constexpr uint32_t kHotplugInstances = 8;

// The instance's hot-plug events begin afresh (the library is starting, so
// none of its clients exist yet).
void ResetHotplugEvents(const HwDeviceExtension* e);

}  // namespace hlxqm
