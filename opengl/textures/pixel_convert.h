// Span converters: the stages that move one row of a pixel rectangle
// between a memory layout (client image or texture storage) and the
// working spans: byte swapping, realignment and pixel skipping, unpacking
// of every type into floats, bitmap expansion, expansion of a format to
// RGBA, reduction of RGBA to a format, clamping, packing back into every
// type, bitmap packing, plain row copies, and the direct converters that
// take bytes (or 5:5:5:1 shorts) straight into the 16-bit storage types.
//
// Every stage has the PixSpanProc shape and converts `width` pixels of the
// descriptor. The working spans: components as floats in the order of the
// format; RGBA spans of four floats a pixel (in the colour buffer's units
// when the descriptor's `fbScaled` is set, else in [0, 1]); index spans of
// one float a pixel. The finders answer null where no stage is needed or
// none exists; the chain builder decides which stages a transfer runs.
#pragma once

#include <cstdint>

#include "opengl/textures/pixel_xfer.h"

// Source preparation, by element size (1, 2 or 4): swap bytes, realign,
// and the forms that also pick pixels by the zoom steps.
enum class PixPrepKind : uint8_t { Swap, SwapSkip, Realign, RealignSkip, Skip };
PixSpanProc pixFindSourcePrepStage(PixPrepKind kind, uint32_t elementBytes);
// The destination's own swap and realign, run last over the packed row.
PixSpanProc pixFindDestSwapStage(uint32_t elementBytes);
PixSpanProc pixFindDestRealignStage(uint32_t elementBytes);

// Unpacking of the source type into components in [0, 1] (packed types
// and the driver's codes give 3 or 4 components a pixel); of indices into
// an index span; of raw values unchanged.
PixSpanProc pixFindUnpackStage(GLenum type);
PixSpanProc pixFindIndexUnpackStage(GLenum type);
PixSpanProc pixFindRawUnpackStage(GLenum type);
// Components a pixel of a packed type or code carries (3 or 4), 0 for
// every other type.
uint32_t pixPackedComponents(GLenum type);

// GL_BITMAP sources: every bit, or only the bits the zoom steps pick.
void pixExpandBitmap(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixExpandBitmapSkipping(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// Expansion of the source format's components to RGBA, scaled to the
// colour buffer's units or not; null for GL_RGBA unscaled.
PixSpanProc pixFindExpandStage(GLenum format, bool scaled);
// Keeps red, green and blue and sets alpha to 0.
void pixAlphaZero(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// A four-element layout whose fourth element is padding, read with that
// element full (1.0, all ones) by element type; null for a type without one.
PixSpanProc pixFindPaddingFullStage(GLenum type);
// Reduction of RGBA to the destination format; `read` picks the summing
// luminance of glReadPixels. Null for GL_RGBA unscaled.
PixSpanProc pixFindReduceStage(GLenum format, bool scaled, bool read);

// Clamps the source's unpacked values to [0, 1].
void pixClampSource(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// The destination's values before packing: to [0, 1] for GL_FLOAT, only
// raised to 0 for the signed types.
void pixClampDestUnit(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixClampDestRaise(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// Packing of components (in [0, 1]) into the destination type; of an index
// span; of raw values. GL_BITMAP destinations take the bitmap packer.
PixSpanProc pixFindPackStage(GLenum type);
PixSpanProc pixFindIndexPackStage(GLenum type);
PixSpanProc pixFindRawPackStage(GLenum type);
void pixPackBitmap(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// Rows copied as they are (`width` x components x element bytes of the
// source): through a block copy, and in 16-byte steps where SSE is there.
void pixCopyRow(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixCopyRowSse(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// The one-stage converter from unsigned bytes (or GL_UNSIGNED_SHORT_5_5_5_1)
// into a 16-bit storage code or into bytes of another order; null when the
// combination has none and the general chain serves it.
PixSpanProc pixFindDirectConverter(GLenum sourceFormat, GLenum sourceType, GLenum destFormat, GLenum destType);

// Half floats: 0x3C00 is 1.0. Packing truncates normal values, correctly
// rounds those below 2^-14 to subnormal halves, and gives +-0x7FFF from
// 65536 up, infinities and NaNs.
float pixHalfToFloat(uint16_t half);
uint16_t pixFloatToHalf(float value);
