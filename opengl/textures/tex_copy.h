// Texture copies from the framebuffer: glCopyTexImage1D/2D and
// glCopyTexSubImage1D/2D/3D. The read buffer is read through the software
// pixel path unless the back end blits the 2D and 3D cases itself; pending
// drawing is finished first, and a supersampled back buffer is resolved.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;

// Internal format and target (no proxy, no component count), then the sizes;
// null after the first error.
TexObject* texCheckCopyImageArgs(GLContext* context, GLenum target, GLint level, GLenum internalFormat, GLint x,
                                 GLint y, GLsizei width, GLsizei height, GLint border, int32_t dimensions);
// Target and level as for sub-images, storage, then the ranges: 1 with the
// object to go on, 0 for an empty rectangle (no error), -1 after the error.
int32_t texCheckCopySubImageArgs(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height,
                                 int32_t dimensions, TexObject** texture);

void texCopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                       GLint border);
void texCopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                       GLsizei height, GLint border);
void texCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width);
void texCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                          GLsizei width, GLsizei height);
void texCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                          GLint y, GLsizei width, GLsizei height);
