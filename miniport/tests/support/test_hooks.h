// What the test build of the miniport (hlxqm_test) exports beside
// DriverEntry: its internals, so tests reach the one loaded copy. The
// shipped library has no such export.
#pragma once

#include "miniport/core/detect.h"
#include "miniport/core/handshake.h"
#include "miniport/core/ioctl.h"
#include "miniport/core/pci_config.h"
#include "miniport/core/services.h"
#include "miniport/tests/support/vsl_script.h"

namespace hlxqm {

struct MiniportTestHooks {
    VslScript* vsl;
    const IoctlRow* ioctlTable;
    size_t ioctlCount;
    DriverState* driver;
    decltype(&CaptureRing) captureRing;
    decltype(&CopyDefaultInstanceName) copyDefaultInstanceName;
    decltype(&WriteCmosByte) writeCmosByte;
    decltype(&GetDisplayObjectEnableList) getDisplayObjectEnableList;
    decltype(&ReadRegistryValue) readRegistryValue;
    decltype(&CallVideoBios) callVideoBios;
    decltype(&ReadBusConfig) readBusConfig;
    decltype(&GetDeviceRegistryPath) getDeviceRegistryPath;
    uint32_t (*postMessage)(LibraryCell*, uint32_t, uint32_t, const void*);
    const void* displayEnables[4];  // Crt, Lcd, Tv, Dfp
    decltype(&HandleVslNotification) handleVslNotification;
    decltype(&GetAdapterResourceInfo) getAdapterResourceInfo;
    decltype(&MemoryConfigFlags) memoryConfigFlags;
    decltype(&SaveVslSettings) saveVslSettings;
    decltype(&FindCapability) findCapability;
    decltype(&ApplyDisplaySwitch) applyDisplaySwitch;
    decltype(&DetectChipFeatures) detectChipFeatures;
};

}  // namespace hlxqm

extern "C" const hlxqm::MiniportTestHooks* HlxqmTestHooks();
