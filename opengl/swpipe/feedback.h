// Feedback: in GL_FEEDBACK mode the host pipeline still transforms, lights
// and clips every primitive, and the point, line and triangle procs write a
// description of it into the application's buffer as floats instead of
// drawing. Also glFeedbackBuffer, glPassThrough and the tokens the pixel
// rectangle commands write in feedback mode.
#pragma once

#include "include/gl_dispatch.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Feedback tokens, as the buffer holds them.
constexpr float kSwPassThroughToken = 1792.0f;
constexpr float kSwPointToken = 1793.0f;
constexpr float kSwLineToken = 1794.0f;
constexpr float kSwPolygonToken = 1795.0f;
constexpr float kSwBitmapToken = 1796.0f;
constexpr float kSwDrawPixelToken = 1797.0f;
constexpr float kSwCopyPixelToken = 1798.0f;
constexpr float kSwLineResetToken = 1799.0f;

// The generic entries (the context is the calling thread's current one).
void swFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer);
void swPassThrough(GLfloat token);

// One float into the buffer; once the buffer is full nothing more is
// written and the overflow flag stays set until the next reset. A null
// buffer holds nothing.
void swFeedbackWrite(GLContext* context, float value);
// One vertex record of the current feedback type.
void swFeedbackVertex(GLContext* context, const SwVertex* vertex);

// The primitive procs the pickers install in GL_FEEDBACK mode.
void swFeedbackPoint(GLContext* context, const SwVertex* a);
void swFeedbackLine(GLContext* context, const SwVertex* a, const SwVertex* b);
void swFeedbackTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

// glBitmap, glDrawPixels and glCopyPixels in feedback mode: the token and
// the raster position's vertex record.
void swFeedbackBitmapToken(GLContext* context, const SwVertex* rasterPosition);
void swFeedbackDrawPixelToken(GLContext* context, const SwVertex* rasterPosition);
void swFeedbackCopyPixelToken(GLContext* context, const SwVertex* rasterPosition);

// Puts glFeedbackBuffer and glPassThrough into a template DispatchTable.
void swFillFeedbackDispatch(DispatchTable& table);
