// The six overlay colour adjustments: ranges from the controller object,
// per-display-type defaults and values, and the values a controller's
// overlay shows.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Overlay adjustment flags.
namespace ovladj {
constexpr uint32_t kActive = 0x1, kPerType = 0x2, kResetAtReservation = 0x4, kChanged = 0x8;
}
// A per-type adjustment keeps one value for each display-type mask.
constexpr uint32_t kOverlayTypeSlots = 128;

void VslInitOverlayAdjustments(Hvsl* h);
// 1 LCD, 6 CV, 2 TV, 3 DFP, 5 DFPx, 4 CRT2 without CRT, else 0.
uint32_t VslOverlayTypeIndex(uint32_t typeMask);
// "VSL" [display name "Default"] ["OvlYUV"] adjustment name; `buffer` holds 96 bytes.
void VslMakeOverlayValueName(char* buffer, const char* displayName, uint32_t ovlYuv, const char* adjustment);
// The 4-byte value named for the display of `displayType`; `fallback` when there is none.
uint32_t VslReadOverlayTypeDefault(Hvsl* h, uint32_t displayType, const char* adjustment, uint32_t ovlYuv,
                                   uint32_t fallback);
uint32_t VslCheckOverlayValue(Hvsl* h, const VslControllerRecord* c, uint32_t record, uint32_t value);
void VslApplyOverlayValue(Hvsl* h, VslControllerRecord* c, uint32_t record, uint32_t value);
void VslReapplyOverlayValues(Hvsl* h, VslControllerRecord* c);
// A new overlay stream starts from the defaults of the adjustments marked for it.
void VslResetOverlayValues(Hvsl* h);
// Escape statuses: 0 done, 2 no active adjustment with that id, 6 value refused.
uint32_t VslSetOverlayAdjustment(Hvsl* h, VslControllerRecord* c, uint32_t id, uint32_t value);
uint32_t VslGetOverlayAdjustmentRange(Hvsl* h, const VslControllerRecord* c, uint32_t id, AdjustmentRange* out);
uint32_t VslGetOverlayAdjustment(Hvsl* h, const VslControllerRecord* c, uint32_t id, uint32_t* out);

}  // namespace hlxqm
