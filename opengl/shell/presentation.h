// Presentation: the procedures that move pixels between a drawable's
// buffers and the screen (the swap copy, the offscreen front's present and
// repaint), each in a blit form through the generation's copy operations
// and a CPU form through the window's clip list.
#pragma once

#include <cstdint>

#include "opengl/shell/drawable.h"

// Installs the presentation procedures and sets up the buffers.
void icdInstallPresentation(DrawableRecord* record, const PixelFormatRecord* format);
// Picks the blit or copy forms by where the back and colour buffers live (DriverLock held).
void icdSelectPresentation(DrawableRecord* record);
// Puts the video-memory forms back before the buffers are paired again.
void icdResetPresentation(DrawableRecord* record);

bool icdSwapBlit(DrawableRecord* record, uint64_t* stampSlot);
bool icdSwapBlitWide(DrawableRecord* record, uint64_t* stampSlot);
bool icdSwapCopy(DrawableRecord* record, uint64_t* stampSlot);
bool icdPresentFrontBlit(DrawableRecord* record);
bool icdPresentFrontBlitWide(DrawableRecord* record);
bool icdPresentFrontCopy(DrawableRecord* record);
void icdRepaintFrontBlit(DrawableRecord* record);
bool icdRepaintFrontBothMonitors(DrawableRecord* record);
void icdRepaintFrontCopy(DrawableRecord* record);
// The CPU copy through the clip list that the copy forms use.
void icdCopyBufferToBuffer(DrawableRecord* record, DrawableBuffer* source, DrawableBuffer* destination);
// Copies an offscreen front to the screen; true when there is nothing to present.
bool icdPresentOffscreenFront(DrawablePrivate* drawable);

// What presentation asks of the clip-list and fast-swap layer: the clip
// list from the window's visible region, or `clipBound` alone for an
// offscreen front; the fast-swap surface handed to the display driver.
void icdRefreshClipList(DrawablePrivate* drawable);
void icdOffscreenClipHook(DrawablePrivate* drawable);
void icdSetFastSwapSurface(DrawablePrivate* drawable);
// Fast-swap state of the drawable's window (0 none, 1 the only one, 2 shared).
uint32_t icdWindowFastSwapState(const DrawablePrivate* drawable);
