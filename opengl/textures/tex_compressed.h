// Compressed texture images: the block path of glTexImage2D and
// glTexImage3D, glCompressedTexImage*, glCompressedTexSubImage* and
// glGetCompressedTexImage. Only 2D and cube-map textures take compressed
// images from the application; the 1D and 3D entries refuse every call.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;
struct TexLevel;

// The block path of glTexImage2D. A negative level -n stores levels 0 to n
// from one buffer of block data.
void texCompressedImage2D(GLContext* context, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels,
                          int32_t option);
// The block path of glTexImage3D.
void texCompressedImage3D(GLContext* context, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                          const GLvoid* pixels);
// Level range first (GL_INVALID_VALUE), then a 2D object that is not the
// rectangle's (GL_INVALID_ENUM); null after the error.
TexObject* texCheckCompressedTarget(GLContext* context, GLenum target, GLint level, int32_t dimensions);
// The glCompressedTexSubImage2D work for callers inside the driver (the
// gate and the target and format tests done).
void texCompressedSubImage2D(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                             GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data);

void texCompressedTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLint border,
                             GLsizei imageSize, const GLvoid* data);
void texCompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLsizei imageSize, const GLvoid* data);
void texCompressedTexImage3D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                             GLsizei depth, GLint border, GLsizei imageSize, const GLvoid* data);
void texCompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                GLsizei imageSize, const GLvoid* data);
void texCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data);
void texCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                const GLvoid* data);
void texGetCompressedTexImage(GLenum target, GLint level, GLvoid* image);

// The sub-image range rule on one axis (offset o, size s, level size S with
// its border b): s >= 0, o >= -b, o + s <= S - b, else GL_INVALID_VALUE.
// Answers 1 to go on, 0 for a size of 0 (nothing to do, no error), -1 after
// the error.
int32_t texCheckSubRange(int32_t offset, int32_t size, int32_t levelSize, int32_t border);
// Copies width x height texels of blocks (whole blocks, widths and heights
// below 4 raised to 4) into the level at block (xoffset / 4, yoffset / 4),
// within its storage.
void texCopyBlocks(TexLevel* level, int32_t xoffset, int32_t yoffset, int32_t width, int32_t height,
                   const uint8_t* data);
// glCompressedTexSubImage2D's checks after the target and format tests, in
// order (level, object, the level's block layout, block alignment, image
// size, storage, ranges): 1 with the object to go on, 0 for an empty
// rectangle, -1 after the error.
int32_t texCheckCompressedSubImageArgs(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                       GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                       TexObject** texture);
// Bytes glGetCompressedTexImage gives for a level: its blocks, or for a
// generic compressed format kept as plain texels those texels (without the
// spare byte that follows them); 0 for any other level.
uint32_t texCompressedImageBytes(const TexLevel* level);
// The internal format a level with `border` is kept in. Blocks cover whole
// 4 x 4 tiles and have no room for a border: a generic compressed request
// is kept as plain texels of its base format, as GL allows when no
// compressed format can hold the image; an explicit block format answers
// 0, which its entry refuses with GL_INVALID_OPERATION once the other
// arguments passed. Any other format, and any format without a border,
// answers itself.
GLenum texBorderedFormat(GLContext* context, GLenum internalFormat, GLint border);
// The internal format a 1D level is kept in. S3TC blocks tile 2D images
// only: a generic compressed request is kept as plain texels of its base
// format (the explicit block formats are refused before this).
GLenum texOneDimensionalFormat(GLContext* context, GLenum internalFormat);
// Whether a level holds S3TC blocks, and the DXT format it holds (0 for a
// plain level).
bool texIsBlockLevel(const TexLevel* level);
GLenum texBlockFormatOfLevel(const TexLevel* level);
// A level of the array a target writes (a cube face's own), or null.
TexLevel* texTargetLevel(const GLContext* context, const TexObject* texture, GLenum target, GLint level);
