/*
 * Keeps each window's pending repaint as one bounding rectangle plus a pending and an erase flag,
 * and turns that record into paint messages and DCs. Invalidation grows the record,
 * WindowNeedingPaint finds a thread's next window that has one, and BeginPaint or a covering
 * ValidateRect clears it. The record is read and changed under Lock(), while messages are sent
 * only after the local guard is released. A successful BeginPaint has to be paired with EndPaint,
 * which gives the DC back.
 */
#include "platform/user/paint.h"

#include <algorithm>

#include "platform/core/lasterror.h"
#include "platform/user/gdi.h"
#include "platform/user/message.h"
#include "platform/user/message_loop.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_region.h"

namespace platform::user {

namespace {

// Moves the client rectangle to the origin: a client area at {100, 50, 420, 290} on the screen
// becomes {0, 0, 320, 240}.
RECT clientArea(const Window& w) {
    const RECT c = ClientScreenRectOf(w);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

bool covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

// The caller holds Lock(). The desktop window never gets an update area, and a rectangle wholly
// outside the client area leaves the record as it was.
void InvalidateLocked(Window& w, const RECT* area, bool erase) {
    if (w.desktop) return;
    RECT part = clientArea(w);
    if (area && !Intersect(*area, part, &part)) return;
    if (part.right <= part.left || part.bottom <= part.top) return;
    if (w.updatePending) {
        // The union is a bounding box, so {0, 0, 10, 10} followed by {50, 50, 60, 60} gives {0, 0,
        // 60, 60} and the space between is repainted too.
        w.update = RECT{std::min(w.update.left, part.left), std::min(w.update.top, part.top),
                        std::max(w.update.right, part.right), std::max(w.update.bottom, part.bottom)};
    } else {
        w.update = part;
        w.updatePending = true;
    }
    // Sticky until the area is validated: a later invalidation without erase does not cancel an
    // earlier request for it.
    w.updateErase |= erase;
}

HWND WindowNeedingPaint(uint32_t tid, HWND filter) {
    Guard g(Lock());
    for (HWND h : TopLevelWindowsLocked()) {
        // A top-level window, then its children, parents first.
        std::vector<HWND> tree{h};
        // Walks by index because push_back inside the loop extends the vector and may move its
        // storage.
        for (size_t i = 0; i < tree.size(); ++i) {
            auto w = WindowLocked(tree[i]);
            // Skipping happens before the children are queued, so a hidden or dying window takes
            // its whole subtree out of painting.
            if (!w || w->destroying || !(w->style & WS_VISIBLE)) continue;
            // Windows of other threads are passed over but their children are still visited. A
            // filter matches that one window, not its descendants.
            if (w->tid == tid && w->updatePending && (!filter || filter == w->handle)) return w->handle;
            for (HWND c : w->children) tree.push_back(c);
        }
    }
    return 0;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    Guard g(Lock());
    if (window == 0) {
        for (HWND h : TopLevelWindowsLocked())
            if (auto w = WindowLocked(h)) InvalidateLocked(*w, nullptr, erase);
        return TRUE;
    }
    auto w = FindWindow(window);
    if (!w) return FALSE;
    InvalidateLocked(*w, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    Guard g(Lock());
    auto w = FindWindow(window);
    if (!w) return FALSE;
    // With {0, 0, 100, 100} pending, validating {0, 0, 100, 50} changes nothing, yet the call
    // still answers TRUE.
    if (!rect || covers(*rect, w->update)) {
        w->updatePending = false;
        w->updateErase = false;
        w->update = RECT{};
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *paint = PAINTSTRUCT{};
    bool erase = false;
    {
        Guard g(Lock());
        auto w = FindWindow(window);
        if (!w) return 0;
        paint->rcPaint = w->updatePending ? w->update : RECT{};
        erase = w->updateErase;
        // Cleared before any drawing, so an invalidation made while erasing or painting starts a
        // new record and brings another WM_PAINT.
        w->updatePending = false;
        w->updateErase = false;
        w->update = RECT{};
    }
    const HDC dc = GetDC(window);
    if (!dc) return 0;
    paint->hdc = dc;
    // Sent outside the guard's scope, as the window procedure may call back into these functions.
    // A nonzero answer means the background is done, hence the inverted result.
    if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (paint->hdc) ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    bool pending = false;
    {
        Guard g(Lock());
        auto w = FindWindow(window);
        if (!w) return FALSE;
        // A hidden window keeps its update area but gets no message; the call still succeeds.
        pending = w->updatePending && (w->style & WS_VISIBLE);
    }
    if (pending) SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT in = NonClientInsets(style, exStyle);
    // The insets are frame widths, so the rectangle grows outwards: insets of 4, 23, 4, 4 turn {0,
    // 0, 320, 240} into {-4, -23, 324, 244}.
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

}  // extern "C"

extern "C" {
BOOL GetUpdateRect(HWND, RECT* rect, BOOL) {
    if (rect) *rect = RECT{};
    return FALSE;
}
int GetUpdateRgn(HWND, HRGN, BOOL) { return ERROR; }
BOOL InvalidateRgn(HWND, HRGN, BOOL) { return FALSE; }
BOOL ValidateRgn(HWND, HRGN) { return FALSE; }
}  // extern "C"
