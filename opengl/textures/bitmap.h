// glBitmap's workers. The generic pair packs a client bitmap tightly and
// draws the record as fragments of the raster colour through the software
// pipeline; two CPU writers stand in for the record worker when no
// per-fragment feature is on (16-bit RGBA, 8-bit colour index); the direct
// pair hands the bitmap to a back end in blocks of up to 32 x 32 pixels.
// Every worker moves the raster position by (xmove, ymove) after drawing,
// also in selection and feedback modes, but never from an invalid one.
// pixBitmap and pixPickBitmapProc are declared in textures.h.
#pragma once

#include "opengl/textures/pixel_state.h"
#include "opengl/textures/textures.h"

// The generic record worker: the bitmap as fragments.
void pixBitmapRecord(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits);
// The 16-bit RGBA buffer's choice: the generic worker.
void pixBitmapRecord16(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits);
// The 8-bit colour-index buffer's writer: index bytes stored straight into
// the draw surfaces, clipped to the clip box.
void pixBitmapRecordIndex8(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits);
// The block path: the client bitmap cut into bands of 32 rows and blocks of
// 32 columns for the back end's drawBitmapHw word.
void pixBitmapDirect(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                     GLfloat xmove, GLfloat ymove, const GLubyte* bitmap);
// A record handed to the context's bitmapProc, its packed bits read as the
// tight form they are whatever the unpack modes say.
void pixBitmapRecordForward(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits);
