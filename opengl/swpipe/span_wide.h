// The span procedures that walk several pixels per step in vector
// registers: the depth test, the smooth and flat colour stages, and the
// colour stores of 16- and 32-bit buffers, alone or fused with the colour
// stage before them. Each writes, pixel for pixel, the bytes of the plain
// procedure it stands in for: the same float steps in the same order, the
// same rounding, the same mask words. The pickers put them in the chain in
// place of the plain forms; every state they do not cover keeps the plain one.
#pragma once

#include <cstdint>

#include "opengl/swpipe/raster_state.h"

struct GLContext;

// The 4 x 4 ordered-dither matrix, by (y mod 4) x 4 + (x mod 4).
inline constexpr uint8_t kSwDitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// The register width the span pickers choose forms for (the span-width
// word of the raster state): kSwSpanWidthWidest, the widest the processor
// runs (asked once), or one forced: the plain forms, 128 or 256 bits.
constexpr uint8_t kSwSpanWidthWidest = 0;
constexpr uint8_t kSwSpanWidthPlain = 1;
constexpr uint8_t kSwSpanWidth128 = 2;
constexpr uint8_t kSwSpanWidth256 = 3;

// The width the context's span forms run at: plain, 128 or 256 (never
// wider than the processor runs, whatever the word asks).
uint8_t swSpanWidth(const GLContext* context);
// The widest of those the processor runs.
uint8_t swWidestSpanWidth();

// The store procs of a colour record whose pixels are written whole (no
// blend, no logic op, every colour bit written, linear addressing) at the
// context's width, for `bytes` per pixel: the plain-chain form and the
// masked-chain form; null where the plain form stays.
SwSpanProc swWideStoreSpan(const GLContext* context, int32_t bytes);
SwSpanProc swWideStoreSpanMasked(const GLContext* context, int32_t bytes);

// Puts the wide forms into the chain the span picker just built: the
// colour stages, the depth test, and a flat or smooth colour stage
// followed directly by a wide store as one fused store.
void swPickWideSpanProcs(GLContext* context);
