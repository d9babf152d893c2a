// Where windows go on a desktop that spans two screens: the size table that
// tells such a desktop, its halves, and the rectangles a window, a dialog and
// a maximised window are given. Plain functions over the shared data.
#pragma once

#include "dualscreen/hooks/shared_hook_data.h"

namespace dualscreen {

// Whether width x height is a two-screen desktop, and its layout.
bool LookUpSpannedSize(LONG width, LONG height, uint32_t* layout);

// The spanning test on the shared monitor rectangle. `otherHooksLoaded`: the
// maker's other hook module is loaded in this process, which, on a desktop
// larger than 2048 either way, turns every setting off for every process.
// Sets the shared layout for a listed size.
bool SpansTwoScreens(SharedHookData& s, bool otherHooksLoaded);

// Whether a point lies in the second half (right, or lower) of the monitor.
bool InSecondHalf(const SharedHookData& s, POINT p);

// The half a maximised window fills for a point in it, with the work area's
// edges where the half meets the monitor's; false while "FullScreen" is 0.
bool MaximizedRectAt(const SharedHookData& s, POINT point, RECT* out);

// A normal window's rectangle kept inside the half holding its top-left
// corner; answers whether it changed. `out` is `r` when "Windows" is 0.
bool FitRect(const SharedHookData& s, const RECT& r, RECT* out);

// A pop-up straddling the seam, centred in half "Reports" and kept on the
// monitor; false (no move) when both corners lie in one half.
bool CenterRect(const SharedHookData& s, const RECT& r, RECT* out);

}  // namespace dualscreen
