// The controller object's slot bodies. The ones built so far are final
// (`Disable`, the mode-set brackets, `SetDisplayOffset`, `EnableOverlay`,
// `IsDeviceMappingSupported`); the others are interim: one built-in mode
// table for listing, timing and validation, mode sets that only keep what
// they were given, and neutral answers elsewhere.
#pragma once

#include "miniport/hcu/hcu.h"

namespace hlxqm {

void HcuDisable(HcuContext*);
uint32_t HcuNothing(HcuContext*, uint32_t controller);
uint32_t HcuDeviceMappingSupported(HcuContext*, uint32_t controller, uint32_t types);
uint32_t HcuSetDisplayOffsetNothing(HcuContext*, uint32_t controller, uint32_t offset);
uint32_t HcuNeutral(HcuContext*, uint32_t controller, const void* in, void* out);
// The overlay allocation of the interim: always granted.
uint32_t HcuGranted(HcuContext*, uint32_t controller, const void* in, void* out);

uint32_t HcuInterimEnumerateModes(HcuContext*, uint32_t restart, VslModeRecord* out);
uint32_t HcuInterimGetModeTiming(HcuContext*, const VslModeRecord* mode, VslCrtcTiming* out);
uint32_t HcuInterimValidateMode(HcuContext*, uint32_t controller, const VslModeRecord* mode, uint32_t displayTypes);
uint32_t HcuSetMode(HcuContext*, uint32_t controller, const VslModeRecord* mode, uint32_t displayTypes);
uint32_t HcuSetModeExtended(HcuContext*, uint32_t controller, const VslModeRecord* mode, const VslCrtcTiming* timing,
                            uint32_t displayTypes, uint32_t offset, uint32_t pitch);
// Until the CRTC timing programming is built, a mode set writes only what the
// scan-out needs: size, depth, start and pitch (`pitch` in pixels), and the
// enable bits; a null mode stops the controller's requests. 0 for a depth the
// controller cannot scan out.
uint32_t HcuProgramScanout(LibraryCell* handle, uint32_t controller, const VslModeRecord* mode, uint32_t offset,
                           uint32_t pitch);
uint32_t HcuGetDisplayOffset(HcuContext*, uint32_t controller, uint32_t x, uint32_t y, uint32_t pitch,
                             uint32_t bitsPerPixel);

}  // namespace hlxqm
