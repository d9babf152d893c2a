// Where the CPU finds a pixel of a first-generation surface, linear or
// tiled, and the 3D engine's copy of a rectangle between two surfaces of a
// drawable.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

struct DrawableBuffer;
struct DrawablePrivate;
struct GLContext;

// The pixelAddress word: (x, y) in the context's window coordinates, the
// tiled layout of the chip's 2048-byte tiles of eight rows.
void* gen1PixelAddress(GLContext* context, const void* surface, int32_t x, int32_t y);
// The screenPixelAddress word: window coordinates, through the drawable's layout.
void* gen1ScreenPixelAddress(GLContext* context, const void* surface, int32_t x, int32_t y);
// The drawable's pixelAddress word: (x, y) from the surface's origin.
uint8_t* gen1SurfacePixelAddress(DrawablePrivate* drawable, const DrawableBuffer* surface, int32_t x, int32_t y);
// The two steps of the variant layout: a byte column within a row pair of
// a micro-tiled surface, and the address of a byte in 256-byte by 8-row tiles.
uint32_t gen1MicroTileColumn(uint32_t column, uint32_t row);
uint8_t* gen1MacroTileAddress(uint8_t* base, uint32_t pitchBytes, uint32_t column, uint32_t row);

// The drawable's surfaceBlit word: the depth buffer copied over itself by
// the 3D engine within `rect` (window coordinates), so that the CPU reads
// what the chip wrote.
void gen1ScreenCopyRect(DrawablePrivate* drawable, const RECT* rect);
// The copy of `rect` from `source` to `destination`; 0, or the service's
// answer when no command block could be had.
uint32_t gen1CopySurfaceRect(DrawablePrivate* drawable, const DrawableBuffer* source,
                             const DrawableBuffer* destination, const RECT* rect);
