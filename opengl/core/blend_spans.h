// The blend stage of the host rasteriser's span chain and the alpha-test
// table. A span's colours are floats in the colour buffer's units; the blend
// forms combine `colors` with `destColors` (what the buffer holds at the same
// pixels) into `colors`. Every form answers false: blending kills no pixel.
#pragma once

#include "opengl/swpipe/raster_state.h"

// The per-pixel blend of every pixel, and of the pixels whose mask bit is
// set (32 pixels a mask word, the first in bit 31).
bool gcSpanApplyPixelProc(GLContext* context);
bool gcSpanApplyPixelProcMasked(GLContext* context);

// Fast forms for common factor pairs under GL_FUNC_ADD, the pair applied to
// alpha too; a is the source alpha over its range.
//   a S + (1 - a) D;  (1 - a) S + a D;  a S;  a S + D held to the range.
bool gcSpanBlendSrcAlphaOneMinusSrcAlpha(GLContext* context);
bool gcSpanBlendOneMinusSrcAlphaSrcAlpha(GLContext* context);
bool gcSpanBlendSrcAlphaZero(GLContext* context);
bool gcSpanBlendSrcAlphaOne(GLContext* context);

// The unmasked list's blend form for the context's blend state: the fast
// form of its factor pair, else the general one.
SwSpanProc gcPickSpanBlendProc(const GLContext* context);

// Fills the alpha-test table from the alpha function and reference, when
// the alpha state changed since the last fill. An allocation failure
// records GL_OUT_OF_MEMORY once and leaves the table absent (alpha-tested
// pixels are then dropped) until a later build succeeds.
void gcBuildAlphaTestTable(GLContext* context);
// Gives the table back; with the context state.
void gcFreeAlphaTestTable(GLContext* context);
