// The bitmap read-back: a prepared descriptor whose source is a GL_BITMAP
// image in driver memory, packed into client memory under the GL_PACK_*
// modes (glGetPolygonStipple). Each side is laid out (pixStoreAddress,
// pixDestAddress) before the call; bits outside the image are left alone.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;

// `option` 1: the client side's pack modes apply.
void pixReadBackBitmap(GLContext* context, PixelXferDesc* descriptor, int32_t option);
