// The one pixel rule of cosmetic lines, shared by the board's polyline
// packet and the engine's software strokes: a segment covers one pixel per
// step along its major axis, from its start point included to its end point
// excluded; the minor coordinate is the exact one rounded half up.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace platform {

// floor(n / d) for d > 0.
constexpr int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

template <typename F>
void ForEachLinePixel(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F pixel) {
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t x = x0 + FloorDiv(2 * i * dx + n, 2 * n);
        const int64_t y = y0 + FloorDiv(2 * i * dy + n, 2 * n);
        pixel(int32_t(x), int32_t(y));
    }
}

}  // namespace platform
