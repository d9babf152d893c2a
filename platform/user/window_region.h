// Window regions: the shape of a window inside its rectangle. A window with
// a region shows, and is hit by the pointer, only inside it; outside, what
// lies below shows through.
#pragma once

#include "platform/core/types.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"

// Region kinds (ERROR, NULLREGION, SIMPLEREGION, COMPLEXREGION): gdi_draw.h.

extern "C" {
// `region` in window coordinates (the window rectangle's top-left is 0, 0);
// the window owns it from then on (its handle is deleted). 0 drops the
// shape. Answers 0 for a bad window or region.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Copies the window's region into `region`; ERROR when the window has none.
int GetWindowRgn(HWND window, HRGN region);
}
