// Switching a display's output on and off, holding it across a mode change,
// the panel's refresh rates, and small per-display queries.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Panel refresh words after the adjustment values.
constexpr uint32_t kAlternateRefreshWord = 32, kCurrentRefreshWord = 33, kNormalRefreshWord = 34;

void VslEnableDisplayOutput(Hvsl* h, VslDisplayRecord* d);
// Leaves the output on while another active display shares its connector.
void VslDisableDisplayOutput(Hvsl* h, VslDisplayRecord* d);
void VslHoldDisplay(Hvsl* h, VslDisplayRecord* d, uint32_t controller, uint32_t hold);
// The callback a display object gets with a mode set (the layer's HVSL as
// `vsl`): the record goes to the controller's SetAdjustmentTimings when the
// controller is in use; 0 otherwise.
uint32_t VslCallControllerTimingAdjust(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment);
void VslSetPanelRefresh(Hvsl* h, VslDisplayRecord* d, uint32_t useAlternate);
// The panel's refresh-rate record {44, current, count, rates ...}; 0 without
// both refresh-rate operations or when the object gives none.
constexpr uint32_t kPanelRefreshWords = 11;
uint32_t VslGetPanelRefreshRates(Hvsl* h, const VslDisplayRecord* d, uint32_t out[kPanelRefreshWords]);
uint32_t VslPanelSupportsRefresh(Hvsl* h, const VslDisplayRecord* d, uint32_t rate);
// Component video: the first of its fallback modes the object accepts (the last tried stays in `out`).
uint32_t VslFindComponentVideoMode(Hvsl* h, const VslDisplayRecord* d, VslModeRecord* out);
uint32_t VslGetConnectorCode(Hvsl* h, const VslDisplayRecord* d);
uint32_t VslGetAllControllerDisplays(Hvsl* h);
// 1 when "VSL" + object name + "_MaxModeInfo" holds exactly one mode record.
uint32_t VslReadMaxModeInfo(Hvsl* h, const VslDisplayRecord* d, VslModeRecord* out);
// The rules that take size or position adjustments away from every object.
void VslApplyAdjustmentRules(Hvsl* h, VslDisplayObject* o);

}  // namespace hlxqm
