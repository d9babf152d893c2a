// The control-panel step's shared pieces: what the panel's process sent to
// the display driver through the pages' private escape while the panel was
// open, and the adjustment page's own action, which runs while that page is
// the sheet's current page.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

// One request of the private escape (0x7306) as a page sent it.
struct PanelEscape {
    uint32_t display;  // 0 for display 1
    uint32_t function;
    uint32_t index;
    std::vector<uint8_t> payload;  // what follows the 16-byte header
    int result;                    // the display driver's answer
};

// Every private-escape request since the panel opened, in order; the step
// clears it before each page's action.
std::vector<PanelEscape>& PanelEscapes();

// The adjustment page's action, run by the panel's process while that page
// is shown in `sheet` (its page dialog `page`): it works the page's controls,
// presses Apply and prints what went out. False with the reason in ctx.error.
bool RunAdjustmentPageAction(StepContext& ctx, HWND sheet, HWND page);

}  // namespace hlxsim
