// Services the miniport's libraries (VSL, the controller and display
// objects, BIL) call back into. Each takes a library handle first.
#pragma once

#include <cstddef>

#include "miniport/core/extension.h"
#include "miniport/displays/displays.h"
#include "miniport/hcu/hcu.h"

namespace hlxqm {

// The adapter record VSL hands on to the objects (16 words, in this order).
struct AdapterResourceRecord {
    uint32_t chipFamily;
    uint32_t deviceId;
    uint32_t stepping;
    uint32_t memorySize;
    uint32_t memoryType;
    uint32_t memoryWord2;
    uint32_t biosClock;
    uint32_t unused7;
    uint8_t* ioPorts;
    volatile uint32_t* registers;
    const uint8_t* romImage;
    const uint8_t* biosHeader;
    uint8_t* frameBuffer;
    uint8_t* vgaScratch;
    uint32_t vgaScratchSegment;
    uint32_t flags;  // bit 0: two-function board
    uint32_t romLength;
    uint32_t biosTable;  // offset of the BIOS table in the ROM image, 0 for none
    uint32_t memoryBusWidth;  // bits, as memory sizing found it; 0 before sizing
};

// What VSL hands HandleVslNotification (68 bytes, zeroed but for the words
// VSL fills). The core reads size, instance, type and flags; the rest are VSL's.
struct VslNotification {
    uint32_t size;        // 68
    uint32_t controller;  // controller index (types 5 and 6)
    uint32_t instance;    // driver instance
    uint32_t type;        // 1 enabled, 2 disabling, 3 mode set starting, 4 reset, 5 and 6 controller before/after
    uint32_t modeChanged;  // bit 0: the instance's width, height or depth differs from its previous mode
    uint32_t flags;        // bits 1-2: the display driver must hear of the change
    uint32_t desktopWidth, desktopHeight;
    VslModeRecord mode;   // the controller's new mode
    uint32_t vsl[4];
};
static_assert(sizeof(VslNotification) == 68);
static_assert(offsetof(VslNotification, flags) == 20);
static_assert(offsetof(VslNotification, mode) == 32);

const HcuEnableFn* GetHcuEnableList(LibraryCell* handle, uint32_t* count);
const DisplayEnableFn* GetDisplayObjectEnableList(LibraryCell* handle, uint32_t* count);
uint32_t ReadRegistryValue(LibraryCell* handle, const char* name, void* buffer, uint32_t* size);
// For values whose leading bytes are what counts: copies the first
// min(value length, `capacity`) bytes and stores the value's full length in
// `length`; 1 when the value exists, 0 (nothing changed) otherwise.
uint32_t ReadRegistryValuePrefix(LibraryCell* handle, const char* name, void* buffer, uint32_t capacity,
                                 uint32_t* length);
uint32_t WriteRegistryValue(LibraryCell* handle, const char* name, const void* data, uint32_t length);
uint32_t GetDeviceRegistryPath(LibraryCell* handle, char* buffer);
void CopyDefaultInstanceName(LibraryCell* handle, char* buffer);
uint32_t ShareModeTableWithSecondary(LibraryCell* handle, const void* table, uint32_t count);
void GetAdapterResourceInfo(LibraryCell* handle, AdapterResourceRecord* record);
void HandleVslNotification(LibraryCell* handle, const void* notification);
uint32_t CallVideoBios(LibraryCell* handle, VIDEO_X86_BIOS_ARGUMENTS* arguments);
volatile uint32_t* RegisterAndMask(LibraryCell* handle, uint32_t index, uint32_t mask);
volatile uint32_t* RegisterOrMask(LibraryCell* handle, uint32_t index, uint32_t mask);
uint32_t WriteCmosByte(LibraryCell* handle, uint32_t offset, uint32_t value);
uint32_t CallAVLibService(LibraryCell* handle, uint32_t type, void* block);
uint32_t QueryMonitorInfo(LibraryCell* handle, void* record);
uint32_t ReadBusConfig(HwDeviceExtension* e, uint32_t bus, uint32_t slot, uint32_t offset, void* buffer,
                       uint32_t length, uint32_t* count);
uint32_t WriteBusConfig(HwDeviceExtension* e, uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer,
                        uint32_t length, uint32_t* count);
uint32_t ReadOwnConfig(HwDeviceExtension* e, void* buffer, uint32_t offset, uint32_t length, uint32_t* count);
uint32_t WriteOwnConfig(HwDeviceExtension* e, const void* buffer, uint32_t offset, uint32_t length, uint32_t* count);

// The core's own questions to VSL.
// Enables the instance's controller, adjusting the controllers' configuration
// as VSL asks; 0 when the mode holds, 87 when VSL refuses.
uint32_t ValidateControllerModes(HwDeviceExtension* e);
// Gives each controller the displays VSL's saved display map holds for the
// forced display mask and writes the changed configurations back; 0 with
// VSL's reply word in `reply`, 87 when VSL refuses any step.
uint32_t ApplyDisplaySwitch(HwDeviceExtension* e, uint32_t forcedDisplays, uint32_t* reply);
// After start-up on a two-function board: settle the second head's mode and
// re-enable this head on top of it. False when this head cannot be enabled.
bool RevalidatePartnerModes(HwDeviceExtension* e);
// VSL's display selection: the displays, by index, VSL shows now; false
// when VSL cannot say.
bool ReadDisplaySelection(HwDeviceExtension* e, uint32_t* mask);
// The connected-display words and both instances' connected masks from
// VSL's display masks (the partner's only while its controller is enabled).
void RefreshConnectedMasks(HwDeviceExtension* e);
// Writes every setting VSL wants kept to the device's registry key.
void SaveVslSettings(HwDeviceExtension* e);
uint32_t ReadControllerDisplayMasks(HwDeviceExtension* e);

}  // namespace hlxqm
