// The adjustment page's action in the control-panel step: until it is
// written the page is only shown.
#include "tools/hlxsim/control_panel.h"

namespace hlxsim {

bool RunAdjustmentPageAction(StepContext& ctx, HWND, HWND) {
    ctx.out << "    (the page's own action is not built yet)\n";
    return true;
}

}  // namespace hlxsim
