// Polygon clipping of the host path: a triangle (or any convex vertex list)
// that crosses clip planes is clipped against the enabled user planes and
// then the frustum planes, one after the other, with new vertices taken
// from the context's clip vertex pool, projected, and drawn as a fan
// through the context's triangle proc with the polygon's outline flags.
#pragma once

#include <cstdint>

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Writes the new vertex `out` between `outside` and `inside` at parameter t
// measured from the inside end: clip coordinates, the carried attributes and
// all twelve clip bits (and nothing else).
using SwClipInterpProc = void (*)(SwVertex* out, const SwVertex* outside, const SwVertex* inside, float t);

// By 10 x (texture units carried, 0-8) + attribute set: 0 none, 1 front
// colour, 2 front and back colours, 3 front colour and secondary colour,
// 4 all four colour blocks; 5-9 the same and the fog factor. The third and
// fourth generations have eight units, so the table runs to 8 units.
constexpr uint32_t kSwClipInterpUnits = 9;
constexpr uint32_t kSwClipInterpCount = 10 * kSwClipInterpUnits;
SwClipInterpProc swClipInterp(uint32_t index);

// The context's clipped-triangle proc.
void swClipTriangle(GLContext* context, SwVertex* a, SwVertex* b, SwVertex* c, uint32_t orFlags);
// Clips the list against the planes named in orFlags' clip bits and draws
// what remains.
void swClipPolygonPlanes(GLContext* context, SwVertex** list, uint32_t count, uint32_t orFlags);
