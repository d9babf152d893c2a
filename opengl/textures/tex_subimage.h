// Texture sub-images: glTexSubImage1D, glTexSubImage2D and glTexSubImage3D,
// their forms for display-list replay and the checks the copies share.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;

// Target (no proxy; the call's dimension count), the pixel type with its
// format, the format (depth pixels only into a depth level) and the level,
// in that order; null after the first error.
TexObject* texCheckSubImageArgs(GLContext* context, GLenum target, GLint level, GLenum format, GLenum type,
                                int32_t dimensions);

void texTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                      const GLvoid* pixels);
void texTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                      GLenum format, GLenum type, const GLvoid* pixels);
void texTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                      GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels);
// Replay forms: the data is read tight, the back end's layout is not
// restored first, and the 2D form never re-encodes blocks.
void texSubImage1DInternal(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                           const GLvoid* pixels);
void texSubImage2DInternal(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const GLvoid* pixels);
void texSubImage3DInternal(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                           GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels);
