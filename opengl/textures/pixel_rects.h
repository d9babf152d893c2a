// The context's pixel-rectangle workers behind glDrawPixels, glReadPixels
// and glCopyPixels. Each offers the work to the back end's fast path
// first; when the back end declines it runs the software path: set up and
// clip a transfer descriptor, bring the chip to a state where the CPU may
// touch the buffers, lock them, build the stage chain, run the rows and
// unlock. Unsigned-byte images with no pixel transfer and a unit zoom go
// straight into a 16- or 32-bit colour buffer (or an 8-bit colour-index
// one) through the CPU writers below, one visible rectangle at a time.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/pixel_xfer.h"

struct GLContext;

// The three workers the pixel-state validation installs.
void pixDrawPixelsGeneric(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          const GLvoid* pixels, int32_t packed);
void pixReadPixelsGeneric(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, GLvoid* pixels);
void pixCopyPixelsGeneric(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);

// The general software draw: the whole stage chain and the draw rows.
void pixDrawPixelsSpans(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const GLvoid* pixels, int32_t packed);

// The copy path. The set-up fills the destination side as a draw
// would and a framebuffer source at window (x, y); the clip clips both
// rectangles, moves each by what the other lost and, when the two overlap
// on one surface, splits the rows into a forward and a backward pass so
// that no row is overwritten before it was read.
void pixSetupCopyPixels(GLContext* context, PixelXferDesc* descriptor, GLint x, GLint y, GLsizei width,
                        GLsizei height, GLenum format);
bool pixClipCopyRect(GLContext* context, PixelXferDesc* descriptor);
// Runs before a copy's rows: the chip finishes what it draws into the
// buffers the copy reads and writes.
void pixCopyPrepare(GLContext* context, PixelXferDesc* descriptor);

// The CPU writers of a clipped, laid-out unsigned-byte draw (the source's
// first pixel, the destination's first column and row and their counts and
// directions); each writes the image into the draw buffer.
using PixFastDrawProc = void (*)(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawIndexTo8(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbTo16(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbTo16Dithered(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbaTo16(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbaTo16Tested(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbTo32(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbaTo32(GLContext* context, const PixelXferDesc* descriptor);
void pixDrawRgbaTo32Tested(GLContext* context, const PixelXferDesc* descriptor);
// The writer for a draw of `format` unsigned bytes under the context's
// present state, or null when the draw takes the general path.
PixFastDrawProc pixPickFastDrawWriter(GLContext* context, GLenum format);
