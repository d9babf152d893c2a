// Render flags into OpenGL state: the procedures the flags choose and the
// state words the window keeps so that it changes only what differs.
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// Lighting with smooth shading (or flat, unlit), and texturing on every unit.
void SetShadingState(GfxWindow* w, int32_t lit, int32_t textured);
void SetPolygonMode(GfxWindow* w, int32_t line);
void SetPerspectiveHint(GfxWindow* w, int32_t nicest);
// Whether OpenGL blends: for transparency or for smooth lines.
bool BlendingOn(const GfxWindow* w);

// The screen-door patterns: pattern p lets through (p + 1) / 64 of the
// pixels, 32 x 32 bits as glPolygonStipple takes them.
constexpr int kStipplePatterns = 64;
const uint8_t* StipplePattern(int32_t p);
