// Buffer swaps: the swap proper (page flip or the presentation's copy),
// the throttle on earlier swaps' stamps, the surface descriptions the
// generation's copy operations take, and the rebuild of a drawable after
// the display configuration changed.
#pragma once

#include <cstdint>

#include "opengl/shell/drawable.h"

// Set by the first display-configuration rebuild and never cleared; the submission path reads it.
extern uint8_t icdDisplayConfigChanged;
// The process's swap interval (1 at load) and the number of swaps shown.
extern int32_t icdProcessSwapInterval;
extern uint32_t icdProcessSwapCount;

// Non-zero on success.
uintptr_t icdSwapBuffersImpl(DrawablePrivate* drawable);
// Rebuilds the drawable's display DCs, buffers and options after a display change; true when it did.
bool icdRevalidateDisplayConfig(DrawablePrivate* drawable);
// The buffer a swap shows: the resolve buffer of a supersampled drawable, the back otherwise.
DrawableBuffer* icdSwapSource(DrawablePrivate* drawable);
// Swaps wait for the retrace: the drawable's option or the device's.
bool icdSwapWaitsForVSync(const DrawablePrivate* drawable);
void icdDescribeBuffer(DrawablePrivate* drawable, const DrawableBuffer* buffer, SurfaceDesc* out);
// Copies between two buffers of the drawable through the generation's `blitRect`
// (the whole buffers without `rect`); `toSource` exchanges the two.
bool icdBlitSurfaceRect(DrawablePrivate* drawable, DrawableBuffer* source, DrawableBuffer* destination,
                        const RECT* rect, bool toSource);
bool icdPageFlip(DrawablePrivate* drawable, uint64_t* stampSlot);
void icdLeavePageFlip(DrawablePrivate* drawable);
void icdUpdateFlipMode(DrawableRecord* record);
