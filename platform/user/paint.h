// Painting: a window's update area, WM_PAINT and its DC. Showing a window
// and changing its size invalidate the whole client area; the message loop
// then answers WM_PAINT for it (after posted messages, before timers) until
// BeginPaint or ValidateRect takes the area back.
//
// The update area is kept as one bounding rectangle: ValidateRect with a
// rectangle empties it only when the rectangle covers all of it.
#pragma once

#include "platform/core/types.h"
#include "platform/user/gdi.h"

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // the background still needs erasing (WM_ERASEBKGND answered 0)
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
static_assert(sizeof(PAINTSTRUCT) == 64);

extern "C" {
// `rect` in client coordinates, null for the whole client area; window 0
// invalidates every window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// Sends WM_ERASEBKGND when the invalidation asked for it, validates the
// window and gives the client area's DC (give it back with EndPaint).
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Sends WM_PAINT at once when the window has an update area.
BOOL UpdateWindow(HWND window);
// The window rectangle whose client area is `rect`, for the style's frame.
// There are no menu bars here: `menu` adds nothing.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
}

// The update area is a region in client coordinates; InvalidateRect adds to
// it and ValidateRect takes from it, and the loop answers WM_PAINT while it
// is not empty. BeginPaint's rcPaint is its bounding rectangle.
extern "C" {
// The bounding rectangle of the update region (client coordinates; empty
// when there is none). Answers whether the region is non-empty; with
// `erase` the background is erased first (WM_ERASEBKGND) when it needs it.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Copies the update region into `region`; answers its kind (window_region.h).
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRgn(HWND window, HRGN region);
}
