// The bitmap read-back: a prepared descriptor whose source is a GL_BITMAP
// image in driver memory, packed into client memory under the GL_PACK_*
// modes (glGetPolygonStipple). The pixel paths own the packing; until they
// provide it the shipped form reads nothing back.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;

// `option` 1: the client side's pack modes apply.
void pixReadBackBitmap(GLContext* context, PixelXferDesc* descriptor, int32_t option);
