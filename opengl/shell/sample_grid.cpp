/*
 * Converts one point in either direction, x and y separately, both held to the one limit read from
 * the drawable.
 */
#include "opengl/shell/sample_grid.h"

#include <cmath>

#include "opengl/shell/drawable.h"

void icdScaleToSampleGrid(const DrawablePrivate* drawable, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut,
                          int toGrid, const float* scale) {
    if (!drawable || !scale) return;
    const int32_t limit = static_cast<int32_t>(drawable->maxScaledSize);
    const double sx = scale[0], sy = scale[1];
    if (toGrid) {
        auto up = [limit](double v) {
            // The floor matters below zero: -1.2 gives -1, where the cast alone would cut -0.7 to
            // 0.
            const auto r = static_cast<int32_t>(std::floor(v + 0.5));
            return r >= limit ? limit - 1 : r;
        };
        *xOut = up(sx * x);
        *yOut = up(y * sy);
        return;
    }
    if (sx == 0.0 || sy == 0.0) return;
    auto down = [limit](int32_t v, double factor) {
        // Undoes the clamp: with limit 1536 and factor 1.5, 1024 went up as 1535 and returns as
        // 1024, not 1023.
        const double w = v == limit - 1 ? limit : v;
        return static_cast<int32_t>(std::floor(w / factor + 0.5));
    };
    *xOut = down(x, sx);
    *yOut = down(y, sy);
}
