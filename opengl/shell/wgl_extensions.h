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
// Asks the display driver for the desktop's format class.
DesktopFormat icdQueryDesktopFormat(HDC dc);

// wglGetExtensionsStringARB: the calling thread's WGL extension string for
// a display DC, null for any other handle. wglGetExtensionsStringEXT: the
// same string without the DC. Both work without a current context.
const char* icdWglGetExtensionsStringARB(HDC dc);
const char* icdWglGetExtensionsStringEXT();
