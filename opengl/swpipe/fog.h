// Fog on the host path: the glFogCoord*EXT entries, the fog factor of a
// vertex, of a fragment and of each pixel of a span, and the blend toward
// the fog colour (RGBA) or by the fog index (colour index).
#pragma once

#include "include/gl_dispatch.h"
#include "opengl/swpipe/raster_state.h"

struct GLContext;
struct SwVertex;

// The current fog coordinate; no checks, legal inside glBegin/glEnd.
void swFogCoordfEXT(GLfloat coord);
void swFogCoorddEXT(GLdouble coord);
void swFogCoordfvEXT(const GLfloat* coord);
void swFogCoorddvEXT(const GLdouble* coord);
// Puts the four into a template DispatchTable.
void swFillFogDispatch(DispatchTable& table);

// The fog factor of a vertex, in [0, 1]: from its fog coordinate or its
// eye-space z as the coordinate source says. The first takes any of the
// three modes, the second is GL_LINEAR's.
float swFogFactorExp(GLContext* context, const SwVertex* vertex);
float swFogFactorLinear(GLContext* context, const SwVertex* vertex);
// Fogs a fragment (colours in the colour buffer's units) by the factor of
// the distance |value|.
void swFogFragment(GLContext* context, SwFragment* fragment, float value);
// Fogs a colour in GL units by factor f: out's RGB (alpha copied), or in
// colour-index mode out's index only.
void swFogColor(GLContext* context, float* out, const float* in, float f);

// What a rasteriser interpolates as a vertex's fog value for the span
// stages (the set-up of triangles, lines and points alike): its fog factor,
// or under GL_NICEST its fog coordinate or eye-space z (SwRasterState's
// fogValue, chosen with the span chain).
float swFogVertexValue(const SwRasterState* raster, const SwVertex* vertex);
// The distance a fragment of the vertex is fogged by (swFogFragment's
// value): its fog coordinate or eye-space z, as the coordinate source says.
float swFogVertexDistance(const GLContext* context, const SwVertex* vertex);

// The span stages: the span's fog value read as a factor, or as a distance
// whose factor is computed per pixel. Neither turns a pixel off.
bool swFogSpanFactor(GLContext* context);
bool swFogSpanFactorMasked(GLContext* context);
bool swFogSpanPerPixel(GLContext* context);
bool swFogSpanPerPixelMasked(GLContext* context);
