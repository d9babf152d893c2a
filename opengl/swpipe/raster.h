// The software rasteriser: derived-state validation and its pickers, the
// triangle fill, the span chain with its stages, the depth, stencil and
// alpha tests with the single-fragment path, and the colour-buffer stores.
// Its records are in raster_state.h; the pickers the hub's validation pass
// calls are declared in swpipe.h.
#pragma once

#include <cstdint>

#include "opengl/swpipe/raster_state.h"

struct DrawablePrivate;
struct GLContext;
struct SwVertex;

// Set-up. Builds the colour, depth and stencil records once and points
// them at the current drawable's buffers (every validation repeats the
// second part, so a new drawable is picked up).
void swAttachRasterBuffers(GLContext* context);
void swInitColorBuffer(SwColorBuffer* record, GLContext* context);
void swInitStencilBuffer(SwStencilBuffer* record, GLContext* context);
// The surface the front colour record draws into: the drawable's
// off-screen front when it keeps one, else the front on the screen.
DrawableBuffer* swFrontSurface(const DrawablePrivate* drawable);
// The front and back surfaces a context's colour records draw into: an
// overlay-layer context's are the drawable's two overlay-plane buffers, any
// other context's the main plane's front (as above) and back.
DrawableBuffer* swContextFrontSurface(const GLContext* context);
DrawableBuffer* swContextBackSurface(const GLContext* context);

// Derived state.
bool swComputeFaceState(GLContext* context);  // false when both faces are culled
void swPickFragmentProcs(GLContext* context);
// The store a passing fragment goes to, by the draw buffer and its record;
// false (nothing changed) for a draw buffer no record serves.
bool swPickFragmentStore(GLContext* context);
bool swHasDepthBuffer(const GLContext* context);
bool swHasStencilBuffer(const GLContext* context);
// Whether the drawable's stencil values are byte 3 of its 24-bit depth
// buffer's elements (the shell pairs the two on one surface) rather than a
// buffer of their own.
bool swStencilInDepth(const DrawablePrivate* drawable);
// Components of an evaluator map target (GL_MAP1_* and GL_MAP2_*); -1 for
// any other value.
int32_t swMapTargetComponents(GLenum target);

