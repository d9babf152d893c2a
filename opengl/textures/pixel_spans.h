// The framebuffer ends of the pixel paths: readers that fill a span from a
// row of the read, depth or stencil buffer, writers that turn the last
// span of a chain into fragments (colour, colour index, depth) or stencil
// stores, and the direct writers that take unsigned-byte, -short and -int
// client rows straight to the framebuffer through the byte lookup tables.
//
// Readers start at (trunc(readX), trunc(readY)). The plain readers advance
// x by the zoom steps, the span readers by 1. Writers draw the rows the
// current source row covers, from `startRow` up to trunc(rasterY + zoomY):
// the unit writers one column per source pixel, the zooming writers as many
// columns as each pixel's zoom step.
#pragma once

#include <cstdint>

#include "opengl/textures/pixel_xfer.h"

struct SwColorBuffer;
struct SwFragment;

// The classes of framebuffer data, and the two forms of each.
enum PixSpanClass : uint32_t { kPixSpanIndex, kPixSpanRgba, kPixSpanDepth, kPixSpanStencil };
constexpr uint32_t kPixSpanClassCount = 4;

// The context's reader and writer words: reader[class][0] picks by the zoom
// steps and reader[class][1] reads a whole span; writer[class][0] is the
// unit writer, writer[class][1] the zooming one.
struct PixelSpanProcs {
    PixSpanProc reader[kPixSpanClassCount][2];
    PixSpanProc writer[kPixSpanClassCount][2];
};

// Fills the words with the members below.
void pixInstallSpanProcs(GLContext* context);

void pixReadIndex(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadIndexSpan(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadRgbaZoomSteps(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadRgbaSpan(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadDepth(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Never more than 1.0.
void pixReadDepthSpan(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadStencil(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixReadStencilSpan(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Depth elements as unsigned ints filling the top of the word (no float).
void pixReadDepthRaw(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

void pixWriteIndex(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteIndexZoom(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteRgba(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteRgbaZoom(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteDepth(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteDepthZoom(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Stencil values masked to the stencil bits, stored without the fragment tests.
void pixWriteStencil(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixWriteStencilZoom(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// The direct writers, reading client elements: bytes through the `cur`
// lookup tables (RGB takes alpha from entry 255 of curAlpha), colour and
// stencil indices of 8, 16 and 32 bits, and 32-bit depths.
enum class PixDirectWriter : uint8_t {
    RgbBytes,
    RgbaBytes,
    IndexBytesToRgba,
    IndexBytes,
    StencilBytes,
    IndexShorts,
    StencilShorts,
    IndexInts,
    DepthInts,
};
PixSpanProc pixFindDirectWriter(PixDirectWriter kind, bool zoom);
// Whether a depth buffer takes 32-bit depths without a float: its all-ones
// element and the full scale shifted down to it are both 2^n - 1.
bool pixDepthTakesRawInts(const GLContext* context);

// A pixel-path fragment takes the raster position's texture coordinates and
// distance: its colour through every unit that samples (each unit active in
// turn, the current unit restored), then fogged when fog is on.
void pixTextureFogFragment(GLContext* context, SwFragment* fragment);
// The pixel fragment proc while texturing or fog is on: a textured and
// fogged copy of the fragment to the plain fragment proc.
void pixFragmentWrapper(SwColorBuffer* record, const SwFragment* fragment);
// Whether pixel fragments are textured or fogged at all.
bool pixFragmentsTexturedOrFogged(const GLContext* context);
