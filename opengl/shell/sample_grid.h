// Conversion between window pixels and a supersampled drawable's sample grid.
#pragma once

#include <cstdint>

struct DrawablePrivate;

// toGrid 1: out = floor(v * factor + 0.5), a result at or above the limit
// (maxScaledSize as an integer) becomes limit - 1. toGrid 0: out =
// floor(v / factor + 0.5) where a value of limit - 1 counts as limit, so the
// grid's last pixel maps to the window's full size; nothing is written when
// a factor is 0. `scale` is the (x, y) factor pair.
void icdScaleToSampleGrid(const DrawablePrivate* drawable, int32_t x, int32_t y, int32_t* xOut, int32_t* yOut,
                          int toGrid, const float* scale);
