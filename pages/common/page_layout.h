// Where a control lies on its page, for controls the page moves or replaces
// (such as a slider created over a placeholder).
#pragma once

#include "platform/core/win32.h"

namespace pages {

// The extended style of a window laid out right to left; under it a page's
// client x axis runs from the right, so a rectangle's edges trade places.
constexpr DWORD kExLayoutRtl = 0x00400000;

// Control `id`'s window rectangle in the page's client coordinates, left and
// right exchanged when the page lays out right to left. An empty rectangle
// when the control is missing.
RECT ControlClientRect(HWND page, int id);
// Moves control `id` onto `rect` (client coordinates, as ControlClientRect
// gives them) without repainting.
void MoveControlTo(HWND page, int id, const RECT& rect);

}  // namespace pages
