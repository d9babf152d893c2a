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

// Filters from the lookup settings; without mipmaps the MMLookup-0 column.
GLenum TextureMinFilter(bool mipmaps);
GLenum TextureMagFilter();

// Every live window, so that freeing a texture can clear every record of it.
void RegisterWindow(GfxWindow* w);
void UnregisterWindow(GfxWindow* w);
