// Where primitives land and what clips them: the viewport and its derived
// transform into the chip's biased window space, the depth range (whose value
// (1, 1) sends the command stream to a side buffer), the scissor box and its
// effective rectangle, and the user clip planes in eye and clip space.
//
// Window coordinates are biased: the chip's origin lies windowBiasX/Y pixels
// before the drawable's, so geometry slightly outside the window keeps
// positive coordinates. The viewport values in context->viewport stay as the
// application set them (sample-grid units on a supersampled drawable).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/matrix_math.h"

struct GLContext;

struct ViewportState {
    float viewportScale[3];    // window = ndc * scale + center, x and y biased
    float viewportCenter[3];
    float viewportCenterUnbiased[2];
    int32_t viewportRect[4];   // left, bottom, right, top; biased, y from the drawable's top
    float viewportRectf[4];
    uint8_t viewportCorrected;         // the supersampled edge correction is in the combined matrices
    MatrixRecord viewportCorrection;
    double depthNear, depthFar;        // always inside [0, 1]
    int32_t scissor[4];                // x, y, width, height as stored
    int32_t scissorRect[4];            // effective: left, bottom, right, top, biased
    float (*eyeClipPlanes)[4];         // maxClipPlanes planes each
    float (*clipSpacePlanes)[4];
};

// Allocates the two clip-plane arrays (context creation); false when out of memory.
bool gcAllocClipPlanes(GLContext* context);
void gcFreeClipPlanes(GLContext* context);

// Clamps and stores the depth range, drives the deferred stream and
// recomputes the z scale and centre.
void gcSetDepthRange(GLContext* context, double nearValue, double farValue);
// gcSetDepthRange with the stored values (once the depth buffer's range is known).
void gcReapplyDepthRange(GLContext* context);
// Recomputes the x and y transform, viewportRect and unit 0's combined type.
void gcUpdateViewportTransform(GLContext* context);
// The drawable's size: its buffers' once they exist, else its window's; 0 x 0 without one.
void gcDrawableSize(const GLContext* context, int32_t* width, int32_t* height);
// Whether the drawable's rows run top-down in buffer memory.
bool gcDrawableFlipped(const GLContext* context);
// Computes scissorRect from the box and the scissor test and tells the drawable.
void gcComputeScissorBox(GLContext* context);
// Undo the bias (and on a top-down drawable the flip) of a window coordinate.
float gcWindowToDrawableX(const GLContext* context, float x);
float gcWindowToDrawableY(const GLContext* context, float y);
// GL_VIEWPORT and GL_SCISSOR_BOX as the application sees them: the stored
// box, brought back from the sample grid on a supersampled drawable.
void gcGetViewportBox(const GLContext* context, int32_t out[4]);
void gcGetScissorBox(const GLContext* context, int32_t out[4]);
// True when the drawable renders to a supersampled grid.
bool gcDrawableSupersampled(const GLContext* context);

// Puts the viewport entry points into a template DispatchTable.
void gcFillViewportDispatch(DispatchTable& table);

void gcViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void gcDepthRange(GLclampd nearValue, GLclampd farValue);
void gcScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void gcClipPlane(GLenum plane, const GLdouble* equation);
void gcGetClipPlane(GLenum plane, GLdouble* equation);
