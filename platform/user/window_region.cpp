// Window regions: kept as the window's shape, in window coordinates.
#include "platform/user/window_region.h"

#include <vector>

#include "platform/core/lasterror.h"
#include "platform/user/paint.h"
#include "platform/user/region.h"
#include "platform/user/user_internal.h"

using namespace platform::user;

extern "C" {

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    std::vector<RECT> shape;
    {
        Guard g(Lock());
        auto w = WindowLocked(window);
        if (!w || w->desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The rectangles go into a local list first, so a bad region returns with the window's
        // present shape untouched.
        if (region && !RegionRects(region, &shape)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // Kept apart from the list because a region without rectangles is still a shape:
        // GetWindowRgn answers NULLREGION for it, but ERROR for a window with no region.
        w->hasShape = region != 0;
        w->shape = std::move(shape);
        // The window owns the region now.
        if (region) DeleteRegion(region);
    }
    RegionsChanged();
    if (redraw) InvalidateRect(window, nullptr, TRUE);
    return 1;
}

int GetWindowRgn(HWND window, HRGN region) {
    std::vector<RECT> shape;
    {
        Guard g(Lock());
        auto w = WindowLocked(window);
        std::vector<RECT> ignored;
        // The rectangles read here are thrown away; the call only proves that the target is a
        // valid region before anything is changed.
        if (!w || !w->hasShape || !RegionRects(region, &ignored)) return ERROR;
        shape = w->shape;
    }
    // The target is emptied, then takes each (disjoint) rectangle in turn.
    const HRGN empty = CreateRectRgn(0, 0, 0, 0);
    // Without this the loop below would add the shape to whatever the target held before.
    CombineRgn(region, empty, empty, RGN_OR);
    DeleteObject(empty);
    for (const RECT& r : shape) {
        const HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
    // The kind follows from the count: none is NULLREGION, one SIMPLEREGION, more COMPLEXREGION.
    if (shape.empty()) return NULLREGION;
    return shape.size() > 1 ? COMPLEXREGION : SIMPLEREGION;
}

}  // extern "C"
