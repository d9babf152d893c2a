// The display records' monitor data and detection: what VSL reads from a
// display when it is created and each time the displays are detected.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Clears the display's monitor data and reads and parses its identification
// block again (unless the block is fixed and was read once).
void VslRefreshDisplayInfo(Hvsl* h, VslDisplayRecord* d);
// The display's restricted-mode list, "VSL" + type suffix + "RestrictedModesBCD" (first 80 bytes kept).
void VslReadDisplayRestrictedList(Hvsl* h, VslDisplayRecord* d);
// Fetches the operating system's monitor record again; 1 when it changed.
uint32_t VslRefreshMonitorRecord(Hvsl* h, VslDisplayRecord* d);
// 1 when a 772-byte registry monitor record is sound enough to use.
uint32_t VslValidateMonitorRecord(const uint8_t* record);
// One connection test, with the output driven for it where the display needs
// that; sets or clears the display's connected flag and returns it.
uint32_t VslRedetectDisplay(Hvsl* h, VslDisplayRecord* d);
// Tests every display; returns the new connectedMask.
uint32_t VslDetectDisplays(Hvsl* h);
// When display identities changed: the mode table's display masks again,
// and each fixed panel's size to the controllers.
void VslRecomputeDisplayLimits(Hvsl* h);
// A component-video adapter takes back the format and feature saved as the
// display's "DeviceData" value.
void VslRestoreDeviceData(Hvsl* h, VslDisplayRecord* d);
// "_CRT", "_LCD", ... for a display type; "" for none.
const char* VslDisplayTypeSuffix(uint32_t type);
// 1 when both blocks have the same version, nonzero length and bytes.
uint32_t VslSameEdid(const EdidRecord* a, const EdidRecord* b);

}  // namespace hlxqm
