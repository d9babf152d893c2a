// The WGL extension string of a context and the desktop format query.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

struct GLContext;

constexpr size_t kWglExtensionStringBytes = 1024;
void icdBuildWglExtensionString(GLContext* context);

struct DesktopFormat {
    uint32_t bitsPerPixel;  // 0 when nothing could be learned
    uint32_t redMask, greenMask, blueMask, alphaMask;
};
// The desktop's format: the display driver's format class, else what a
// bitmap compatible with the display that shows the DC's window reads as.
DesktopFormat icdQueryDesktopFormat(HDC dc);

// wglGetExtensionsStringARB: the calling thread's WGL extension string for
// a display DC, null for any other handle. wglGetExtensionsStringEXT: the
// same string without the DC. Both work without a current context.
const char* icdWglGetExtensionsStringARB(HDC dc);
const char* icdWglGetExtensionsStringEXT();

// WGL_ARB_pixel_format (DispatchTable cells 467-469, with or without a current
// context). The queries store one value per attribute and return FALSE at the
// first attribute without one; choosing returns the matching formats best
// first. Neither sets an error code.
BOOL icdWglGetPixelFormatAttribiv(HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes,
                                  int* values);
BOOL icdWglGetPixelFormatAttribfv(HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes,
                                  float* values);
BOOL icdWglChoosePixelFormat(HDC dc, const int* intAttributes, const float* floatAttributes, UINT maxFormats,
                             int* formats, UINT* formatCount);
