// Faces drawn as points or outlines, and polygon offset: the per-triangle
// proc of a state where a face is not filled, the three slots it hands a
// triangle to (the triangle-points, triangle-lines and fill procs), and the
// offset forms of those slots, which move the three window depths for the
// draw and put them back after it.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

void swTriangleByPolygonMode(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swTrianglePoints(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swTrianglePointsOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swTriangleLines(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swTriangleLinesOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swFillTriangleOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swFillTriangleAntialiasedOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
// Adds factor x the depth slope + r x units to the three window depths,
// r the smallest step the depth buffer resolves.
void swPolygonOffsetVertices(GLContext* context, SwVertex* p, SwVertex* q, SwVertex* r);
// Whether the offset enabled by `enableBit` moves anything (factor or units not 0).
bool swPolygonOffsetActive(const GLContext* context, uint32_t enableBit);
// Fills the triangle-points and triangle-lines slots from the offset state.
void swPickPolygonModeProcs(GLContext* context);
