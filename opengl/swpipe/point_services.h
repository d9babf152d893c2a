// The texture and fog work a point asks of the stages that own it: one
// unit's sampling and environment applied to a fragment colour, the fog of
// one fragment, and the fog of a colour by a factor. The span chain's
// texture and fog stages provide them (span_texture.cpp, fog.cpp).
#pragma once

#include <cstdint>

struct GLContext;
struct SwFragment;

// Samples `unit`'s texture at (s, t, r) with the level-of-detail measure
// `rho2` and applies the unit's environment to `color` (four floats in the
// colour buffer's units) in place. The caller has made `unit` current.
void swPointSampleUnit(GLContext* context, uint32_t unit, float* color, float s, float t, float r, float rho2);
// Fogs the fragment's colour by the fog coordinate `coordinate`.
void swPointFogFragment(GLContext* context, SwFragment* fragment, float coordinate);
// out = f x in + (1 - f) x fog colour for red, green and blue, alpha
// copied; in colour-index mode index + (1 - f) x fog index.
void swPointFogColor(GLContext* context, float* out, const float* in, float f);
