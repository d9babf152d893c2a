// The first generation's pixel fast paths: glReadPixels of RGBA or BGRA
// bytes by the 2D engine, straight into locked client memory or through a
// temporary surface, and glCopyPixels by one blit. Each answers false when
// the general path must do the work; none reports an error.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct PixelXferDesc;
struct SurfaceDesc;

// The readPixelsToClient word, in its two forms: with the capability to
// write locked client memory (straight when the block is writable over the
// pack state's extent) and without it (always through a temporary surface).
bool gen1ReadPixelsTiled(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* data, uint32_t flag);
bool gen1ReadPixelsLinear(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, void* data, uint32_t flag);

// The copyPixels word: the clipped colour copy of the descriptor by one
// blit when nothing between the two buffers changes a pixel.
bool gen1CopyPixelsFast(GLContext* context, PixelXferDesc* descriptor);
// The copy itself, once the fragment state allows it: refused while any
// colour scale or bias is in force.
bool gen1CopyPixelsRect(GLContext* context, PixelXferDesc* descriptor);

// The readPixels word: a clipped colour copy of the read buffer to the
// draw buffer at the raster position (`request` is the copy's
// PixelXferDesc) that the copyPixels word refused. Rows that keep their
// order go by one blit (gen1CopyPixelsBlit); rows a zoom of -1 turns over
// go by the textured copy of the readPixelsRect word. False leaves the copy
// to the general path.
bool gen1ReadPixelsFast(GLContext* context, const void* request);
// One blit of `source`'s rectangle to `destination`'s top-left corner with
// the surfaces named by offset-pitch words; false when a surface's offset
// or pitch cannot be put in one (offsets in whole kilobytes, pitches in
// multiples of 64 bytes up to 16,320). Coordinates of a surface that lies
// on the screen are the window's and follow it through the patch list.
bool gen1CopyPixelsBlit(GLContext* context, const SurfaceDesc* source, const SurfaceDesc* destination);
// The readPixelsRect word: copies `width` x |`height`| pixels from the
// top-left corner of `source`'s rectangle to that of `destination`'s (both
// SurfaceDesc) as a textured rectangle of the 3D engine, the registers put
// back after; a negative height turns the rows over.
void gen1ReadPixelsRect(GLContext* context, void* source, void* destination, GLsizei width, GLsizei height);

// The drawBitmapHw word: one block of at most 32 rows drawn as a quad over
// (left, top) - (right, bottom) through the polygon-stipple unit, in the
// raster colour at depth `rasterZ`; the registers it changes are put back.
void gen1DrawBitmap(GLContext* context, int32_t x, int32_t y, int32_t left, int32_t right, int32_t top,
                    int32_t bottom, int32_t rows, float rasterZ, const uint32_t* rowWords, uint32_t msbFirst);
