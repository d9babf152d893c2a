// Each CRTC's 256-entry lookup table: the palette in 8-bit modes, the gamma
// ramp in 16- and 32-bit modes. The object keeps a palette shadow per CRTC
// and the ramps, and reloads the table whenever either changes.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Enable: both shadows wait for their first palette, the ramps are the identity.
void HcuInitLookupTables(HcuContext* c);
// A CRTC that was shut down takes the next palette given to any CRTC.
void HcuMarkPaletteNotLoaded(HcuContext* c, uint32_t crtc);

// out 256 x {i, i, i, 0}.
uint32_t HcuGetDefaultGammaRamp(HcuContext*, uint32_t, const void*, void* out);
// out 256 x 8 bytes, each component (i << 2) | (i >> 6).
uint32_t HcuGetDefaultGamma16Ramp(HcuContext*, uint32_t, const void*, void* out);
// in 256 x 4-byte entries: stored for the CRTC, then the table is loaded.
uint32_t HcuSetGammaRamp(HcuContext*, uint32_t controller, const void* in, void*);
// in 256 x 8-byte entries: stored, then loaded with each component's top 10 bits.
uint32_t HcuSetGamma16Ramp(HcuContext*, uint32_t controller, const void* in, void*);
// in an HcuPaletteRequest. 0, nothing written, when the entries run past 255.
uint32_t HcuSetPaletteEntries(HcuContext*, uint32_t controller, const void* in, void*);

}  // namespace hlxqm
