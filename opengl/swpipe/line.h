// The software line rasteriser: the aliased set-up (diamond exit, a 31-bit
// fraction walk of the minor axis), the aliased and antialiased line procs
// that hand a segment to the line chain as line spans, and the line-span
// stages of the chain that follow the line's path (depth with stencil, the
// general colour store, antialiasing coverage). The clip, stipple, first
// depth and stencil tests, fast stores and chain drivers are the pixel
// paths' (opengl/textures/line_stages.h); swPickLineProcs builds the chain.
#pragma once

#include <cstdint>

struct GLContext;
struct SwVertex;

// Fills the context's line record (SwLineSetup) for the aliased segment a
// to b: its first pixel, pixel count, steps and fractions. The half-pixel
// offset is applied here; the vertices are not written.
void swSetupLine(GLContext* context, const SwVertex* a, const SwVertex* b);
// The line procs behind the first-line wrapper.
void swDrawLine(GLContext* context, const SwVertex* a, const SwVertex* b);
void swDrawLineSmooth(GLContext* context, const SwVertex* a, const SwVertex* b);

// Line-span stages (plain form, then masked).
bool swLineSpanDepthStencil(GLContext* context);
bool swLineSpanDepthStencilMasked(GLContext* context);
bool swLineSpanStencilDepthPass(GLContext* context);
bool swLineSpanStencilDepthPassMasked(GLContext* context);
bool swLineSpanStore(GLContext* context);
bool swLineSpanStoreMasked(GLContext* context);
bool swLineSpanCoverage(GLContext* context);
bool swLineSpanCoverageMasked(GLContext* context);
