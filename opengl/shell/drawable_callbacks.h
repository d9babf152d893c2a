// The drawable callbacks the GL core and the pixel paths call (clip bound,
// swap hints, geometry), the window's clip list, and the swap of every
// drawable of the process.
#pragma once

#include <cstdint>

#include "opengl/shell/drawable.h"

struct RGNDATAHEADER;

// Replaces the clip list with the region's rectangles (screen coordinates)
// clamped to `clipBound`; without region data the list is `clipBound` alone.
void icdSetClipList(DrawableRecord* record, const RGNDATAHEADER* region);
// Runs the drawable's hook once the core told it a clip bound.
void icdResolveDrawable(DrawablePrivate* drawable);
void icdSetClipBound(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
// (x, y) is the rectangle's lower left corner in GL window coordinates.
bool icdAddSwapHintRect(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
void icdClearSwapHints(DrawablePrivate* drawable);
void icdQueryGeometry(DrawablePrivate* drawable, POINT* origin, uint32_t* width, uint32_t* height);
void icdQueryDrawableOffsets(DrawablePrivate* drawable, uint32_t* width, uint32_t* height);
// Swaps every drawable of the process, newest first.
void icdSwapAllDrawables();
// Bit of the process's `featureFlags`: a swap-time glFinish on a skip-swap
// drawable swaps every drawable of the process, not only its own.
constexpr uint32_t kFeatureSwapAllDrawables = 0x1000000;
// The newest drawable of the process (walk on through `olderLink`).
DrawableRecord* icdNewestDrawable();
