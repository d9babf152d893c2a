// The services beside the mode machinery: the run-time TMDS options, display
// and adapter power states, Ecodrive power states, the palette, the debug
// log to the display driver and the operating system's TV-output request.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Run-time controller values.
void VslInitTmdsOptions(Hvsl* h);
// Escape status: 0 done, 2 no such value, 3 outside its range.
uint32_t VslSetControllerValue(Hvsl* h, uint32_t id, uint32_t value);

// Power states: 1 on, 2 standby, 3 suspend, 4 off, 5 hibernate, 6 shutdown;
// `VslSetDpmsState` refuses (0) any other.
uint32_t VslGetDpmsState(Hvsl* h);
uint32_t VslSetDpmsState(Hvsl* h, uint32_t state);
void VslSetDisplayDpms(Hvsl* h, uint32_t display, uint32_t state);
uint32_t VslSetChildDpms(Hvsl* h, uint32_t instance, uint32_t state, uint32_t display);
void VslSetDisplayPowerState(Hvsl* h, uint32_t reserved, uint32_t state, uint32_t display);
// The same for the display at index `display`, its outputs driven through
// `controller` rather than controller 0 (nothing for a controller the layer
// does not have): the form for boards with bit 24 of register 20 set.
void VslSetDisplayPowerStateByIndex(Hvsl* h, uint32_t controller, uint32_t display, uint32_t state);
void VslSetAdapterPowerState(Hvsl* h, uint32_t state);
void VslSetControllerEventFlag(Hvsl* h, uint32_t instance);
void VslClearControllerEventFlag(Hvsl* h, uint32_t instance);
// 0 for an instance not below the controller count, else 1.
uint32_t VslSetInstancePowerFlag(Hvsl* h, uint32_t instance, uint32_t on);

// Ecodrive power states, numbered from 1 (full power).
void VslInitEcodrive(Hvsl* h);
// Result codes: 1 selected, 2 refused at a mode set, 3 several displays active,
// 4 the displays do not allow it, 5 Ecodrive off, 6 already there (query),
// 8 no such state, 9 the state takes the mode only at 16 bpp (the display
// driver is asked to reduce the depth; the hardware is left alone); `changed`
// 1 when the hardware state changed.
uint32_t VslSelectEcodriveState(Hvsl* h, uint32_t state, uint32_t displayTypes, const VslModeRecord* mode,
                                uint32_t modeSet, uint32_t severalActive, uint32_t queryOnly, uint32_t* changed);
void VslAdjustDepthForEcodrive(Hvsl* h, uint32_t instance, const VslModeRecord* mode);

// The escape-level power-state switch: request {size, wanted state}; 0 done,
// 2 no power states or controller 0 idle, 7 refused.
struct VslPowerStateRequest {
    uint32_t size;
    uint32_t state;
};
uint32_t VslSwitchPowerState(Hvsl* h, uint32_t instance, uint32_t reporting, const VslPowerStateRequest* request);

// `clut`: 4-byte {red, green, blue, -} entries for `first` .. `first + count - 1`;
// 0 (nothing done) when the range leaves the 256 entries.
uint32_t VslSetPalette(Hvsl* h, uint32_t instance, const void* clut, uint32_t first, uint32_t count);
uint32_t VslGetActiveDisplayMask(Hvsl* h, uint32_t instance);
void VslSetPanelSize(Hvsl* h, uint32_t width, uint32_t height, uint32_t displayType);
// Posts {count, values} (at most 63) as display-driver message `code` when logging is on.
void VslLog(Hvsl* h, uint32_t instance, uint32_t code, uint32_t count, const uint32_t* values);

// The operating system's TV-output request record.
struct VslVideoParameters {
    uint8_t Guid[16];
    uint32_t dwOffset, dwCommand, dwFlags, dwMode, dwTVStandard, dwAvailableModes, dwAvailableTVStandard;
    uint32_t dwFlickerFilter, dwOverScanX, dwOverScanY, dwMaxUnscaledX, dwMaxUnscaledY, dwPositionX, dwPositionY;
    uint32_t dwBrightness, dwContrast, dwCPType, dwCPCommand, dwCPStandard, dwCPKey;
    uint32_t bCP_APSTriggerBits;
    uint8_t bOEMCopyProtection[256];
};
static_assert(sizeof(VslVideoParameters) == 356);
// 1 success, -1 failure.
int32_t VslHandleVideoParameters(Hvsl* h, uint32_t instance, VslVideoParameters* parameters);

}  // namespace hlxqm
