/*
 * Converts a control's screen rectangle to page client coordinates and moves controls onto such
 * rectangles, tolerating exchanged left and right edges on the way back in.
 */
#include "pages/common/page_layout.h"

#include <utility>

namespace pages {

RECT ControlClientRect(HWND page, int id) {
    RECT r{};
    HWND control = GetDlgItem(page, id);
    if (!control || !GetWindowRect(control, &r)) return RECT{};
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(page, &corners[0]);
    ScreenToClient(page, &corners[1]);
    r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    if (static_cast<DWORD>(GetWindowLongA(page, GWL_EXSTYLE)) & kExLayoutRtl) std::swap(r.left, r.right);
    return r;
}

void MoveControlTo(HWND page, int id, const RECT& rect) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    // Edges may arrive in either order: left 200 and right 120 give x 120 and width 80.
    int left = rect.left < rect.right ? rect.left : rect.right;
    int width = rect.right - rect.left;
    if (width < 0) width = -width;
    MoveWindow(control, left, rect.top, width, rect.bottom - rect.top, FALSE);
}

}  // namespace pages
