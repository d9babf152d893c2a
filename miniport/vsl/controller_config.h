// Giving a driver instance its controllers and displays, taking them away,
// and checking and applying a whole configuration the display driver or a
// control-panel page proposes.
#pragma once

#include <cstdint>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"

namespace hlxqm {

// 1 enabled; 2, 3, 7 refused for now (the caller may retry with its own
// configuration); 4 no common colour depth; 5 no such instance; 6 too few displays.
uint32_t VslEnableInstance(Hvsl* h, uint32_t instance);
// keep: leave the outputs and controllers running, clear only the records.
void VslDisableInstance(Hvsl* h, uint32_t instance, uint32_t keep);
// Escape statuses: 0 valid, 6 bad parameter, 9 display switching refused.
uint32_t VslValidateConfiguration(Hvsl* h, uint32_t instance, const vslesc::VslConfigEntry* entries, uint32_t count);
uint32_t VslApplyConfiguration(Hvsl* h, uint32_t instance, const vslesc::VslConfigEntry* entries, uint32_t count);
// Whether the rules let one controller drive the display types `types` together;
// `types` may carry the expansion bit, which only the controller object weighs.
uint32_t VslEntryTypesAllowed(Hvsl* h, uint32_t controller, uint32_t types);
// Whether display switching is refused now (an overlay reserved or an
// instance in exclusive mode, as the rules ask).
bool VslDisplaySwitchingLocked(const Hvsl* h);
// With one connected display, the large-desktop restriction is dropped for good.
void VslApplyLargeDesktopRule(Hvsl* h);
// Byte offset of pixel (x, y) in a surface of tiles `tileWidth` bytes by
// `tileHeight` lines; linear without a tile size; 0 below 8 bpp or without a pitch.
uint32_t VslTiledPositionToOffset(uint32_t tileWidth, uint32_t tileHeight, uint32_t bitsPerPixel, uint32_t pitch,
                                  uint32_t x, uint32_t y);

}  // namespace hlxqm
