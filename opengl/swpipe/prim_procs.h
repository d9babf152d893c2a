// The per-primitive procs of the host path: one per primitive mode walks a
// group's vertices in OpenGL order, forms points, segments and triangles
// (quads, quad strips and polygons as triangles) and hands each to the
// context's point, line or triangle proc, to the clipped form when it
// crosses a clip plane, or drops it when it lies wholly outside one.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Sequential procs draw the batch's run; indexed procs the primitive
// sequence of an index list relative to the run start. The edged sets show
// each polygon's outline in GL_LINE and GL_POINT modes and hide the edges
// that split quads and polygons into triangles.
extern const SwBatchProc swFillProcs[kSwModeCount];
extern const SwBatchProc swEdgedProcs[kSwModeCount];
extern const SwIndexedProc swFillIndexedProcs[kSwModeCount];
extern const SwIndexedProc swEdgedIndexedProcs[kSwModeCount];
// The PN sets: triangles, strips and fans go to the host tessellator
// (pn_tess.h); the other modes draw as in the fill set, their vertices
// first given what the PN deferred stages leave out.
extern const SwBatchProc swPnProcs[kSwModeCount];
extern const SwIndexedProc swPnIndexedProcs[kSwModeCount];

// Puts the PN set (GL_PN_TRIANGLES_KVL enabled), else the fill or the edged
// set (either polygon mode not GL_FILL) into the batch's four table words.
void swPickPrimitiveTables(GLContext* context);
