// The default OpenGL state of a window's context.
#pragma once

#include "plugin/gfx_window.h"

// Blend function, stipple, offsets, depth function, scissor, unpack
// alignment, per-unit texture environment and filters, point size and
// smoothing, fog mode and the vertex and normal arrays, on the window's
// context (made current).
void ApplyDefaultState(GfxWindow* w);
