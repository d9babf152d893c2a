// A drawable's geometry: where its window's client area lies, buffers sized
// to it, window contents moved with the window, video memory checked and
// restored after a loss, and the reaction to a new fast-swap state.
#pragma once

#include <cstdint>

#include "opengl/shell/blockcopy.h"
#include "opengl/shell/drawable.h"

// Reads the window, resizes the buffers when the area changed, updates the
// page-flip mode (DriverLock taken); answers whether the size changed.
bool icdValidateDrawableGeometry(DrawableRecord* record);
// Origin, size, full-screen test and display size of the window; whether the size changed.
bool icdQueryWindowGeometry(DrawableRecord* record);
// True when the buffers fit the window.
bool icdResizeDrawable(DrawableRecord* record);
void icdMoveDrawableContents(DrawablePrivate* drawable, int32_t newX, int32_t newY);
// Clips `own` to its buffer (width x height), cutting the same edges from
// `other`, the other end of the copy; false when nothing is left.
bool icdClipCopyRects(RECT* own, RECT* other, LONG width, LONG height);
// A deleted context's window: its contexts hear of the loss and the drawable is released.
void icdDetachWindowDrawable(DrawableRecord* record, HWND window);
// Whether buffers (or, unless `checkOnly`, the bound contexts' objects) lost their video memory.
bool icdCheckLostBuffers(DrawablePrivate* drawable, bool checkOnly);
void icdRestoreLostBuffers(DrawablePrivate* drawable);
// Copies `to`'s rectangle as if pixel by pixel from `from`, starting at `at`, each
// pixel addressed by its buffer's tiling; what lies outside either buffer
// is left alone, and buffers of different pixel sizes are not copied.
void icdCopyTiledRect(DrawablePrivate* drawable, const DrawableBuffer* from, POINT at, DrawableBuffer* to, RECT rect);
// The block copy the drawable's CPU copies move their runs with: a bound
// context's choice, else the one for the process's processor.
BlockCopyProc icdDrawableBlockCopy(const DrawablePrivate* drawable);
// The drawable moves its back buffer to or from the fast-swap surface.
void icdFastSwapChanged(DrawableRecord* record);
