// Textures of the plug-in: handles the host keeps, the preparation of its
// bitmaps (flip, transparent frame, 16-bit dithering) and the windows'
// per-unit binding records.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "plugin/gfx_window.h"

constexpr size_t kBitmapHeaderBytes = 40;

// What the host holds as a texture: the OpenGL name (0 until uploaded) and
// the plug-in's copy of the bitmap (header, then 32-bit pixels).
struct TextureHandle {
    uint32_t name;
    uint8_t* copy;
};

// Whether the host's bitmap is one the plug-in reads: 32 bits a pixel,
// positive sizes, at most kMaxTextureEdge a side.
constexpr int32_t kMaxTextureEdge = 8192;
bool IsTextureBitmap(const BITMAPINFOHEADER* bitmap);

// The private copy of a texture bitmap: header, rows in reverse order, alpha
// 0 around the edge. Null when the bitmap is refused or memory runs out.
uint8_t* PrepareTextureCopy(const BITMAPINFOHEADER* bitmap);

// 16-bit storage dithers, from `src` into `dst` (w x h pixels of 4 bytes).
void OrderedDither(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h);
void FloydSteinbergDither(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h);

// Uploads w x h pixels of 4 bytes (blue, green, red, alpha) to the bound
// texture as level 0 and every level below it down to 1 x 1, as GLU's
// mipmap builder makes them: a side that is not a power of two, or larger
// than the implementation takes, is first scaled down to the power of two
// below it, and each level's texel is the box average of the texels above
// it. False, with nothing uploaded, when memory runs out.
bool BuildMipmaps(GLint internalFormat, int32_t w, int32_t h, const uint8_t* pixels);

// Filters from the lookup settings; without mipmaps the MMLookup-0 column.
GLenum TextureMinFilter(bool mipmaps);
GLenum TextureMagFilter();

// Every live window, so that freeing a texture can clear every record of it.
void RegisterWindow(GfxWindow* w);
void UnregisterWindow(GfxWindow* w);
