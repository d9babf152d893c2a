// The overlay plane of one-overlay pixel formats: the process's three
// surfaces the display driver keeps for it (a screen-sized 16-bit 5:6:5
// surface the scaler shows over the desktop, and the plane's 8-bit front and
// back), the DC they are released on, the list of drawables whose format has
// layer planes, and the window rectangle the display driver keys the plane to.
#pragma once

#include <cstdint>

#include "opengl/shell/drawable.h"

// Indexes into OverlayPlaneBuffers::buffers.
constexpr int kOverlaySurface = 0;  // the 16-bit 5:6:5 surface shown on screen
constexpr int kOverlayFront = 1;    // the plane's 8-bit front
constexpr int kOverlayBack = 2;     // the plane's 8-bit back

// One per process.
struct OverlayPlaneBuffers {
    DrawableBuffer buffers[3];
    // The surface's block id; 0 until the plane is set up.
    uint32_t setUpWord;
};

// The process's record, and the DC its surfaces are released on (0 until opened).
OverlayPlaneBuffers* icdOverlayPlaneBuffers();
HDC icdOverlayDC();
// Process attach: nothing set up, no layered drawables.
void icdResetOverlayPlane();

// Asks the display driver for the plane's surfaces on the drawable's DC
// and describes them into `overlay`; false when refused.
bool icdSetUpOverlayBuffers(DrawableRecord* record, OverlayPlaneBuffers* overlay);
// Gives the surfaces back on the overlay DC; false when the display driver refuses.
bool icdReleaseOverlayBuffers(OverlayPlaneBuffers* overlay);
// True when the process's plane is set up (setting it up on first need).
bool icdInitOverlayPlane(DrawableRecord* record);

// The drawables whose pixel format has layer planes (under the DriverLock).
void icdAddLayeredDrawable(DrawableRecord* record);
void icdRemoveLayeredDrawable(DrawableRecord* record);
bool icdIsLayeredDrawable(const DrawableRecord* record);

// A layer-plane buffer shows the process's plane: mask 1 its front, 4 its back.
int32_t icdAliasOverlaySurface(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                               DrawablePrivate* drawable, uint32_t mask);

// Tells the display driver where an overlay drawable's window is; an empty
// rectangle when the window left the screen. False when refused.
bool icdSendOverlayWindow(DrawableRecord* record, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The last rectangle sent, as the process-wide record keeps it.
const uint32_t* icdOverlayWindowRecord();