// Triangles: the per-triangle procs of two filled faces, the fill and its row walk.
void swTriangleFlat(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swTriangleSmooth(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r);
void swFillTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
void swFillRows(GLContext* context, int32_t firstRow, int32_t endRow);
// Loads an edge walker from the edge's x at the first row centre and its slope.
void swSetupEdge(SwEdge* edge, double x, double slope);

// Antialiased triangles (GL_POLYGON_SMOOTH). An edge equation
// E(x, y) = a x + b y + c in window coordinates, built from the edge's ends
// in a fixed order so both triangles sharing it build the same one; a point
// is inside when (E > 0) equals `side`.
struct SwEdgeEquation {
    double a, b, c;
    uint8_t side;
};
// A value over the triangle: -(a x + b y + c) at window position (x, y).
struct SwPlaneEquation {
    double a, b, one, c;
};
// The sample grid: `samples` x `samples` points per pixel, `step` apart, the
// first and the last offset from the pixel centre.
struct SwCoverage {
    float step;
    int32_t samples, total;
    float inverseTotal;
    float first, last;
};
// What the row walk of one antialiased triangle reads.
struct SwSmoothTriangle {
    SwEdgeEquation edges[3];
    SwCoverage coverage;
    SwPlaneEquation planes[kSwValCount];  // the fill's interpolated values
    SwPlaneEquation depth, fogDistance;
    float flatColor[4], flatSecondary[3];
    double flatDepth;
    uint8_t depthInterpolated, textured;
};
void swFillTriangleAntialiased(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
// p and q the edge's ends, `third` the triangle's other vertex, as (x, y).
void swEdgeEquation(SwEdgeEquation* edge, const float* p, const float* q, const float* third);
// x, y: the three vertices' positions with the fill's half-pixel bias.
void swPlaneEquation(SwPlaneEquation* plane, const float* x, const float* y, const double* values);
void swSetupRightEdge(GLContext* context, double x, double slope);
// The left walker's values at its first pixel (dx, dy from the vertex `from`
// at depth z, 32-bit scale) and their row increments.
void swSetupLeftEdgeValuesAA(GLContext* context, const SwVertex* from, double z, double dx, double dy);
// The covered share (0..1) of the pixel centred on (*x, *y); (*x, *y) moves
// to the middle of its covered samples when any is covered.
float swPixelCoverage(const SwEdgeEquation* edges, double* x, double* y, const SwCoverage* coverage);
void swFillAntialiasedRows(GLContext* context, int32_t firstRow, int32_t endRow, const SwSmoothTriangle* triangle);

// The span chain's process entries and stages (plain form, then masked).
void swProcessSpan(GLContext* context);
void swProcessSpanBothBuffers(GLContext* context);
bool swSpanNull(GLContext* context);
bool swSpanClip(GLContext* context);
bool swSpanPolygonStipple(GLContext* context);
bool swSpanPolygonStippleMasked(GLContext* context);
bool swSpanShadeRgbaSmooth(GLContext* context);
bool swSpanShadeRgbaFlat(GLContext* context);
bool swSpanShadeSecondarySmooth(GLContext* context);
bool swSpanShadeSecondaryFlat(GLContext* context);
bool swSpanColorSum(GLContext* context);
// Texturing: every unit that samples, in order, with that unit active.
bool swSpanTexture(GLContext* context);
bool swSpanTextureMasked(GLContext* context);
// Whether a unit textures on the host path: its raster word marks it
// textured and its texture has texels to fetch and an environment for its
// base format (bump-map textures have neither; a depth texture's is its
// depth texture mode's).
bool swUnitSamples(const GLContext* context, uint32_t unit);
bool swAnyUnitSamples(const GLContext* context);
// One fragment's colour through a unit that samples, the unit active: its
// sample proc at (s, t, r), a cube map's face picked first.
void swTextureFragment(GLContext* context, uint32_t unit, float* color, float s, float t, float r, float rho2);

// Depth, stencil and alpha tests.
// The depth compare procs by (function - GL_NEVER) + 8 (writes off) + 16
// (deeper than 16 bits); a 24-bit buffer takes the forms that keep byte 3.
SwDepthCompareProc swDepthCompareProc(uint32_t index, int32_t depthBits);
void swBuildStencilTables(GLContext* context, SwStencilBuffer* record);
void swFreeStencilTables(SwStencilBuffer* record);
bool swSpanAlphaTest(GLContext* context);
bool swSpanAlphaTestMasked(GLContext* context);
bool swSpanStencilTest(GLContext* context);
bool swSpanStencilTestMasked(GLContext* context);
bool swSpanStencilDepthPass(GLContext* context);
bool swSpanStencilDepthPassMasked(GLContext* context);
bool swSpanDepthTest(GLContext* context);
bool swSpanDepthTestMasked(GLContext* context);
// The depth of pixel k of mask word w of a span at the buffer's precision
// (`shift` bits dropped). Each word restarts from z + w x dz32; the pixels
// step by dz at the full 32 bits before the shift, held to the scale: a
// step below one buffer unit, shifted first, would round to -1 and walk a
// gently falling span below 0, where it wraps to the far plane.
inline uint32_t swSpanDepthAt(uint32_t z, int32_t dz, int32_t dz32, int32_t shift, int32_t w, int32_t k) {
    const uint32_t start = z + static_cast<uint32_t>(w) * static_cast<uint32_t>(dz32);
    const int64_t at = int64_t{start} + int64_t{k} * dz;
    const uint32_t held = at < 0 ? 0u : at > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
    return held >> shift;
}
bool swSpanDepthStencil(GLContext* context);
bool swSpanDepthStencilMasked(GLContext* context);
// The single-fragment procs by alpha test 1 + stencil 2 + depth 4.
extern const SwFragmentProc swFragmentProcs[8];

// Colour buffers.
void swPickColorBufferProcs(GLContext* context, SwColorBuffer* record);
void swClearColorBuffer(SwColorBuffer* record);
// Holds `box` (left, top, right, bottom in biased window coordinates, far
// edges exclusive) to the pixels the colour record's surface has: a
// window's own buffer starts at the window's corner, the screen (or a
// screen-sized surface) holds the window at its place on it. Either may be
// smaller than the drawable (a buffer left behind by a resize, a window
// partly off the screen); outside it there is nothing to read or write. A
// record without storage empties the box.
void swHoldToColourSurface(const GLContext* context, const SwColorBuffer* colour, int32_t* box);
// Whether a colour record's pixels can be fetched: a buffer not given
// storage (not yet, or a layer plane the display driver did not describe)
// has a surface at address 0, and reads as 0 without being touched.
bool swColourFetchable(const SwColorBuffer* colour);
void swClearColorBufferDevice(SwColorBuffer* record);
// The span store of every colour record: `n` colours from (x, y) through
// the pixel store. False.
bool swStoreSpanColors(SwColorBuffer* record, int32_t x, int32_t y, const float (*colors)[4], int32_t n);
// The chain's store stages: the current span through its target's span
// store, and (masked list) its live pixels through the pixel store.
bool swFlushCurrentSpan(GLContext* context);
bool swStoreSpanMasked(GLContext* context);
// The same after the chain's blend stage, with the pixel store's own blend
// held off.
bool swStoreBlendedSpan(GLContext* context);
bool swStoreBlendedSpanMasked(GLContext* context);
// GL_RETURN's row store: `n` accumulation pixels (four signed 16-bit
// values each) times `value` and the accumulation record's return scales,
// held to [0, 255], stored unblended from (x, y) on.
void swStoreAccumReturnSpan(SwColorBuffer* record, int32_t x, int32_t y, const int16_t* row, float value, int32_t n);
// Front then back per-pixel store, for GL_FRONT_AND_BACK.
void swStorePixelBothBuffers(SwColorBuffer* record, const SwFragment* fragment);
