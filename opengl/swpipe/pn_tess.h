// The host tessellator: while PN triangles are enabled on the host path,
// the per-primitive procs hand each triangle here. It builds the triangle's
// cubic control net and quadratic normal net, writes the samples of its
// barycentric grid as new vertices with the grid's sub-triangles, and sends
// each sub-triangle down the ordinary triangle or clipped-triangle proc.
//
// The grid is walked row by row from V1: row i holds samples j = 0..i with
// weights w0 = (i - j)/n, w1 = (n - i)/n, w2 = j/n, so sample 0 is V1 and
// the last row runs from V0 to V2. Every sub-triangle keeps the winding of
// (V0, V1, V2).
#pragma once

#include <cstdint>

#include "opengl/swpipe/pn_triangles.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The scratch of a new context, sized from its level limit; a failed
// allocation leaves it empty (and PN triangles untessellated), never fails
// the context. Freeing is safe on an empty or partly allocated scratch.
void swPnAllocTessScratch(GLContext* context);
void swPnFreeTessScratch(GLContext* context);

// The level the host path tessellates at: the GL level truncated toward
// zero, within 0..7. Minus one when the scratch cannot hold that level's
// samples and sub-triangles: the triangle is then drawn as it is.
int32_t swPnHostLevel(const GLContext* context);

// Writes the (n + 1)(n + 2)/2 samples of level `level` (n = level + 1) and
// the n² index triples into `vertices` and `triples`, counting them in
// `vertexCount` and `triangleCount`. The modes and the attributes written
// come from the context. The caller sets the provoking vertex to V2 first.
void swPnTessellateTriangle(GLContext* context, int32_t level, const SwVertex* v0, const SwVertex* v1,
                            const SwVertex* v2, SwVertex* vertices, PnIndexTable* triples, uint32_t* vertexCount,
                            uint32_t* triangleCount);

// Gives every new vertex its clip position and frustum codes and draws each
// sub-triangle: wholly inside through the triangle proc, crossing through
// the clipped-triangle proc, wholly outside one plane not at all.
void swPnDrawTessellated(GLContext* context, SwVertex* vertices, const PnIndexTable* triples, uint32_t vertexCount,
                         uint32_t triangleCount);

// Completes a crossing sub-triangle's vertices before the clipper: with
// smooth shading all three lit, with flat shading only the provoking one.
void swPnCompleteClipVertices(GLContext* context, SwVertex* a, SwVertex* b, SwVertex* c);
