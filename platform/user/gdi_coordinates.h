// Where an application's own coordinates land on a surface. A drawing call
// may pass any int; the DC's origin is added to it in 64 bits, and what
// reaches the engine and the display driver stays within the surface (a
// rectangle is cut to it) and within the 27-bit device space (a point
// beyond it cannot be drawn).
#pragma once

#include <algorithm>
#include <cstdint>

#include "include/ddi.h"
#include "platform/user/window_coordinates.h"

namespace platform::user {

// A rectangle in 64 bits: a caller's rectangle placed on a surface, before it is cut.
struct WideRect {
    int64_t left, top, right, bottom;
};

inline WideRect PlaceRect(const POINTL& origin, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {origin.x + left, origin.y + top, origin.x + right, origin.y + bottom};
}

inline WideRect WideOf(const RECTL& r) { return {r.left, r.top, r.right, r.bottom}; }

inline WideRect CutWide(const WideRect& r, const WideRect& bounds) {
    return {std::max(r.left, bounds.left), std::max(r.top, bounds.top), std::min(r.right, bounds.right),
            std::min(r.bottom, bounds.bottom)};
}

inline bool EmptyWide(const WideRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// What of `r` lies in `bounds` (surface coordinates, so it fits in 32
// bits); an empty rectangle at the bounds' corner when nothing does.
inline RECTL CutToSurface(const WideRect& r, const RECTL& bounds) {
    const WideRect c = CutWide(r, WideOf(bounds));
    if (EmptyWide(c)) return {bounds.left, bounds.top, bounds.left, bounds.top};
    return {int32_t(c.left), int32_t(c.top), int32_t(c.right), int32_t(c.bottom)};
}

inline bool InDeviceSpace(int64_t v) { return v >= -kWindowCoordinateLimit && v <= kWindowCoordinateLimit; }

inline bool InDeviceSpace(const WideRect& r) {
    return InDeviceSpace(r.left) && InDeviceSpace(r.top) && InDeviceSpace(r.right) && InDeviceSpace(r.bottom);
}

// A caller's point placed at `origin`; false when it lies beyond the device space.
inline bool PlacePoint(const POINTL& origin, int64_t x, int64_t y, POINTL* out) {
    const int64_t px = origin.x + x, py = origin.y + y;
    if (!InDeviceSpace(px) || !InDeviceSpace(py)) return false;
    *out = {int32_t(px), int32_t(py)};
    return true;
}

}  // namespace platform::user
