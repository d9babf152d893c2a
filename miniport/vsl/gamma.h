// The gamma tables of each driver instance: the normal table (control panel,
// the graphics engine's ramp) and the game table computed from a scale. The
// active one is loaded into every controller of the instance.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Fills the normal table from the three saved components, else the identity ramp.
void VslLoadDriverGamma(Hvsl* h, uint32_t instance);
// Loads the instance's active table into one controller (a mode set reloads
// the ramp the controller lost when it was reprogrammed).
void VslLoadControllerGamma(Hvsl* h, uint32_t instance, const VslControllerRecord* c);
// The active table, 256 entries; 0 for an instance beyond the two.
uint32_t VslGetGammaTable(Hvsl* h, uint32_t instance, VslGammaEntry* out);
// Copies `table` into the active slot and loads it into the instance's controllers.
uint32_t VslSetGammaTable(Hvsl* h, uint32_t instance, const VslGammaEntry* table);
// The active table in short form (high bytes).
uint32_t VslGetGammaShort(Hvsl* h, uint32_t instance, VslGammaShortEntry* out);
// Widens the short form into the active table and loads it into the present controllers.
uint32_t VslSetGammaShort(Hvsl* h, uint32_t instance, const VslGammaShortEntry* in);
// 1 while the game table is active.
uint32_t VslQueryGameGamma(Hvsl* h, uint32_t instance);
// on 1 computes and activates the game table, 0 returns to the normal one, other values do nothing.
uint32_t VslSetGameGamma(Hvsl* h, uint32_t instance, uint32_t on);

// The default game scale: red 130 %, green and blue 120 %.
constexpr uint32_t kDefaultGameGammaScale = 0x827878;

}  // namespace hlxqm
