// The range of coordinates a window keeps. A window's edges, in its parent's
// coordinates and on the screen, stay within the 27-bit device space that
// drawing works in; a place or size beyond it is cut to it (each requested
// edge, worked out in 64 bits, saturates). So the sums and differences that
// client areas, children's screen places, hit tests, DC origins and painting
// make of window edges always fit in 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/types.h"

namespace platform::user {

constexpr LONG kWindowCoordinateLimit = (1 << 27) - 1;

// A window edge: `v` cut to the coordinate limit.
inline LONG WindowCoordinate(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, -kWindowCoordinateLimit, kWindowCoordinateLimit));
}

// A caller's point or size worked out in 64 bits: saturated to 32 bits.
inline LONG SaturatedCoordinate(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace platform::user
