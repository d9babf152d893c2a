// Mode validation, enumeration and mode set as the rest of the layer asks
// them. Not built yet: the interim (mode_set.cpp) answers "no timing".
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// The timing a display of `displayType` shows `mode` with; 1 when found.
uint32_t VslGetDisplayTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out,
                             uint32_t strict);

// Bandwidth of both controllers showing `modes` to displays of `typeMasks`; 1 when it suffices.
uint32_t VslCheckBandwidth(Hvsl* h, const VslModeRecord modes[kMaxControllers],
                           const uint32_t typeMasks[kMaxControllers]);
// 1 when every controller with displays finds its mode in the table for them, and bandwidth suffices.
uint32_t VslCheckModesExact(Hvsl* h, const VslModeRecord modes[kMaxControllers],
                            const uint32_t displayMasks[kMaxControllers]);
// 1 when no fixed panel of the mask limits the controller below its mode.
uint32_t VslCheckPanelLimit(Hvsl* h, uint32_t displayMask);
void VslReleaseController(Hvsl* h, VslControllerRecord* c);
// Programs one controller and its displays; an empty mask releases it. 1 on success.
uint32_t VslProgramController(Hvsl* h, const VslModeRecord* mode, VslControllerRecord* c, uint32_t displayMask,
                              uint32_t offset, uint32_t pitch);
void VslBlankController(Hvsl* h, VslControllerRecord* c);
// Tells the controller object which displays the controllers drive (with
// their types when `types` is nonzero; the video BIOS too when `notifyBios`).
void VslUpdateBiosDisplayState(Hvsl* h, uint32_t types, uint32_t notifyBios);
// 1 when the instance's desktop spans both controllers.
uint32_t VslIsSpannedDesktop(Hvsl* h, uint32_t instance);

}  // namespace hlxqm
