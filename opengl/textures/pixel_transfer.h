// The pixel-transfer entries (glPixelZoom, glPixelTransfer, glPixelMap,
// glReadBuffer), the three pixel-rectangle entries (glDrawPixels,
// glReadPixels, glCopyPixels: the command's rules and argument checks, then
// the context's worker), and the life of the state behind them: defaults at
// the first make-current, the pixel maps' tables and the unsigned-byte
// lookup tables, all freed with the context.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// The generic entries.
void pixPixelZoom(GLfloat xfactor, GLfloat yfactor);
void pixPixelTransferf(GLenum pname, GLfloat param);
void pixPixelTransferi(GLenum pname, GLint param);
void pixPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values);
void pixPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values);
void pixPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values);
void pixReadBuffer(GLenum mode);
void pixDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void pixReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels);
void pixCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);

// Gives one map (by GL name) its default: one entry of 0. When no table can
// be had the map shares a constant one-entry table, so a reader always finds
// at least one entry.
void pixResetPixelMap(GLContext* context, GLenum map);
// Fills the five unsigned-byte tables (allocated on the first call) from
// the colour buffer's full-scale values and index mask, and marks the RGBA
// modify tables stale.
void pixBuildUbyteTables(GLContext* context);
// The glDrawPixels argument checks in their order; false with the error
// recorded.
bool pixCheckDrawPixelsArgs(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type);
// The glReadPixels checks likewise.
bool pixCheckReadPixelsArgs(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type);

// The colour buffer's full-scale value of each channel (red, green, blue,
// alpha; alpha 255 without alpha bits) and the colour-index mask.
void pixColorFullScale(const GLContext* context, float out[4]);
uint32_t pixIndexMask(const GLContext* context);
// The one-entry table every map falls back on.
const void* pixDefaultMapTable();
