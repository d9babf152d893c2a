// Client bitmaps into the packed form and the polygon stipple's word form.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Copies a client image into a tightly packed buffer under the context's
// unpack modes. Only GL_BITMAP images are handled so far: rows of
// (width + 7) / 8 bytes, most significant bit first, no row padding.
// False (nothing written) for any other type or a negative size.
bool gcUnpackClientImage2D(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* source, void* destination);
// Rebuilds the stipple's 32 row words (first byte in the top bits) from its bytes.
void gcPackPolygonStipple(GLContext* context);
