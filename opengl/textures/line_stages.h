// The pixel paths' stages of the software rasteriser's line chain: the
// drivers that run a chain (plain, short, wide lines, both colour buffers),
// the scissor, stipple, stencil and depth tests, and the colour stores of
// 8-bit colour-index and 16-bit RGB buffers without blending, logic op or
// write masks. Every stage works on the line span of the raster state
// (x, y, the two steps and the error accumulator, `length` pixels) and its
// 32-pixel coverage words, the first pixel of a word in bit 31.
//
// A plain test writes fresh mask words and answers whether it cleared a
// bit; a masked test looks only at live pixels and answers whether none is
// left. Either sets `dead` when every pixel is gone. The stores answer false.
#pragma once

#include "opengl/swpipe/raster_state.h"

// Chain drivers: the draw record becomes the store target, the chain runs
// its plain forms until a stage kills pixels and its masked forms after
// that, and stops once every pixel is dead.
void swProcessLineSpan(GLContext* context);
// The same for a chain of exactly two tests and a store.
void swProcessLineSpanSimple(GLContext* context);
// Wide lines: the chain once per pixel run, each run one pixel further
// across the major direction (x + 1 for a y-major line, y + 1 otherwise).
// The masked form runs the entries before the chain's head once (or, with
// none, takes the mask words as the caller set them) and starts every run
// at the head from that mask.
void swProcessLineSpanWide(GLContext* context);
void swProcessLineSpanWideMasked(GLContext* context);
// Both colour buffers: the tests once, then the stores from the chain's
// tail into the front and then the back record, the line's colours (and in
// the masked form its mask words) put back between the two.
void swProcessLineSpanBothBuffers(GLContext* context);
void swProcessLineSpanBothBuffersMasked(GLContext* context);

// Tests.
bool swLineSpanClip(GLContext* context);  // the clip box
bool swLineSpanClipMasked(GLContext* context);
bool swLineSpanStipple(GLContext* context);  // glLineStipple's pattern and repeat
bool swLineSpanStippleMasked(GLContext* context);
bool swLineSpanStencilTest(GLContext* context);  // a failing pixel takes the stencil-fail value
bool swLineSpanStencilTestMasked(GLContext* context);
bool swLineSpanDepthTest(GLContext* context);  // the context's depth compare proc
bool swLineSpanDepthTestMasked(GLContext* context);

// Colour stores. Index stores write the low byte of the rounded index; RGB
// stores pack the rounded red, green and blue by the record's shifts and
// leave alpha. Flat forms take the line's first colour for every pixel.
bool swLineSpanStoreIndex8Flat(GLContext* context);
bool swLineSpanStoreIndex8FlatMasked(GLContext* context);
bool swLineSpanStoreIndex8Smooth(GLContext* context);
bool swLineSpanStoreIndex8SmoothMasked(GLContext* context);
bool swLineSpanStoreIndex8FlatDither(GLContext* context);
bool swLineSpanStoreIndex8FlatDitherMasked(GLContext* context);
bool swLineSpanStoreIndex8SmoothDither(GLContext* context);
bool swLineSpanStoreIndex8SmoothDitherMasked(GLContext* context);
bool swLineSpanStoreRgb16Flat(GLContext* context);
bool swLineSpanStoreRgb16FlatMasked(GLContext* context);
bool swLineSpanStoreRgb16Smooth(GLContext* context);
bool swLineSpanStoreRgb16SmoothMasked(GLContext* context);
bool swLineSpanStoreRgb16Dither(GLContext* context);  // flat or smooth
bool swLineSpanStoreRgb16DitherMasked(GLContext* context);

// The 4 x 4 ordered-dither offsets, (B + 0.5) / 16 - 0.5 of the matrix B, by
// (window y AND 3) x 4 + (window x AND 3).
extern const float swLineDither[16];
