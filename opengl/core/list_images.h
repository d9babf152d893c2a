// Display-list records of the commands that carry a client image or a map's
// control points: the compile forms copy the data into the record, tightly
// packed, and the replays run the command on that copy with the unpack
// modes set to match the packed form.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Replays; `payload` is the record's first field (after the byte count of a
// long record).
void gcPlayBitmap(GLContext* context, const uint32_t* payload);
void gcPlayPolygonStipple(GLContext* context, const uint32_t* payload);
void gcPlayTexImage1D(GLContext* context, const uint32_t* payload);
void gcPlayTexImage2D(GLContext* context, const uint32_t* payload);
void gcPlayTexImage3D(GLContext* context, const uint32_t* payload);
void gcPlayTexSubImage1D(GLContext* context, const uint32_t* payload);
void gcPlayTexSubImage2D(GLContext* context, const uint32_t* payload);
void gcPlayTexSubImage3D(GLContext* context, const uint32_t* payload);
void gcPlayDrawPixels(GLContext* context, const uint32_t* payload);
void gcPlayMap1(GLContext* context, const uint32_t* payload);
void gcPlayMap2(GLContext* context, const uint32_t* payload);

// What the size helpers answer for an image whose bytes pass 64 bits: more
// than any record or allocation can hold.
constexpr uint64_t kGcImageTooLarge = UINT64_MAX;
// Bytes of a tightly packed client image (no row padding), never wrapped:
// kGcImageTooLarge when the product passes 64 bits.
uint64_t gcImageSize2D(GLsizei width, GLsizei height, GLenum format, GLenum type);
uint64_t gcImageSize3D(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type);
// Copies a three-dimensional client image into `destination`, tightly
// packed, under the context's unpack modes, image height and skip images
// included (sized by gcImageSize3D of the same arguments).
void gcUnpackClientImage(GLContext* context, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                         GLenum type, const void* source, void* destination);
// The same for a one- or two-dimensional image (any type): image height
// and skip images do not apply (sized by gcImageSize2D).
void gcUnpackClientRows(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* source, void* destination);

// Compile forms: each copies its image or control points into the record.
void gcFillImageCompileDispatch(DispatchTable& table);
void gcSaveBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                  const GLubyte* bitmap);
void gcSavePolygonStipple(const GLubyte* mask);
void gcSaveTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format,
                      GLenum type, const GLvoid* pixels);
void gcSaveTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void gcSaveTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void gcSaveTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                         const GLvoid* pixels);
void gcSaveTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const GLvoid* pixels);
void gcSaveTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels);
void gcSaveDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void gcSaveMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void gcSaveMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void gcSaveMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                 GLint vstride, GLint vorder, const GLfloat* points);
void gcSaveMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                 GLint vstride, GLint vorder, const GLdouble* points);
void gcSaveCompressedTexImage1D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLint border,
                                GLsizei imageSize, const GLvoid* data);
void gcSaveCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const GLvoid* data);
void gcSaveCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLsizei depth, GLint border, GLsizei imageSize, const GLvoid* data);
void gcSaveCompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                   GLsizei imageSize, const GLvoid* data);
void gcSaveCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data);
void gcSaveCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                   GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                   const GLvoid* data);
