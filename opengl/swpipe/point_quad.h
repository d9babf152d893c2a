// Points drawn as quads: while the point state's quad mode is on, glBegin
// turns a GL_POINTS primitive into GL_QUADS and puts these entries in the
// glVertex cells, each point becoming one screen-aligned square of four
// vertices (lower left, lower right, upper right, upper left) drawn by the
// ordinary quad procs, or by the smooth quad proc with GL_POINT_SMOOTH on.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

void swVertex2fvPointQuad(const GLfloat* v);
void swVertex3fvPointQuad(const GLfloat* v);
void swVertex4fvPointQuad(const GLfloat* v);

// Appends the four corners of the point `centre` (with its clip position
// and attributes) to the batch, each with `flags` and its own side codes.
// A centre outside the near or far plane draws nothing. The corners take
// the centre's eye position, fog factor and fog coordinate and its colours
// (lit first when lighting is on), so every later stage treats them as the
// centre.
void swEmitPointQuad(GLContext* context, SwVertex* centre, uint32_t flags);

// glBegin's switch into the mode for a GL_POINTS primitive and glEnd's
// switch back; both do nothing outside the mode.
void swEnterPointQuadMode(GLContext* context);
void swLeavePointQuadMode(GLContext* context);
