// Mode validation, the per-instance mode list and the mode set: which mode
// each controller of a driver instance shows for a desktop mode, where that
// picture sits in the desktop, and programming the controllers and their
// displays.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"
#include "miniport/vsl/mode_table.h"

namespace hlxqm {

// Request flags of a mode record.
namespace reqflag {
constexpr uint32_t kAt60 = 0x10, kDefaultRefresh = 0x20, kExactFit = 0x40, kKeepRefresh = 0x400,
                   kOwnFlags = 0x200 | 0x800, kExclusiveMark = 0x2000;
}
// Flags that steer the matching.
namespace matchflag {
constexpr uint32_t kExact = 0x1, kRefreshBound = 0x2, kSmall = 0x4, kKeepView = 0x8, kNoPruning = 0x10;
}
// Notification types of the mode set.
namespace vslnote {
constexpr uint32_t kModeSetStarting = 3, kInstanceReset = 4, kControllerBefore = 5, kControllerAfter = 6;
}
// Display-driver messages of the mode set.
namespace vslmsg {
constexpr uint32_t kResolutionChange = 0x11002, kControllerConfigChanged = 0x11003, kControllerAssigned = 0x12005,
                   kControllerAssignedAlone = 0x12006;
}

// Validation: the instance's controller mask when the mode can be set, else 0.
uint32_t VslValidateMode(Hvsl* h, uint32_t instance, const VslModeRecord* mode, uint32_t fromList);
// 20-byte records, smallest mode first; 0 when `capacity` is below the table's count.
uint32_t VslGetModeList(Hvsl* h, uint32_t instance, VslModeRecord* out, uint32_t capacity);
uint32_t VslGetRequiredMode(Hvsl* h, uint32_t instance, VslModeRecord* out);
// 0 for a controller that does not exist or is inactive.
uint32_t VslGetControllerTiming(Hvsl* h, VslModeRecord* mode, uint32_t window[4], uint32_t viewport[4],
                                uint32_t controller);
uint32_t VslGetDisplayTypes(const Hvsl* h, uint32_t displayMask, uint32_t edidFlag);
uint32_t VslCheckPanelLimit(Hvsl* h, uint32_t displayMask);
uint32_t VslIsSpannedDesktop(Hvsl* h, uint32_t instance);

// The mode set. `request` is the 80-byte record; its ModeIndex names the table entry.
uint32_t VslSetMode(Hvsl* h, uint32_t instance, const VideoModeInformation* request, uint32_t full);
uint32_t VslSetModeEx(Hvsl* h, uint32_t instance, const VslModeRecord* mode, uint32_t surfaceBase, uint32_t pitch,
                      uint32_t full);
// 1, or 0 when the controller object refused the mode (the records still follow the request).
uint32_t VslProgramController(Hvsl* h, const VslModeRecord* mode, VslControllerRecord* c, uint32_t displayMask,
                          uint32_t surfaceOffset, uint32_t pitch);
void VslReleaseController(Hvsl* h, VslControllerRecord* c);
// Releases the controller and programs it again at its current mode, view and displays.
void VslReprogramController(Hvsl* h, VslControllerRecord* c);
void VslBlankController(Hvsl* h, VslControllerRecord* c);
void VslResetInstance(Hvsl* h, uint32_t instance);
// Gives a controller no instance owns, and one free display, to the instance; 1 on success.
uint32_t VslAssignController(Hvsl* h, uint32_t instance);

// Per controller: `targets[c]` the desktop mode (width 0: none), `masks[c]`
// its displays (the bandwidth check also takes type masks: it only skips a
// controller with none).
// `chosen[c]` receives the mode each controller will show.
uint32_t VslMatchModes(Hvsl* h, uint32_t controllerMask, const VslModeRecord targets[kMaxControllers],
                       const uint32_t masks[kMaxControllers], uint32_t matchFlags,
                       VslModeRecord chosen[kMaxControllers]);
uint32_t VslCheckModesExact(Hvsl* h, const VslModeRecord targets[kMaxControllers],
                            const uint32_t masks[kMaxControllers]);
uint32_t VslCheckBandwidth(Hvsl* h, const VslModeRecord targets[kMaxControllers],
                           const uint32_t masks[kMaxControllers]);
// Halves a large-desktop mode; `stacked` 1 when the halves lie one above the
// other. 1 when the half is in the table.
uint32_t VslSplitLargeDesktopMode(const Hvsl* h, const VslModeRecord* mode, VslModeRecord* half, uint32_t* stacked);

// The timing a display shows `mode` with; 1 when one was found. When the
// timing comes from the display's EDID, `identity` (optional) receives the
// monitor it describes, else zeros.
uint32_t VslGetDisplayModeTiming(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, VslModeTimingRecord* out,
                                 uint32_t strict, VslTimingIdentity* identity = nullptr);
// The timing a display of `displayType` shows `mode` with; 1 when found.
uint32_t VslGetDisplayTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out,
                             uint32_t strict);
void VslUpdateBiosDisplayState(Hvsl* h, uint32_t types, uint32_t notifyBios);

}  // namespace hlxqm
