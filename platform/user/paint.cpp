#include "platform/user/paint.h"

#include <algorithm>

#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/user/region.h"
#include "platform/user/gdi.h"
#include "platform/user/message.h"
#include "platform/user/message_loop.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_region.h"

namespace platform::user {

namespace {

RECT clientArea(const Window& w) {
    const RECT c = ClientScreenRectOf(w);
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

RECTL toL(const RECT& r) { return RECTL{r.left, r.top, r.right, r.bottom}; }
RECT fromL(const RECTL& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// `rects` less `hole`, still disjoint.
std::vector<RECT> without(const std::vector<RECT>& rects, const RECT& hole) {
    std::vector<RECT> out;
    for (const RECT& r : rects)
        for (const RECTL& part : engine::SubtractRects(toL(r), {toL(hole)})) out.push_back(fromL(part));
    return out;
}

// Keeps the bounding rectangle and the pending flag in step with the rectangles.
void settleLocked(Window& w) {
    w.updatePending = !w.updateRects.empty();
    if (!w.updatePending) {
        w.update = RECT{};
        w.updateErase = false;
        return;
    }
    RECT b = w.updateRects.front();
    for (const RECT& r : w.updateRects)
        b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                 std::max(b.bottom, r.bottom)};
    w.update = b;
}

void validateLocked(Window& w, const RECT* area) {
    if (area)
        w.updateRects = without(w.updateRects, *area);
    else
        w.updateRects.clear();
    settleLocked(w);
}

// Copies rectangles into a caller's region: emptied, then each added.
void fillRegion(HRGN region, const std::vector<RECT>& rects) {
    const HRGN empty = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(region, empty, empty, RGN_OR);
    DeleteObject(empty);
    for (const RECT& r : rects) {
        const HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
}

}  // namespace

void InvalidateLocked(Window& w, const RECT* area, bool erase) {
    if (w.desktop) return;
    RECT part = clientArea(w);
    if (area && !Intersect(*area, part, &part)) return;
    if (part.right <= part.left || part.bottom <= part.top) return;
    // The new part less what is already waiting, so the rectangles stay disjoint.
    std::vector<RECT> fresh{part};
    for (const RECT& r : w.updateRects) fresh = without(fresh, r);
    w.updateRects.insert(w.updateRects.end(), fresh.begin(), fresh.end());
    settleLocked(w);
    w.updateErase |= erase;
}

HWND WindowNeedingPaint(uint32_t tid, HWND filter) {
    Guard g(Lock());
    for (HWND h : TopLevelWindowsLocked()) {
        // A top-level window, then its children, parents first.
        std::vector<HWND> tree{h};
        for (size_t i = 0; i < tree.size(); ++i) {
            auto w = WindowLocked(tree[i]);
            if (!w || w->destroying || !(w->style & WS_VISIBLE)) continue;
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
    validateLocked(*w, rect);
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
        validateLocked(*w, nullptr);
    }
    const HDC dc = GetDC(window);
    if (!dc) return 0;
    paint->hdc = dc;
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
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

}  // extern "C"

extern "C" {

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) {
    bool pending = false, needsErase = false;
    {
        Guard g(Lock());
        auto w = FindWindow(window);
        if (!w) return FALSE;
        pending = w->updatePending;
        needsErase = pending && erase && w->updateErase;
        if (rect) *rect = w->update;
        if (needsErase) w->updateErase = false;
    }
    if (needsErase)
        if (const HDC dc = GetDC(window)) {
            SendMessageA(window, WM_ERASEBKGND, dc, 0);
            ReleaseDC(window, dc);
        }
    return pending ? TRUE : FALSE;
}

int GetUpdateRgn(HWND window, HRGN region, BOOL erase) {
    std::vector<RECT> rects;
    {
        Guard g(Lock());
        auto w = FindWindow(window);
        std::vector<RECT> ignored;
        if (!w || !RegionRects(region, &ignored)) return ERROR;
        rects = w->updateRects;
    }
    GetUpdateRect(window, nullptr, erase);
    fillRegion(region, rects);
    if (rects.empty()) return NULLREGION;
    return rects.size() > 1 ? COMPLEXREGION : SIMPLEREGION;
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) {
    if (!region) return InvalidateRect(window, nullptr, erase);
    std::vector<RECT> rects;
    Guard g(Lock());
    auto w = FindWindow(window);
    if (!w || !RegionRects(region, &rects)) return FALSE;
    for (const RECT& r : rects) InvalidateLocked(*w, &r, erase);
    return TRUE;
}

BOOL ValidateRgn(HWND window, HRGN region) {
    if (!region) return ValidateRect(window, nullptr);
    std::vector<RECT> rects;
    Guard g(Lock());
    auto w = FindWindow(window);
    if (!w || !RegionRects(region, &rects)) return FALSE;
    for (const RECT& r : rects) validateLocked(*w, &r);
    return TRUE;
}

}  // extern "C"
