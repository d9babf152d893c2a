// System services: secondary displays, child enumeration, the bug-check
// callback and the event log.
#include "platform/core/lowmem.h"
#include "platform/videoport/port_state.h"

using namespace platform::vport;

// Adds a device that shares the owner's registry paths and PCI location but has an extension of
// its own.
extern "C" VP_STATUS VideoPortCreateSecondaryDisplay(PVOID ext, PVOID* secondaryExt, ULONG) {
    PortState& s = State();
    Device* owner = DeviceOf(ext);
    if (owner == nullptr || secondaryExt == nullptr) return ERROR_INVALID_PARAMETER;
    if (Settings().secondaryDisplayFails) return ERROR_DEV_NOT_EXIST;
    auto d = std::make_unique<Device>();
    // The index is the position the device will take in the list, so it must be read before the
    // push.
    d->index = static_cast<uint32_t>(s.devices.size());
    d->registryPath = owner->registryPath;
    d->keyPath = owner->keyPath;
    d->info.bus = owner->info.bus;
    d->info.slot = owner->info.slot;
    d->info.secondary = true;
    d->info.findStatus = 0;
    // A miniport that declares no extension size still gets 16 bytes, so the device has an address
    // to be known by.
    d->info.extension = lowmem::Alloc(s.init.HwDeviceExtensionSize ? s.init.HwDeviceExtensionSize : 16,
                                      "vp:extension", platform::kSystemPid);
    // Nothing has been published yet: the unfinished device is destroyed on return, and the list
    // and *secondaryExt stay as they were.
    if (d->info.extension == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *secondaryExt = d->info.extension;
    s.devices.push_back(std::move(d));
    return 0;
}

// The device object the port hands out is the extension itself.
extern "C" PVOID VideoPortGetAssociatedDeviceExtension(PVOID deviceObject) {
    return DeviceOf(deviceObject) ? deviceObject : nullptr;
}

extern "C" VP_STATUS VideoPortEnumerateChildren(PVOID ext, PVOID) {
    Device* d = DeviceOf(ext);
    if (d == nullptr) return ERROR_INVALID_PARAMETER;
    Record().enumerateChildren++;
    // The walk is done within this call, and its outcome does not change the status returned.
    WalkChildren(*d);
    return 0;
}

extern "C" VP_STATUS VideoPortRegisterBugcheckCallback(PVOID ext, ULONG code, PVIDEO_BUGCHECK_CALLBACK callback,
                                                       ULONG size) {
    if (DeviceOf(ext) == nullptr || callback == nullptr) return ERROR_INVALID_PARAMETER;
    PortState& s = State();
    // There is one slot for the whole port, so a later registration replaces an earlier one, even
    // one from another device.
    s.bugcheck = callback;
    s.bugcheckExtension = ext;
    s.bugcheckCode = code;
    s.bugcheckSize = size;
    return 0;
}

extern "C" void VideoPortLogError(PVOID, VIDEO_REQUEST_PACKET*, VP_STATUS errorCode, ULONG uniqueId) {
    // Only the code and the unique id are kept; BringUpSummary prints them.
    Record().log.push_back({static_cast<uint32_t>(errorCode), uniqueId});
}

extern "C" BOOLEAN MmIsAddressValid(PVOID address) {
    // Tests a single byte, so a true answer says nothing about a longer run.
    return address != nullptr && lowmem::IsCommitted(address, 1);
}
