// Texture image specification: glTexImage1D, glTexImage2D and glTexImage3D,
// their forms for display-list replay, and the argument checks the image,
// sub-image and copy paths share.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;

// The object a 1D, 2D or 3D image call names when its target, pixel type
// and format, level, internal format and border are acceptable; null after
// recording the first error, in that order.
TexObject* texCheckImageArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLint border,
                             GLenum format, GLenum type, int32_t dimensions);
// The same for a 2D image with its sizes: a cube face must be square
// (checked before anything else), sizes less the border powers of two
// (any size on the rectangle target, which takes level 0 and no border or
// colour index only).
TexObject* texCheckImage2DArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type);
// size - 2 x border is at least 0 and, but on the rectangle target, a power
// of two; false after GL_INVALID_VALUE.
bool texCheckSizePowerOfTwo(GLsizei size, GLint border, GLenum target);
