// Point rasterisation of the host path: one point vertex into fragments,
// aliased or antialiased, of constant or distance-attenuated size, as a
// sprite or not, in RGBA or colour index. swPickPointProcs chooses one of
// these as the context's point proc.
#pragma once

#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

void swPointOnePixel(GLContext* context, const SwVertex* v);
void swPointOnePixelTextured(GLContext* context, const SwVertex* v);
void swPointAliased(GLContext* context, const SwVertex* v);
void swPointAliasedAttenuated(GLContext* context, const SwVertex* v);
void swPointAliasedSprite(GLContext* context, const SwVertex* v);
void swPointSmooth(GLContext* context, const SwVertex* v);
void swPointSmoothIndex(GLContext* context, const SwVertex* v);
void swPointSmoothAttenuated(GLContext* context, const SwVertex* v);
void swPointSmoothAttenuatedIndex(GLContext* context, const SwVertex* v);
void swPointSmoothSprite(GLContext* context, const SwVertex* v);
void swPointSmoothSpriteIndex(GLContext* context, const SwVertex* v);
// Draws an aliased point in its vertex colour fogged by the vertex's fog
// factor, through the proc the picker wrapped.
void swPointFogWrapper(GLContext* context, const SwVertex* v);

// The smooth point-quad proc: draws every square of four corners of the
// batch's run as an antialiased disc (with sprite coordinates on the units
// that replace them); stands in for the GL_QUADS procs while points are
// drawn as quads with GL_POINT_SMOOTH on.
void swPointQuadSmooth(GLContext* context, SwVertexBatch* batch);

// The point size the distance from the eye gives the vertex, clamped to
// the point-size minimum and maximum. A denominator or size that is
// negative or not a number gives the smallest size a point is drawn at.
float swAttenuatedPointSize(GLContext* context, const SwVertex* v);

// The point proc of GL_RENDER for the current point, texture, fog and
// smoothing state (the fog wrapper's inner proc kept in the context).
SwPointProc swPickRenderPointProc(GLContext* context);

// The single-fragment store for a state without per-fragment tests:
// fragments outside the clip box are dropped, the rest stored.
void swFragmentPlain(SwColorBuffer* record, const SwFragment* fragment);
// Hands one fragment (a smooth point's, an antialiased fringe pixel) to the
// single-fragment proc; without a per-fragment test the store alone would
// not look at the clip box, so the plain store takes it.
void swEmitFragment(GLContext* context, const SwFragment* fragment);
